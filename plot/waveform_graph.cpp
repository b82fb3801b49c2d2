#include "plot/waveform_graph.h"

#include <algorithm>
#include <cmath>

#include "base/vector_state.h"

namespace plot {
namespace {

// Above this many samples per pixel column the graph draws column extremes
// instead of every sample.
constexpr double raw_samples_per_column = 3;

}  // namespace

WaveformGraph::WaveformGraph(QCPAxis* key_axis, QCPAxis* value_axis, sim::Series time,
                             sim::Series values, double key_scale,
                             std::optional<MinMaxPyramid> pyramid, std::size_t repeats)
    : QCPAbstractPlottable(key_axis, value_axis),
      m_time(std::move(time)),
      m_values(std::move(values)),
      m_key_scale(key_scale),
      m_pyramid(pyramid ? std::move(*pyramid) : MinMaxPyramid(*m_values, repeats)) {
  takeStep();
  setSelectable(QCP::stNone);
}

void WaveformGraph::setSeries(sim::Series time, sim::Series values, std::size_t repeats) {
  if (values != m_values) m_pyramid = MinMaxPyramid(*values, repeats);
  m_time = std::move(time);
  m_values = std::move(values);
  takeStep();
  m_points = 0;
  m_most_per_column = 0;
}

void WaveformGraph::takeStep() {
  const auto& t = *m_time;
  m_step = t.size() >= 2 ? (t.back() - t.front()) / static_cast<double>(t.size() - 1) : 0;
}

template <typename Before>
std::size_t WaveformGraph::partition(double key, Before before) const {
  const auto& t = *m_time;
  const std::size_t n = t.size();
  // The grid is uniform: the index its step gives is within a sample or two
  // of the answer, found by stepping from there. A binary search over
  // millions of samples misses the cache at every step, for every pixel
  // column of every line.
  if (n >= 2 && m_step > 0) {
    const double guess = std::floor((key / m_key_scale - t.front()) / m_step);
    if (guess >= 0 && guess < static_cast<double>(n)) {
      std::size_t i = static_cast<std::size_t>(guess);
      for (int steps = 0; steps < 8; ++steps) {
        if (i > 0 && !before(t[i - 1] * m_key_scale, key)) {
          --i;
        } else if (i < n && before(t[i] * m_key_scale, key)) {
          ++i;
        } else {
          return i;
        }
      }
    }
  }
  return std::partition_point(t.begin(), t.end(),
                              [&](double x) { return before(x * m_key_scale, key); }) -
         t.begin();
}

std::size_t WaveformGraph::lowerIndex(double key) const {
  return partition(key, [](double x, double k) { return x < k; });
}

std::size_t WaveformGraph::upperIndex(double key) const {
  return partition(key, [](double x, double k) { return x <= k; });
}

MinMaxPyramid::Extremes WaveformGraph::extremes(std::size_t first, std::size_t last) const {
  return m_pyramid.range(*m_values, first, last);
}

double WaveformGraph::selectTest(const QPointF&, bool, QVariant*) const { return -1; }

QCPRange WaveformGraph::getKeyRange(bool& found_range, QCP::SignDomain) const {
  found_range = !m_time->empty();
  if (!found_range) return {};
  return {m_time->front() * m_key_scale, m_time->back() * m_key_scale};
}

QCPRange WaveformGraph::getValueRange(bool& found_range, QCP::SignDomain,
                                      const QCPRange& in_key_range) const {
  std::size_t first = 0, last = m_values->size();
  if (!(in_key_range == QCPRange())) {
    first = lowerIndex(in_key_range.lower);
    last = upperIndex(in_key_range.upper);
  }
  const auto e = extremes(first, last);
  found_range = !e.empty() && std::isfinite(e.min) && std::isfinite(e.max);
  return found_range ? QCPRange(e.min, e.max) : QCPRange();
}

QPointF WaveformGraph::toPixel(std::size_t i) const {
  return {keyAxis()->coordToPixel((*m_time)[i] * m_key_scale),
          valueAxis()->coordToPixel((*m_values)[i])};
}

void WaveformGraph::draw(QCPPainter* painter) {
  QCPAxis* key_axis = keyAxis();
  QCPAxis* value_axis = valueAxis();
  const std::size_t n = m_values->size();
  if (!key_axis || !value_axis || n == 0) return;
  // Qt's painting may have left the vector state dirty.
  base::clean_vector_state();

  const QCPRange keys = key_axis->range();
  const std::size_t visible_first = lowerIndex(keys.lower);
  const std::size_t visible_last = upperIndex(keys.upper);
  // One sample beyond each edge, so the line runs out of the view.
  const std::size_t first = visible_first > 0 ? visible_first - 1 : 0;
  const std::size_t last = visible_last < n ? visible_last + 1 : n;
  if (first >= last) return;

  const QRect area = key_axis->axisRect()->rect();
  m_points = 0;
  // A plot area not laid out yet (a canvas that has no size) shows nothing;
  // drawing it would mean every sample, as no column would take them.
  if (area.width() <= 0 || area.height() <= 0) return;
  // Far-off (or infinite) values are pulled in to where the painter still
  // works exactly; the visible part of a line barely moves.
  const double y_min = area.top() - 10.0 * area.height() - 1000;
  const double y_max = area.bottom() + 10.0 * area.height() + 1000;

  QVector<QPointF> line;
  auto flush = [&] {
    if (line.size() > 1) {
      painter->drawPolyline(line.constData(), static_cast<int>(line.size()));
    } else if (line.size() == 1) {
      painter->drawPoint(line.front());
    }
    line.clear();
  };
  auto add = [&](double x, double y) {
    if (std::isnan(y)) return flush();
    line.append(QPointF(x, std::clamp(y, y_min, y_max)));
    ++m_points;
  };
  auto add_sample = [&](std::size_t i) {
    const QPointF p = toPixel(i);
    add(p.x(), p.y());
  };

  painter->setPen(mPen);
  painter->setBrush(Qt::NoBrush);
  const double columns = std::max(1, area.width());
  const bool raw = static_cast<double>(last - first) <= raw_samples_per_column * columns;
  painter->setAntialiasing(raw && mAntialiased);

  if (raw) {
    for (std::size_t i = first; i < last; ++i) add_sample(i);
    flush();
    noteDensity(area.width());
    return;
  }

  // Dense: per pixel column the first sample, the extremes and the last
  // sample, all at the column's centre. A column also takes the next
  // column's first sample, so a jump between two samples that fall in
  // neighbouring columns is drawn upright in the first of them: joined
  // across the one pixel instead, a reset would be drawn half in each column,
  // with a notch at half height.
  if (first < visible_first) add_sample(first);
  std::size_t i = visible_first;
  const int left = area.left(), right = area.left() + area.width();
  for (int px = left; px < right && i < visible_last; ++px) {
    // The last column takes whatever is left, so rounding at the right edge
    // adds no column.
    const std::size_t end =
        px + 1 == right ? visible_last
                        : std::min(visible_last, lowerIndex(key_axis->pixelToCoord(px + 1)));
    if (end <= i) continue;
    const double x = px + 0.5;
    const std::size_t reach = std::min(end + 1, last);
    const auto e = extremes(i, reach);
    add(x, value_axis->coordToPixel(m_pyramid.at(*m_values, i)));
    if (!e.empty()) {
      add(x, value_axis->coordToPixel(e.min));
      add(x, value_axis->coordToPixel(e.max));
    }
    add(x, value_axis->coordToPixel(m_pyramid.at(*m_values, reach - 1)));
    i = end;
  }
  for (; i < last; ++i) add_sample(i);  // the one sample beyond the edge
  flush();
  noteDensity(area.width());
}

void WaveformGraph::noteDensity(int width) {
  // The samples just beyond both edges are drawn too.
  const double per_column = static_cast<double>(m_points > 2 ? m_points - 2 : 0) / width;
  m_most_per_column = std::max(m_most_per_column, per_column);
}

void WaveformGraph::drawLegendIcon(QCPPainter* painter, const QRectF& rect) const {
  painter->setPen(mPen);
  painter->setAntialiasing(false);
  const double y = rect.center().y();
  painter->drawLine(QLineF(rect.left(), y, rect.right(), y));
}

}  // namespace plot
