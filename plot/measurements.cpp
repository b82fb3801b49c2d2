/*
 * Draws two cursors on a canvas and keeps a report with one row per line of the figure: the values
 * under the cursors and the statistics of the visible window. Cursor moves update it through
 * refreshCursors, changes of window through viewChanged, and listeners learn of both by the
 * changed signal. Rows are matched by position alone, so the constructor and both updates must
 * walk panels and lines in the same order.
 */
#include "plot/measurements.h"

#include <algorithm>

#include "plot/plot_canvas.h"

namespace plot {

Measurements::Measurements(PlotCanvas* canvas, double period)
    : QObject(canvas), m_canvas(canvas), m_period(period) {
  // Cursors live on a buffered layer of their own above the data, so moving
  // them repaints only that layer.
  if (!canvas->layer("cursors")) {
    canvas->addLayer("cursors", canvas->layer("main"), QCustomPlot::limAbove);
    canvas->layer("cursors")->setMode(QCPLayer::lmBuffered);
  }
  const QColor colours[2] = {QColor("#d62728"), QColor("#9467bd")};
  for (int c = 0; c < 2; ++c) {
    for (int p = 0; p < canvas->panelCount(); ++p) {
      QCPAxisRect* rect = canvas->panel(p);
      auto* line = new QCPItemStraightLine(canvas);
      line->setLayer("cursors");
      line->setClipAxisRect(rect);
      line->setSelectable(false);
      for (auto* pos : {line->point1, line->point2}) {
        // Tied to this panel's axes, the line keeps its instant when the panel is panned or
        // zoomed.
        pos->setAxes(rect->axis(QCPAxis::atBottom), rect->axis(QCPAxis::atLeft));
        pos->setAxisRect(rect);
      }
      line->setPen(QPen(colours[c], 1, c == a ? Qt::SolidLine : Qt::DashLine));
      line->setVisible(false);
      m_lines[c].push_back(line);
    }
  }
  for (int p = 0; p < canvas->panelCount(); ++p) {
    const PanelSpec& panel_spec = canvas->figureLayout().panels[p];
    for (const auto* g : canvas->graphs(p)) {
      m_report.rows.push_back({g->name(), QString::fromStdString(panel_spec.y_unit), {}, {}, {}});
    }
  }
}

// Needs at least one line in the first panel, whose time then stands for that of all lines.
const sim::Waveform& Measurements::time() const { return m_canvas->graphs(0).front()->time(); }

void Measurements::setEnabled(bool on) {
  if (m_enabled == on) return;
  m_enabled = on;
  // Switching off clears the cursor values here; viewChanged then only emits, leaving the last
  // window and statistics in the report.
  refreshCursors();
  viewChanged();
}

void Measurements::setWholePeriods(bool on) {
  m_whole_periods = on;
  viewChanged();
}

void Measurements::placeAt(Cursor c, double key) {
  // The axis is in milliseconds, the samples in seconds: 12.5 becomes 0.0125.
  if (auto i = nearest_sample(time(), key / 1000)) place(c, *i);
}

void Measurements::place(Cursor c, std::size_t index) {
  if (time().empty()) return;
  m_cursor[c] = std::min(index, time().size() - 1);
  refreshCursors();
  emit changed();
}

void Measurements::step(Cursor c, long samples) {
  if (time().empty()) return;
  if (!m_cursor[c]) {
    const QCPRange x = m_canvas->panel(0)->axis(QCPAxis::atBottom)->range();
    return placeAt(c, x.center());
  }
  const long last = static_cast<long>(time().size()) - 1;
  // Stops at either end: with 8 samples, 10 steps on from index 5 gives 7.
  place(c,
        static_cast<std::size_t>(std::clamp(static_cast<long>(*m_cursor[c]) + samples, 0L, last)));
}

void Measurements::refreshCursors() {
  const auto& t = time();
  // Cleared first, so a hidden cursor leaves no old time behind. The row loop below also reads
  // these as its sign that a cursor is on show, and only then looks at its index.
  m_report.t_a = m_report.t_b = std::nullopt;
  for (int c = 0; c < 2; ++c) {
    const bool shown = m_enabled && m_cursor[c].has_value();
    if (shown) (c == a ? m_report.t_a : m_report.t_b) = t[*m_cursor[c]];
    for (auto* line : m_lines[c]) {
      line->setVisible(shown);
      if (shown) {
        line->point1->setCoords(t[*m_cursor[c]] * 1000, 0);
        line->point2->setCoords(t[*m_cursor[c]] * 1000, 1);
      }
    }
  }
  std::size_t row = 0;
  for (int p = 0; p < m_canvas->panelCount(); ++p) {
    for (const auto* g : m_canvas->graphs(p)) {
      Row& r = m_report.rows[row++];
      r.at_a = m_report.t_a ? std::optional(g->values()[*m_cursor[a]]) : std::nullopt;
      r.at_b = m_report.t_b ? std::optional(g->values()[*m_cursor[b]]) : std::nullopt;
    }
  }
  m_canvas->layer("cursors")->replot();
}

void Measurements::viewChanged() {
  // The statistics scan the samples of every line, so they are skipped while the tool is off.
  if (!m_enabled) return emit changed();
  const QCPRange x = m_canvas->panel(0)->axis(QCPAxis::atBottom)->range();
  Window w = m_whole_periods ? whole_periods(x.lower / 1000, x.upper / 1000, m_period)
                             : Window{x.lower / 1000, x.upper / 1000, 0};
  m_report.window = w;
  const auto& t = time();
  // Whole periods take [from, to); the plain view takes every sample on show.
  const std::size_t first = std::lower_bound(t.begin(), t.end(), w.from) - t.begin();
  // With samples at 0, 5, 10, 15 and 20 ms and a window from 0 to 20, whole periods stop at last =
  // 4: the sample at 20 begins the next period and would count that phase twice. The plain view
  // gives 5, as does a window in which no whole period was found.
  const std::size_t last = w.periods > 0 ? std::lower_bound(t.begin(), t.end(), w.to) - t.begin()
                                         : std::upper_bound(t.begin(), t.end(), w.to) - t.begin();
  std::size_t row = 0;
  for (int p = 0; p < m_canvas->panelCount(); ++p) {
    for (const auto* g : m_canvas->graphs(p)) {
      m_report.rows[row++].stats = series_stats(g->values(), first, last);
    }
  }
  emit changed();
}

}  // namespace plot
