/*
 * Fills a two-column table from the simulation held by the canvas, using closed-form results
 * instead of the plotted samples. Each figure change leads to a refresh, at once if the panel is
 * visible and otherwise deferred through a stale flag. The flag is settled when the panel is next
 * shown or a value is looked up, so both paths read rows of the current figure.
 */
#include "panels/steady_state_panel.h"

#include <QHeaderView>
#include <QLabel>
#include <QTableWidget>
#include <QVBoxLayout>

#include "panels/caption_label.h"
#include "panels/table_copy.h"
#include "plot/plot_canvas.h"
#include "study/steady.h"
#include "study/supply.h"

namespace panels {

SteadyStatePanel::SteadyStatePanel(PlotCanvas* canvas, QWidget* parent)
    : QWidget(parent), m_canvas(canvas) {
  setObjectName("steady_panel");
  auto* body = new QVBoxLayout(this);
  body->setContentsMargins(4, 4, 4, 4);
  // One line of fixed height, elided where the panel is narrow.
  m_heading = new CaptionLabel(1, this);
  body->addWidget(m_heading);
  m_table = make_quantity_table(this, "steady_table");
  body->addWidget(m_table);
  connect(m_canvas, &PlotCanvas::figureChanged, this, &SteadyStatePanel::figureChanged);
  // The signal reports only later figures, so the one already on the canvas is read here.
  refresh();
}

// True for a computed load result, or for a converter that drives a load even when no result is
// stored. refresh() may still find no steady state then.
bool SteadyStatePanel::applies() const {
  const sim::SimState& state = m_canvas->simulation();
  return state.load != nullptr || (state.converter() && state.converter()->drives_load);
}

void SteadyStatePanel::figureChanged() {
  if (isVisible()) {
    refresh();
  } else {
    m_stale = true;
  }
}

void SteadyStatePanel::showEvent(QShowEvent* event) {
  if (m_stale) refresh();
  QWidget::showEvent(event);
}

QString SteadyStatePanel::value(const QString& heading) const {
  // Lookup is const to callers, yet stale rows must be rebuilt first or it would answer for an
  // earlier figure.
  if (m_stale) const_cast<SteadyStatePanel*>(this)->refresh();
  for (int i = 0; i < m_table->rowCount(); ++i) {
    // The first matching row wins, and a section heading such as "Supply side" gives an empty
    // string, just as an absent row does.
    if (m_table->item(i, 0)->text() == heading) return m_table->item(i, 1)->text();
  }
  return {};
}

void SteadyStatePanel::refresh() {
  m_stale = false;
  const sim::SimState& state = m_canvas->simulation();
  // Emptied before the early return below, so no rows of the last figure stay under the "No steady
  // state" message.
  m_table->setRowCount(0);
  // A resistive load's figures come from the closed forms as well.
  const std::shared_ptr<const sim::LoadResult> load =
      state.load ? state.load : sim::steady_of(state.description(), state.settings);
  if (!load) {
    m_heading->setText("No steady state to show for these settings.");
    return;
  }
  if (state.load) {
    m_heading->setText(
        QString("One period of the periodic steady state, %1; the figure starts %2.")
            .arg(state.load->steady.exact ? "exact" : "on the nearest whole number of steps")
            .arg(state.load->steady_start ? "in it" : "from rest"));
    m_heading->setToolTip("The current at the start of the period equals the current at its end.");
  } else {
    m_heading->setText(
        "A resistive load: one period, exact; its current is the load voltage over R.");
    m_heading->setToolTip({});
  }
  auto rows = study::steady_rows(*load, state.description());
  // What it draws from its supply, from the same closed forms.
  if (const auto supply = study::supply_side(state)) {
    rows.push_back({"Supply side", ""});
    const auto more = study::supply_rows(*supply);
    rows.insert(rows.end(), more.begin(), more.end());
  }
  // Rows must exist before setItem(), which ignores cells outside the table; the table then owns
  // the items.
  m_table->setRowCount(static_cast<int>(rows.size()));
  for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
    const auto& row = rows[static_cast<std::size_t>(i)];
    auto* what = new QTableWidgetItem(QString::fromStdString(row.what));
    what->setToolTip(what->text());
    // A row with no value heads the rows under it.
    if (row.value.empty()) {
      QFont bold = what->font();
      bold.setBold(true);
      what->setFont(bold);
    }
    m_table->setItem(i, 0, what);
    auto* value = new QTableWidgetItem(QString::fromStdString(row.value));
    value->setToolTip(value->text());
    m_table->setItem(i, 1, value);
  }
  m_table->resizeColumnToContents(0);
  m_table->resizeRowsToContents();
}

}  // namespace panels
