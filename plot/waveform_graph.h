#pragma once

#include <qcustomplot.h>

#include <optional>

#include "plot/minmax_pyramid.h"
#include "sim/waveforms.h"

namespace plot {

// A line through one stored waveform against the time grid, drawn straight
// from the shared vectors (no copy into QCustomPlot's containers).
//
// Where a pixel column holds many samples it draws that column's exact
// minimum and maximum, found in a min/max pyramid, so a frame costs about
// columns x log(samples) whatever the length, and no pulse or peak is lost.
class WaveformGraph : public QCPAbstractPlottable {
  Q_OBJECT

 public:
  // Keys are time * key_scale (1000 shows milliseconds).
  // A pyramid already built over these very values may be handed over;
  // values that repeat every `repeats` samples build theirs from a period.
  WaveformGraph(QCPAxis* key_axis, QCPAxis* value_axis, sim::Series time, sim::Series values,
                double key_scale, std::optional<MinMaxPyramid> pyramid = std::nullopt,
                std::size_t repeats = 0);

  // Gives up the pyramid (the graph then draws nothing): for a graph of the
  // next figure over the same values.
  MinMaxPyramid takePyramid() { return std::move(m_pyramid); }

  // Draws other values against another grid, as a new graph would; the
  // pyramid stays where the values do.
  void setSeries(sim::Series time, sim::Series values, std::size_t repeats = 0);

  const sim::Waveform& time() const { return *m_time; }
  const sim::Waveform& values() const { return *m_values; }
  const sim::Series& series() const { return m_values; }
  double keyScale() const { return m_key_scale; }

  // First sample whose key is >= key; size() when none.
  std::size_t lowerIndex(double key) const;
  // First sample whose key is > key; size() when none.
  std::size_t upperIndex(double key) const;
  // Points the last frame drew, and the most any frame drew per pixel column
  // of its plot area: bounded by four (first, minimum, maximum, last).
  std::size_t pointsDrawn() const { return m_points; }
  double mostPointsPerColumn() const { return m_most_per_column; }
  // Extremes of the samples in [first, last), NaN left out.
  MinMaxPyramid::Extremes extremes(std::size_t first, std::size_t last) const;

  double selectTest(const QPointF& pos, bool only_selectable,
                    QVariant* details = nullptr) const override;
  QCPRange getKeyRange(bool& found_range,
                       QCP::SignDomain in_sign_domain = QCP::sdBoth) const override;
  QCPRange getValueRange(bool& found_range, QCP::SignDomain in_sign_domain = QCP::sdBoth,
                         const QCPRange& in_key_range = QCPRange()) const override;

 protected:
  void draw(QCPPainter* painter) override;
  void drawLegendIcon(QCPPainter* painter, const QRectF& rect) const override;

 private:
  QPointF toPixel(std::size_t i) const;
  // The first sample whose key k has !before(k, key).
  template <typename Before>
  std::size_t partition(double key, Before before) const;
  void noteDensity(int width);
  void takeStep();

  sim::Series m_time, m_values;
  double m_key_scale;
  double m_step = 0;  // of the time grid, as its ends and length give it
  MinMaxPyramid m_pyramid;
  std::size_t m_points = 0;
  double m_most_per_column = 0;
};

}  // namespace plot
