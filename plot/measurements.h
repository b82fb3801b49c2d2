#pragma once

#include <QObject>
#include <QString>
#include <array>
#include <optional>
#include <vector>

#include "plot/measure.h"
#include "sim/waveforms.h"

class QCPItemStraightLine;

namespace plot {

class PlotCanvas;

// Oscilloscope-style measurements on a canvas: cursor A (the tracker) and
// cursor B, each a vertical line through every panel at one sample instant,
// and the mean, RMS, minimum and maximum of each series over the visible time
// window, optionally cut to whole periods. Off until enabled; while off it
// draws nothing and takes no clicks.
class Measurements : public QObject {
  Q_OBJECT

 public:
  enum Cursor { a = 0, b = 1 };

  struct Row {
    QString name, unit;
    std::optional<double> at_a, at_b;  // sample values at the cursors
    SeriesStats stats;
  };
  struct Report {
    std::optional<double> t_a, t_b;  // s
    Window window;                   // s
    std::vector<Row> rows;           // in panel and drawing order
  };

  // period: of the supply or reference, in seconds (0 when unknown).
  Measurements(PlotCanvas* canvas, double period);

  bool enabled() const { return m_enabled; }
  void setEnabled(bool on);
  bool wholePeriods() const { return m_whole_periods; }
  void setWholePeriods(bool on);
  double period() const { return m_period; }

  std::optional<std::size_t> cursor(Cursor c) const { return m_cursor[c]; }
  // Puts a cursor on the sample nearest to a time axis coordinate (ms).
  void placeAt(Cursor c, double key);
  void place(Cursor c, std::size_t index);
  // Moves a cursor by whole samples (the first placement starts mid-view).
  void step(Cursor c, long samples);

  const Report& report() const { return m_report; }

  // Recomputes the statistics for the view on show.
  void viewChanged();

 signals:
  void changed();

 private:
  void refreshCursors();
  const sim::Waveform& time() const;

  PlotCanvas* m_canvas;
  double m_period;
  bool m_enabled = false, m_whole_periods = false;
  std::array<std::optional<std::size_t>, 2> m_cursor;
  std::array<std::vector<QCPItemStraightLine*>, 2> m_lines;  // one per panel
  Report m_report;
};

}  // namespace plot
