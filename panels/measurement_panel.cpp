#include "panels/measurement_panel.h"

#include <QAction>
#include <QHeaderView>
#include <QLabel>
#include <QScrollBar>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "panels/caption_label.h"
#include "panels/format.h"
#include "panels/job.h"
#include "panels/table_copy.h"
#include "plot/cursor_tool.h"
#include "plot/navigation_toolbar.h"
#include "plot/plot_canvas.h"
#include "plot/plot_export.h"
#include "study/requests.h"

namespace panels {

namespace {

// A table that asks for the height of all its rows (its maximum, which
// fit_height sets) and takes less where the room is short.
class FittedTable : public QTableWidget {
 public:
  using QTableWidget::QTableWidget;
  QSize sizeHint() const override {
    const QSize hint = QTableWidget::sizeHint();
    return {hint.width(), maximumHeight() < QWIDGETSIZE_MAX ? maximumHeight() : hint.height()};
  }
};

}  // namespace

MeasurementPanel::MeasurementPanel(PlotCanvas* canvas, NavigationToolbar* toolbar, QWidget* parent)
    : QWidget(parent),
      m_canvas(canvas),
      m_cursors(new CursorTool(canvas)),
      m_summary(new CaptionLabel(3, this)),
      m_table(new FittedTable(0, 8, this)) {
  setObjectName("measurement_panel");
  auto* rows = new QVBoxLayout(this);
  rows->setContentsMargins(0, 0, 0, 0);
  rows->setSpacing(0);
  m_summary->setObjectName("measure_summary");
  m_summary->setContentsMargins(6, 0, 6, 2);
  rows->addWidget(m_summary);
  m_table->setObjectName("measurements");
  m_table->setHorizontalHeaderLabels(
      {"Series", "A", "B", "B \u2212 A", "Mean", "RMS", "Min", "Max"});
  m_table->verticalHeader()->hide();
  m_table->setWordWrap(false);
  m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  m_table->setFocusPolicy(Qt::NoFocus);
  // Every number shown in full: the columns take their contents' width and
  // the table asks for all of it.
  m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
  m_table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Where the panels have less room than its rows, they scroll.
  m_table->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  rows->addWidget(m_table);
  rows->addStretch(1);  // extra room goes under the table, not between
  hide();

  makeRows();
  make_copyable(*m_table);
  m_latest = new LatestJob(this);

  connect(canvas, &PlotCanvas::figureChanged, this, [this] {
    // New rows hold no readings: the cursors, which have followed the new
    // figure already, are read again.
    makeRows();
    updateCursors();
    updateStatistics();
  });
  connect(toolbar->measureAction(), &QAction::toggled, this, &MeasurementPanel::setActive);
  connect(toolbar->wholePeriodsAction(), &QAction::toggled, this,
          &MeasurementPanel::setWholePeriods);
  connect(canvas, &PlotCanvas::viewChanged, this, &MeasurementPanel::updateStatistics);
  connect(m_cursors, &CursorTool::changed, this, &MeasurementPanel::updateCursors);
  connect(m_cursors, &CursorTool::clickTakenByMode, this, [this, toolbar] {
    const QString mode = toolbar->panAction()->isChecked() ? "Pan" : "Zoom";
    const QString key = toolbar->panAction()->isChecked() ? "P" : "O";
    emit hint(QString("%1 is on, so a click moves the view. Press %2 (or its button) to turn it "
                      "off; then a click places cursor A, Shift+click cursor B.")
                  .arg(mode, key));
  });
}

namespace {

// The value of a line at one sample; none where the run cannot give it.
std::optional<double> value_at(const sim::SimState& run, const study::Line& line, std::size_t i) {
  study::Samples one;
  one.first = i;
  one.last = i + 1;
  try {
    return study::values_of(run, line, one).values[0];
  } catch (const base::Failure&) {
    return std::nullopt;
  }
}

// A line's statistics over the samples: as the command line's report gives
// them, or for a long window on all cores, stopping when asked.
analysis::SeriesStats stats_of(const sim::SimState& run, const study::Line& line,
                               const study::Samples& samples,
                               const base::Control* control = nullptr) {
  try {
    if (!control) return study::statistics(run, line, samples);
    const study::LineValues v = study::values_of(run, line, samples, *control);
    return analysis::series_stats(v.values, 0, v.values.size(), *control);
  } catch (const base::Failure&) {
    return {};
  }
}

}  // namespace

bool MeasurementPanel::stale() const {
  return m_made_for != study::lines_kind(m_canvas->simulation());
}

void MeasurementPanel::makeRows() {
  m_report.rows.clear();
  const sim::SimState& run = m_canvas->simulation();
  m_made_for = study::lines_kind(run);
  const std::vector<study::Line> lines = study::lines_of(run);
  for (bool derived : {false, true}) {
    for (const study::Line& line : lines) {
      if (line.isDerived() != derived) continue;
      m_report.rows.push_back(
          {QString::fromStdString(line.name), QString::fromStdString(line.unit), {}, {}, {}, line});
    }
  }
}

void MeasurementPanel::setActive(bool on) {
  if (m_active == on) return;
  m_active = on;
  m_cursors->setEnabled(on);  // updates the cursor values
  updateStatistics();
  setVisible(on);
  emit activeChanged(on);
}

void MeasurementPanel::setWholePeriods(bool on) {
  m_whole_periods = on;
  updateStatistics();
}

void MeasurementPanel::updateCursors() {
  if (stale()) makeRows();  // the cursors heard of a new figure first
  const auto& t = m_canvas->time();
  // A new run's view can move before the cursors have followed it onto its
  // grid: an index beyond the grid is a cursor not yet placed on it.
  auto on_grid = [&](std::optional<std::size_t> i) {
    return m_cursors->enabled() && i && *i < t.size() ? i : std::nullopt;
  };
  const auto ia = on_grid(m_cursors->cursor(CursorTool::a));
  const auto ib = on_grid(m_cursors->cursor(CursorTool::b));
  m_report.t_a = ia ? std::optional(t[*ia]) : std::nullopt;
  m_report.t_b = ib ? std::optional(t[*ib]) : std::nullopt;
  const sim::SimState& run = m_canvas->simulation();
  for (Row& r : m_report.rows) {
    r.at_a = m_report.t_a ? value_at(run, r.line, *ia) : std::nullopt;
    r.at_b = m_report.t_b ? value_at(run, r.line, *ib) : std::nullopt;
  }
  refresh();
}

void MeasurementPanel::updateStatistics() {
  if (!m_active) return;
  const VisibleSamples v = m_canvas->visibleSamples(m_whole_periods);
  m_report.window.from = v.from;
  m_report.window.to = v.to;
  m_report.window.periods = v.periods;
  const study::Samples& samples = v;
  // A newer window supersedes a job under way.
  m_latest->drop();
  // A new figure sets its view before it says it is new: its rows first;
  // the cursors fill them once they have followed it.
  if (stale()) makeRows();
  // Shared with a job, which reads them while the figure may change.
  const sim::SimState run = m_canvas->simulation();
  std::vector<study::Line> lines;
  for (const Row& r : m_report.rows) lines.push_back(r.line);
  if (v.count() <= job_above) {
    for (std::size_t row = 0; row < lines.size(); ++row) {
      m_report.rows[row].stats = stats_of(run, lines[row], samples);
    }
    refresh();
    return;
  }
  // Long windows: worked out on all cores by a job once the view rests; the
  // last figures stay on show, said to be the last view's, until then.
  auto result = std::make_shared<std::vector<analysis::SeriesStats>>(lines.size());
  m_latest->request(
      "Working out the statistics",
      [run, lines, samples, result](const base::Control& control) {
        for (std::size_t row = 0; row < lines.size(); ++row) {
          (*result)[row] = stats_of(run, lines[row], samples, &control);
        }
      },
      [this, result](const Job& job) {
        if (job.error() || result->size() != m_report.rows.size()) return;
        for (std::size_t row = 0; row < result->size(); ++row) {
          m_report.rows[row].stats = (*result)[row];
        }
        refresh();
      });
  refresh();
}

bool MeasurementPanel::pending() const { return m_latest->pending(); }

void MeasurementPanel::refresh() {
  if (!m_active) return;
  const auto& r = m_report;
  auto num = [](double v) { return QString::number(v, 'g', 6); };
  QStringList parts;
  if (r.t_a) parts << "A: " + num(to_ms(*r.t_a)) + " ms";
  if (r.t_b) parts << "B: " + num(to_ms(*r.t_b)) + " ms";
  if (r.t_a && r.t_b) {
    const double dt = *r.t_b - *r.t_a;
    parts << "\u0394t = " + num(to_ms(dt)) + " ms";
    if (dt != 0) parts << "1/\u0394t = " + num(1 / dt) + " Hz";
  }
  QString window = "Statistics of the samples over " + num(to_ms(r.window.from)) + " \u2013 " +
                   num(to_ms(r.window.to)) + " ms";
  if (r.window.periods > 0) {
    window +=
        QString(" (%1 whole period%2)").arg(r.window.periods).arg(r.window.periods > 1 ? "s" : "");
  } else if (m_whole_periods) {
    window += " (less than one whole period on show)";
  }
  parts << window;
  if (!r.t_a && !r.t_b) parts.prepend("Click a panel for cursor A, Shift+click for B.");
  if (pending())
    parts << "(working out the statistics of this window\u2026 the figures below are "
             "still those of the last one)";
  m_summary->setText(parts.join("    "));

  m_table->setRowCount(static_cast<int>(r.rows.size()));
  for (int i = 0; i < m_table->rowCount(); ++i) {
    const auto& row = r.rows[i];
    const bool stats = row.stats.count > 0;
    // Rounding noise against the series' peak over the window reads as 0.
    const double peak = stats ? std::max(std::fabs(row.stats.min), std::fabs(row.stats.max)) : 0;
    auto value = [&](double v) { return engineering(noise_to_zero(v, peak), row.unit); };
    auto cell = [&](const std::optional<double>& v) { return v ? value(*v) : QString(); };
    const QString texts[] = {
        row.name,
        cell(row.at_a),
        cell(row.at_b),
        cell(row.at_a && row.at_b ? std::optional(*row.at_b - *row.at_a) : std::nullopt),
        stats ? value(row.stats.mean) : QString(),
        stats ? value(row.stats.rms) : QString(),
        stats ? value(row.stats.min) : QString(),
        stats ? value(row.stats.max) : QString()};
    for (int c = 0; c < 8; ++c) {
      auto* item = new QTableWidgetItem(texts[c]);
      if (c > 0) item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
      m_table->setItem(i, c, item);
    }
  }
  fit_height(*m_table, 4);
  m_table->resizeColumnsToContents();
  int width = 2 * m_table->frameWidth() + 2 + m_table->verticalScrollBar()->sizeHint().width();
  for (int c = 0; c < m_table->columnCount(); ++c) {
    width += m_table->horizontalHeader()->sectionSize(c);
  }
  if (width > m_table->minimumWidth()) {
    m_table->setMinimumWidth(width);
    emit needsRoom();
  }
}

}  // namespace panels
