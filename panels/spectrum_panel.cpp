/*
 * Analyses the samples on show of one chosen line into harmonics and presents them as a bar chart,
 * a table and a pointer readout, which can be saved as CSV or as a chart. Changes of view, figure,
 * line or order count lead to recompute(), which works out short views at once and hands long ones
 * to m_latest. Both ways end in present(), which stores the result and then calls draw() and
 * fillTable(). The readout, the redraw on resize and the exports take their numbers from that
 * stored result, so while a job is pending they still give the last finished analysis. A failed
 * analysis is a result too: its error code makes draw() show the reason, empties the table and
 * makes the exports refuse.
 */
#include "panels/spectrum_panel.h"

#include <qcustomplot.h>

#include <QAction>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QSaveFile>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <numbers>

#include "analysis/harmonic_limits.h"
#include "analysis/statistics.h"
#include "panels/caption_label.h"
#include "panels/csv_export.h"
#include "panels/dialogs.h"
#include "panels/format.h"
#include "panels/job.h"
#include "panels/table_copy.h"
#include "plot/icons.h"
#include "plot/navigation_toolbar.h"
#include "plot/plot_canvas.h"
#include "plot/plot_export.h"
#include "sim/converter.h"
#include "study/requests.h"
#include "study/spectrum_report.h"

namespace panels {

// The panel starts hidden, and the toolbar's spectrum action opens it through setActive().
// Widgets, m_latest and the list of lines are made before the connections, because the slots use
// them all.
SpectrumPanel::SpectrumPanel(PlotCanvas* canvas, NavigationToolbar* toolbar, QWidget* parent)
    : QWidget(parent), m_canvas(canvas) {
  setObjectName("spectrum_panel");

  auto* rows = new QVBoxLayout(this);
  rows->setContentsMargins(0, 4, 0, 0);
  rows->setSpacing(2);
  auto* bar = new QToolBar(this);
  bar->setIconSize(QSize(16, 16));
  bar->addWidget(new QLabel(" Spectrum of ", this));
  m_series = new QComboBox(this);
  m_series->setObjectName("spectrum_series");
  m_series->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  m_series->setToolTip(
      "The line to analyse; the inverter's output is gate S1/S2 minus gate "
      "S3/S4, in per unit of the DC link");
  bar->addWidget(m_series);
  bar->addWidget(new QLabel("  THD up to ", this));
  m_h = new QComboBox(this);
  m_h->setObjectName("spectrum_orders");
  // Each item carries its H as data: the connection below hands it to setOrders(), which also
  // searches by it to select the matching item. All orders is the value 0.
  m_h->addItem("H = 40", 40);
  m_h->addItem("H = 50", 50);
  m_h->addItem("all orders", 0);
  bar->addWidget(m_h);
  m_log_action = bar->addAction("Log");
  m_log_action->setCheckable(true);
  m_log_action->setShortcut(QKeySequence(Qt::Key_L));
  m_log_action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  m_log_action->setToolTip("Logarithmic amplitude (L)");
  // With this shortcut context the key works only while the focus is in a widget that holds the
  // action, so the canvas gets the action as well as the bar.
  canvas->addAction(m_log_action);
  QAction* csv = bar->addAction(icon(Icon::csv), "CSV");
  csv->setToolTip("Save the spectrum as CSV: frequency, order, amplitude, phase");
  QAction* png = bar->addAction(icon(Icon::save), "Chart");
  png->setToolTip("Save the spectrum chart as PNG or PDF");
  bar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  // Tab still reaches these widgets, but a click does not move the focus to them, so single-key
  // shortcuts go on working where the focus was.
  for (QAction* a : bar->actions()) {
    if (auto* w = bar->widgetForAction(a)) w->setFocusPolicy(Qt::TabFocus);
  }
  rows->addWidget(bar);

  m_message = new CaptionLabel(2, this);
  m_message->setObjectName("spectrum_message");
  m_message->setStyleSheet("color: #8a5a00;");
  // Its line is always there, empty when there is nothing to say: a
  // message that comes and goes moves everything under it.
  rows->addWidget(m_message);

  auto* body = new QHBoxLayout;
  body->setSpacing(6);
  m_chart = new QCustomPlot(this);
  m_chart->setObjectName("spectrum_chart");
  // Tick labels with the decimal point every other number here has.
  m_chart->setLocale(QLocale::c());
  // Its bars and their labels stay readable however the panels are placed.
  m_chart->setMinimumSize(320, 180);
  // Only the frequency axis is dragged and zoomed. draw() sets both ranges afresh, so the user's
  // range lasts until the next redraw.
  m_chart->setInteractions(QCP::iRangeDrag | QCP::iRangeZoom);
  m_chart->axisRect()->setRangeDrag(Qt::Horizontal);
  m_chart->axisRect()->setRangeZoom(Qt::Horizontal);
  m_chart->xAxis->setLabel("Frequency in Hz");
  // readout() follows the pointer, so moves with no button held have to arrive too.
  m_chart->setMouseTracking(true);
  for (QCPAxis* a : {m_chart->xAxis, m_chart->yAxis}) {
    a->grid()->setPen(QPen(QColor("#666666"), 0, Qt::DotLine));
  }
  body->addWidget(m_chart, 1);
  // The table, and under it the bar under the pointer: beside the chart,
  // so the chart has the panel's height.
  auto* side = new QVBoxLayout;
  side->setSpacing(2);
  m_table = make_quantity_table(this, "spectrum_table");
  side->addWidget(m_table, 1);
  m_pointer = new QLabel(this);
  m_pointer->setObjectName("spectrum_readout");
  side->addWidget(m_pointer);
  body->addLayout(side);
  rows->addLayout(body);
  hide();

  m_latest = new LatestJob(this);
  makeChoices();
  connect(toolbar->spectrumAction(), &QAction::toggled, this, &SpectrumPanel::setActive);
  connect(canvas, &PlotCanvas::viewChanged, this, &SpectrumPanel::recompute);
  // makeChoices() fills the list with its signals blocked, so the new figure's spectrum has to be
  // asked for here.
  connect(canvas, &PlotCanvas::figureChanged, this, [this] {
    makeChoices();
    recompute();
  });
  connect(m_series, &QComboBox::currentIndexChanged, this, &SpectrumPanel::recompute);
  connect(m_h, &QComboBox::currentIndexChanged, this,
          [this] { setOrders(m_h->currentData().toULongLong()); });
  connect(m_log_action, &QAction::toggled, this, &SpectrumPanel::setLogarithmic);
  // Qt calls slots in the order they were connected: by the time choicesChanged() goes out, the
  // slots above have already taken in the new choice.
  connect(m_series, &QComboBox::currentIndexChanged, this, &SpectrumPanel::choicesChanged);
  connect(m_h, &QComboBox::currentIndexChanged, this, &SpectrumPanel::choicesChanged);
  connect(m_log_action, &QAction::toggled, this, &SpectrumPanel::choicesChanged);
  connect(m_chart, &QCustomPlot::mouseMove, this, &SpectrumPanel::readout);
  // The labels are placed by their pixels: placed again when the chart's
  // size changes.
  m_chart->installEventFilter(this);
  auto saveAs = [this](const QString& title, const QString& name, const QString& filter,
                       const QString& what, const SaveFunction& save) {
    save_as(this, title, name, filter, what, save,
            [this](const QString& text, bool failed) { emit status(text, failed); });
  };
  // saveAs is captured by copy, since the local is gone by the time the action is triggered.
  connect(csv, &QAction::triggered, this, [this, saveAs] {
    saveAs("Save the spectrum", "spectrum.csv", "CSV file (*.csv)", "spectrum as CSV",
           [this](const QString& path, QString* error) { return saveCsv(path, error); });
  });
  connect(png, &QAction::triggered, this, [this, saveAs] {
    saveAs("Save the spectrum chart", "spectrum.png", "PNG image (*.png);;PDF document (*.pdf)",
           "spectrum chart",
           [this](const QString& path, QString* error) { return saveChart(path, error); });
  });
}

// The filter sees the resize before the chart does, so the redraw is put off to the event loop,
// when the chart has its new size. The result and the choice are tested again there because either
// may have changed meanwhile. The event itself is passed on.
bool SpectrumPanel::eventFilter(QObject* watched, QEvent* event) {
  if (watched == m_chart && event->type() == QEvent::Resize && m_active &&
      m_result.spectrum.code == analysis::SpectrumError::none && chosen() >= 0) {
    QTimer::singleShot(0, this, [this] {
      if (m_result.spectrum.code == analysis::SpectrumError::none && chosen() >= 0) draw();
    });
  }
  return QWidget::eventFilter(watched, event);
}

// m_active is set before recompute(), which returns at once while it is false. Opening therefore
// works out the present view, whose changes were not followed while the panel was closed, and
// closing starts no work. A call that changes nothing emits nothing.
void SpectrumPanel::setActive(bool on) {
  if (m_active == on) return;
  m_active = on;
  setVisible(on);
  recompute();
  emit activeChanged(on);
}

void SpectrumPanel::choose(int index) { m_series->setCurrentIndex(index); }
int SpectrumPanel::chosen() const { return m_series->currentIndex(); }

// A line's key, unlike its index, still identifies it after the list is made anew for another
// figure. Empty when no line is chosen.
std::string SpectrumPanel::chosenKey() const {
  const int i = chosen();
  return i >= 0 && i < static_cast<int>(m_choices.size()) ? m_choices[i].line.key : std::string();
}

// A key that the present figure does not have leaves the choice as it is.
void SpectrumPanel::chooseKey(const std::string& key) {
  for (std::size_t i = 0; i < m_choices.size(); ++i) {
    if (m_choices[i].line.key == key) choose(static_cast<int>(i));
  }
}

// When the list has to move, its signal calls this function again with the same h; the index
// matches by then, so that inner call goes no deeper. From 40 to 50, findData gives 1, the list
// moves from 0 to 1, and the inner call finds 1 already current. A value the list lacks is still
// used for the analysis, with the list left as it was.
void SpectrumPanel::setOrders(std::size_t h) {
  m_orders = h;
  const int i = m_h->findData(static_cast<qulonglong>(h));
  if (i >= 0 && i != m_h->currentIndex()) m_h->setCurrentIndex(i);
  recompute();
}

// Checking the action calls back here with the same value, which then matches and ends the round.
// The amplitudes do not depend on the scale, so the stored result is redrawn without a new
// analysis.
void SpectrumPanel::setLogarithmic(bool on) {
  m_logarithmic = on;
  if (m_log_action->isChecked() != on) m_log_action->setChecked(on);
  draw();
}

// Rebuilds the list for the canvas's present run and notes in m_made_for which kind of run it
// fits, which recompute() compares to detect a stale list. The old key is read first, while
// m_choices still holds it.
void SpectrumPanel::makeChoices() {
  const std::string was = chosenKey();
  m_choices.clear();
  const sim::SimState& state = m_canvas->simulation();
  m_made_for = study::lines_kind(state);
  // Derived lines come first (the inverter's output in per unit of its DC
  // link): they are what one asks about, though the figure draws only the
  // lines they come from.
  for (const study::Line& line : study::analysable_lines(state)) {
    m_choices.push_back(
        {QString::fromStdString(line.name), QString::fromStdString(line.unit), line});
  }
  // Clearing and filling would otherwise emit an index change for passing states, each starting a
  // recompute(). Callers recompute once afterwards instead.
  const QSignalBlocker quiet(m_series);
  m_series->clear();
  int pick = -1;
  for (std::size_t i = 0; i < m_choices.size(); ++i) {
    m_series->addItem(m_choices[i].name);
    if (m_choices[i].line.key == was) pick = static_cast<int>(i);
  }
  // The line chosen before stays chosen; else the converter's output.
  for (std::size_t i = 0; pick < 0 && i < m_choices.size(); ++i) {
    if (study::is_output_of(state, m_choices[i].line)) pick = static_cast<int>(i);
  }
  // A combo box selects the first item added to it by itself, so the index is set even when pick
  // is -1: that leaves nothing chosen, and recompute() then reports that there is nothing to
  // analyse.
  m_series->setCurrentIndex(pick);
}

// The one way to a new result. It reads the view, the line and the order count once and copies
// them, so a job never reads the panel's members while the user goes on changing them.
void SpectrumPanel::recompute() {
  if (!m_active) return;
  // The view of a new run can move before its figure is announced: its own
  // lines are offered first, never the last run's.
  if (m_made_for != study::lines_kind(m_canvas->simulation())) {
    const QSignalBlocker quiet(this);
    makeChoices();
  }
  // A newer request supersedes a job under way.
  m_latest->drop();
  const int index = chosen();
  if (index < 0 || index >= static_cast<int>(m_choices.size())) {
    // The empty case goes through present() like any other result, so the old bars, labels and
    // table rows go and the message takes their place.
    analysis::SpectrumResult none;
    none.spectrum.code = analysis::SpectrumError::no_samples;
    none.spectrum.error = "this figure has no voltage to analyse";
    present(none, 0, 0);
    return;
  }
  const VisibleSamples v = m_canvas->visibleSamples();
  const Choice choice = m_choices[index];
  const sim::SimState state = m_canvas->simulation();  // shares the waveforms
  const std::size_t orders = m_orders;
  const auto& t = *state.time;
  // A view with no samples may begin at the end of the grid, where there is no time to read.
  const double start = v.first < t.size() ? t[v.first] : 0;
  // Shared by the work, which fills it, and the completion, which reads it, so it lives until both
  // are done with it. The completion runs after the work has returned, so the two never touch it
  // at once and no lock is needed.
  auto result = std::make_shared<analysis::SpectrumResult>();
  const study::Line line = choice.line;
  auto work = [result, line, state, v, orders](const base::Control& control) {
    const analysis::SpectrumRequest request =
        study::spectrum_request(state, line, v, orders, control);
    *result = analysis::analyse(request);
  };
  if (v.count() <= job_above) {
    // Runs on this thread with a default control, so the result is complete on return. The drop()
    // above keeps an older job from replacing it later.
    work({});
    present(*result, start, v.to);
    return;
  }
  // While the view moves (a drag, wheel steps) only the last view is worked
  // out: the job starts once the view has rested a moment.
  m_latest->request("Working out the spectrum", work, [this, result, v, start](const Job& job) {
    // A failure becomes a result with an error code, so draw() words it like any other. The start
    // and end are those of the request, not of wherever the view has moved since.
    if (job.error()) {
      analysis::SpectrumResult failed;
      failed.spectrum.code = analysis::SpectrumError::no_samples;
      failed.spectrum.error = failure_in_words(job, "the spectrum of this view").toStdString();
      present(failed, start, v.to);
      return;
    }
    present(*result, start, v.to);
  });
  // Chart and table stay as they are meanwhile. The next draw() replaces this text, with a note,
  // an error or nothing.
  m_message->setText(QString("Working out the spectrum of %1\u2026 the one below is "
                             "still that of the last view.")
                         .arg(counted(v.count(), "sample")));
}

bool SpectrumPanel::pending() const { return m_latest->pending(); }

// Stores the result and its span before drawing, since draw() and fillTable() read the members and
// take no arguments.
void SpectrumPanel::present(const analysis::SpectrumResult& result, double from, double to) {
  m_result = result;
  m_from = from;
  m_to = to;
  const auto& s = m_result.spectrum;
  if (s.code == analysis::SpectrumError::none) {
    // The end becomes that of the samples analysed, which may lie before the view's. From 0.1 s, 2
    // 000 samples at a step of 10 µs end at 0.12 s, even if the view goes on to 0.125 s.
    m_to = m_from + static_cast<double>(s.samples) * m_canvas->simulation().step;
  }
  draw();
  fillTable();
}

// Rebuilds the chart from m_result each time. The chart owns its plottables and items and deletes
// them in the two clear calls, so no pointer to a bar, graph or label may be kept from one draw to
// the next.
void SpectrumPanel::draw() {
  m_chart->clearPlottables();
  m_chart->clearItems();
  const auto& s = m_result.spectrum;
  if (s.code != analysis::SpectrumError::none) {
    const int index = chosen();
    const int repeats = index >= 0 && index < static_cast<int>(m_choices.size())
                            ? m_choices[index].line.repeats
                            : 1;
    // A line can repeat several times within the figure's period, and one of its own periods is
    // enough: 20 ms with 2 repeats asks for 10 ms.
    const double period = m_canvas->period() / repeats;
    QString text = "No spectrum: " + QString::fromStdString(s.error) + ".";
    if (s.code == analysis::SpectrumError::less_than_a_period && period > 0) {
      text += QString(" Zoom out until at least one period (%1 ms) is on show.")
                  .arg(QString::number(to_ms(period), 'g', 6));
    }
    m_message->setText(text);
    m_chart->replot();
    return;
  }
  QString note;
  if (s.method == analysis::Method::flat_top) {
    note =
        "The periods on show are not a whole number of samples: a flat-top "
        "window is applied, and amplitudes are read at the nearest bins.";
  } else if (s.method == analysis::Method::plain) {
    note =
        "The periods on show are not a whole number of samples: they are "
        "analysed as they are, within a sample of whole periods.";
  }
  // What the converter's settings do to its harmonics.
  const sim::SimState& run = m_canvas->simulation();
  const sim::ConverterSpec* converter = run.converter();
  if (converter && converter->spectrum_note) {
    const std::string more = converter->spectrum_note(run.settings);
    if (!more.empty()) note += (note.isEmpty() ? "" : " ") + QString::fromStdString(more);
  }
  m_message->setText(note);
  const Choice& c = m_choices[chosen()];
  // The axis shows the magnitude of the fundamental, as the readout and the exports do; the sign
  // of f1 is dropped.
  const double f = std::fabs(s.f1);
  auto* bars = new QCPBars(m_chart->xAxis, m_chart->yAxis);
  bars->setWidthType(QCPBars::wtPlotCoords);
  bars->setWidth(0.5);
  bars->setPen(QPen(QColor("#1f77b4")));
  bars->setBrush(QColor("#1f77b4"));
  QVector<double> keys, values;
  double largest = 0;
  // Starts at order 1: the constant part gets no bar, though readout() gives it as order 0. Order
  // k therefore sits at values[k - 1], which the red bars below rely on.
  for (std::size_t k = 1; k <= s.orders(); ++k) {
    const double a = noise_to_zero(s.amplitude(k), s.peak);
    keys << static_cast<double>(k);
    values << a;
    largest = std::max(largest, a);
  }
  // The keys were added in rising order, so the chart is told not to sort them.
  bars->setData(keys, values, true);
  // Over a supply current's bars: its Class A limits (RMS, drawn as
  // peaks), the steady state's exact harmonics that the verdict reads, and
  // in red the orders that fail by that verdict, whatever span is on show.
  QCPBars* over = nullptr;
  const study::SupplySide* side =
      converter && !c.line.isDerived() && c.line.key == converter->supply_current ? supplySide()
                                                                                  : nullptr;
  if (side) {
    auto* limits = new QCPGraph(m_chart->xAxis, m_chart->yAxis);
    limits->setName(QString("IEC 61000-3-2 Class %1 limit").arg(side->class_a.iec_class));
    limits->setObjectName("class_a_limits");
    limits->setLineStyle(QCPGraph::lsNone);
    limits->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssPlus, QColor("#333333"), 7));
    auto* exact = new QCPGraph(m_chart->xAxis, m_chart->yAxis);
    exact->setName("Steady state, exact");
    exact->setObjectName("steady_harmonics");
    exact->setLineStyle(QCPGraph::lsNone);
    exact->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssDisc, QColor("#ff7f0e"), 5));
    // Same width as the blue bars and added after them, so a red bar covers the blue one of its
    // order.
    over = new QCPBars(m_chart->xAxis, m_chart->yAxis);
    over->setObjectName("class_a_failing");
    over->setWidthType(QCPBars::wtPlotCoords);
    over->setWidth(0.5);
    over->setPen(QPen(QColor("#d62728")));
    over->setBrush(QColor("#d62728"));
    const std::vector<int> failing = side->class_a.failing();
    // Bounds h by the bars there are, so values[h - 1] stays in range: 25 orders end the loop at
    // 25, 100 orders at 40.
    const int last = std::min<int>(40, static_cast<int>(s.orders()));
    for (int h = 1; h <= last; ++h) {
      const double a = noise_to_zero(side->harmonics[static_cast<std::size_t>(h)], side->i_peak);
      if (a > 0) exact->addData(h, a);  // (0 has no place on a log scale)
      // The dots count towards the axis range too, since a steady-state harmonic may be larger
      // than its bar.
      largest = std::max(largest, a);
      // The fundamental gets its dot but is never marked as failing.
      if (h == 1) continue;
      if (std::find(failing.begin(), failing.end(), h) != failing.end()) {
        // The height is that of the samples on show; only the colour comes from the verdict.
        over->addData(h, values[h - 1]);
      }
    }
    // The limits of the class the verdict applied, where it gave one.
    for (const analysis::LimitRow& r : side->class_a.rows) {
      // A limit of 1 A RMS is drawn at 1.414 A, to compare with peak amplitudes. Orders past the
      // last one compared get no cross.
      if (r.order <= last) limits->addData(r.order, r.limit * std::numbers::sqrt2);
    }
    // The bars and the dots differ where the span on show is not one of
    // the steady state's whole periods.
    note += QString(note.isEmpty() ? "" : " ") +
            "Bars: the samples on show. Dots: the steady state's harmonics, exact, which the " +
            QString("Class %1 verdict reads; crosses: its limits; red: the orders that fail it.")
                .arg(side->class_a.iec_class);
    if (const std::vector<int> close = side->class_a.at_limit(); !close.empty()) {
      QStringList orders;
      for (int h : close) orders << QString::number(h);
      note += QString(" Within 0.1 % of its limit, so at it: h = %1.").arg(orders.join(", "));
    }
    m_message->setText(note);
  }
  const QString unit = c.unit.isEmpty() ? "per unit" : c.unit;
  m_chart->yAxis->setLabel(QString("Amplitude (peak, %1)").arg(unit));
  m_chart->xAxis->setLabel(QString("Harmonic order of %1 Hz").arg(QString::number(f, 'g', 8)));
  // A logarithmic axis cannot reach 0, so it starts five decades under the largest value: 325 V
  // gives a floor of 3.25 mV and, with the headroom below, a top of 13 000 V. When everything is 0
  // the floor is 1e-6.
  const double floor = largest > 0 ? largest * 1e-5 : 1e-6;
  if (m_logarithmic) {
    m_chart->yAxis->setScaleType(QCPAxis::stLogarithmic);
    m_chart->yAxis->setTicker(QSharedPointer<QCPAxisTickerLog>::create());
    bars->setBaseValue(floor);
    // Headroom above the largest bar for its label, in decades.
    m_chart->yAxis->setRange(floor, std::max(largest, floor) * 40);
  } else {
    // Each branch sets scale, ticker, base and range together, since the axis outlives the redraw
    // and would keep the other mode's settings.
    m_chart->yAxis->setScaleType(QCPAxis::stLinear);
    m_chart->yAxis->setTicker(QSharedPointer<QCPAxisTicker>::create());
    bars->setBaseValue(0);
    // A largest bar of 10 gives a range of 0 to 14, with room for its label. The added 1 keeps the
    // range from being empty when every amplitude is 0.
    m_chart->yAxis->setRange(0, largest * 1.4 + (largest == 0 ? 1 : 0));
  }
  // The red bars must start where the blue ones do, or they would not cover them; on the
  // logarithmic scale a base of 0 has no place.
  if (over) over->setBaseValue(bars->baseValue());
  // At most 60 orders are shown at first, and the rest are reached by dragging or zooming out.
  // Starting at 0.2 leaves the first bar, from 0.75 to 1.25, whole.
  const double shown_orders = std::min<double>(static_cast<double>(s.orders()), 60);
  m_chart->xAxis->setRange(0.2, shown_orders + 1);
  // Lay the chart out first: labels are placed by their pixels.
  m_chart->replot();
  placeLabels(floor);
  m_chart->replot();
}

// The supply side of the run, or null when there is no converter, no supply current of its own, or
// the supply is DC. Redraws are frequent, so the result is kept and worked out again only when the
// supply current's waveform is another object than last time. The pointer returned is into
// m_supply and holds until that is replaced.
const study::SupplySide* SpectrumPanel::supplySide() {
  const sim::SimState& run = m_canvas->simulation();
  const sim::ConverterSpec* converter = run.converter();
  const std::optional<study::Line> line =
      converter ? study::line_of(run, converter->supply_current) : std::nullopt;
  const void* current = line && !line->isDerived() ? run.amplitude(line->slot).get() : nullptr;
  if (current != m_supply_for) {
    m_supply_for = current;
    m_supply = current ? study::supply_side(run) : std::nullopt;
  }
  return m_supply && !m_supply->dc ? &*m_supply : nullptr;
}

// Needs a result without error and a chart just laid out by replot(), since it turns orders and
// amplitudes into pixels with the axes as they stand. The floor is the one draw() used for the
// scale.
void SpectrumPanel::placeLabels(double floor) {
  const auto& s = m_result.spectrum;
  const Choice& c = m_choices[chosen()];
  const QRect area = m_chart->axisRect()->rect();
  const QFont font(this->font().family(), 8);
  const QFontMetrics metrics(font);
  // The fundamental, then the largest harmonics, each where its text does
  // not cover another's and stays inside the plot.
  std::vector<std::size_t> order;
  for (std::size_t k = 1; k <= s.orders(); ++k) order.push_back(k);
  // Sorts all but the first entry, so the fundamental keeps first claim on space, and equal
  // amplitudes stay in rising order. Amplitudes of 10, 2 and 3 for orders 1, 2 and 3 give the
  // order 1, 3, 2.
  std::stable_sort(order.begin() + (order.empty() ? 0 : 1), order.end(),
                   [&](auto a, auto b) { return s.amplitude(a) > s.amplitude(b); });
  const double top = order.empty() ? 0 : s.amplitude(order.size() > 1 ? order[1] : order[0]);
  std::vector<QRect> placed;
  for (std::size_t k : order) {
    // Six labels at most; those skipped for want of room do not count.
    if (placed.size() == 6) break;
    const double a = noise_to_zero(s.amplitude(k), s.peak);
    // The harmonics come in falling size, so the first one too small ends the loop. The threshold
    // is a thousandth of the larger of the fundamental and the largest harmonic, 0.325 V for 325
    // V. The fundamental is exempt and is labelled even at 0.
    if (k > 1 && (a <= 0 || a < std::max(top, s.amplitude(1)) * 1e-3)) break;
    const double x = m_chart->xAxis->coordToPixel(static_cast<double>(k));
    // An amplitude under the floor, 0 above all, has no position on the logarithmic axis, so its
    // label sits at the floor.
    const double y = m_chart->yAxis->coordToPixel(std::max(a, floor));
    if (x < area.left() || x > area.right()) continue;
    const QString text = QString("h%1\n%2").arg(k).arg(engineering(a, c.unit));
    // Only the size of the box matters here; the next lines centre it on the bar and put it 2
    // pixels above the top.
    QRect box = metrics.boundingRect(QRect(0, 0, 400, 100), Qt::AlignHCenter, text);
    box.moveCenter(QPoint(static_cast<int>(x), 0));
    box.moveBottom(static_cast<int>(y) - 2);
    // Kept inside the plot: shifted in from the edges, and below the top.
    if (box.left() < area.left()) box.moveLeft(area.left() + 1);
    if (box.right() > area.right()) box.moveRight(area.right() - 1);
    if (box.top() < area.top()) box.moveTop(area.top() + 1);
    // Only the newcomer is widened, which is enough to keep the gap to each box already placed.
    const QRect room = box.adjusted(-8, -1, 8, 1);  // some air between labels
    const bool overlaps = std::any_of(placed.begin(), placed.end(),
                                      [&](const QRect& r) { return r.intersects(room); });
    if (overlaps) continue;
    placed.push_back(box);
    auto* label = new QCPItemText(m_chart);
    // Pixels, as the boxes were compared in; a position fixed this way does not follow a resize,
    // so eventFilter() draws again.
    label->position->setType(QCPItemPosition::ptAbsolute);
    label->position->setCoords(box.center().x(), box.top());
    label->setPositionAlignment(Qt::AlignHCenter | Qt::AlignTop);
    label->setTextAlignment(Qt::AlignHCenter);
    label->setFont(font);
    label->setText(text);
    label->setClipToAxisRect(true);
  }
}

// m_rows is emptied along with the table, so neither keeps rows of an earlier result when this one
// failed. saveCsv() writes the same m_rows, which keeps the file and the table in agreement.
void SpectrumPanel::fillTable() {
  m_table->setRowCount(0);
  m_rows.clear();
  const auto& s = m_result.spectrum;
  if (s.code != analysis::SpectrumError::none || chosen() < 0) return;
  m_rows = study::spectrum_rows(s, m_result.merits, m_choices[chosen()].line, m_from, m_to);
  m_table->setRowCount(static_cast<int>(m_rows.size()));
  for (int i = 0; i < static_cast<int>(m_rows.size()); ++i) {
    const QString value = QString::fromStdString(m_rows[i].value);
    m_table->setItem(i, 0, new QTableWidgetItem(QString::fromStdString(m_rows[i].what)));
    auto* cell = new QTableWidgetItem(value);
    cell->setToolTip(value);
    m_table->setItem(i, 1, cell);
  }
  m_table->resizeColumnToContents(0);
  // Its rows scroll where the panel area is short; each is as tall as its text.
  m_table->resizeRowsToContents();
}

// Finds the row whose first column is exactly the heading, and gives an empty string when there is
// none, as after a failed analysis.
QString SpectrumPanel::value(const QString& heading) const {
  for (int i = 0; i < m_table->rowCount(); ++i) {
    if (m_table->item(i, 0)->text() == heading) return m_table->item(i, 1)->text();
  }
  return {};
}

// Takes the order nearest the pointer: 6.7 on the axis rounds to 7, which is 350 Hz for a
// fundamental of 50 Hz. Order 0 is allowed, and positions outside the analysed orders clear the
// text.
void SpectrumPanel::readout(QMouseEvent* event) {
  const auto& s = m_result.spectrum;
  if (s.code != analysis::SpectrumError::none || s.f1 == 0) return m_pointer->clear();
  const long k = std::lround(m_chart->xAxis->pixelToCoord(event->position().x()));
  if (k < 0 || k > static_cast<long>(s.orders())) return m_pointer->clear();
  const QString unit = chosen() >= 0 ? m_choices[chosen()].unit : QString();
  const double a = noise_to_zero(s.amplitude(static_cast<std::size_t>(k)), s.peak);
  m_pointer->setText(QString("order %1, %2 Hz: %3")
                         .arg(k)
                         .arg(QString::number(static_cast<double>(k) * std::fabs(s.f1), 'g', 8))
                         .arg(engineering(a, unit)));
}

// Returns false with a reason when the last analysis failed; error may be null. The file gets the
// description's lines, the table's rows and then the spectrum.
bool SpectrumPanel::saveCsv(const QString& path, QString* error) const {
  const auto& spectrum = m_result.spectrum;
  if (spectrum.code != analysis::SpectrumError::none) {
    if (error) *error = "there is no spectrum: " + QString::fromStdString(spectrum.error);
    return false;
  }
  std::vector<std::string> about;
  for (const QString& line : describeAnalysis().split('\n')) about.push_back(line.toStdString());
  const std::string unit = chosen() >= 0 ? m_choices[chosen()].line.unit : std::string();
  const std::string out = study::spectrum_csv(about, m_rows, spectrum, unit);
  const QByteArray bytes = QByteArray::fromStdString(out);
  return save_bytes(path, bytes, error);
}

// The order of the lines matters: saveChart() takes the first two as its title, while saveCsv()
// writes them all. The span is the one present() stored, that of the analysed samples.
QString SpectrumPanel::describeAnalysis() const {
  const auto& s = m_result.spectrum;
  const QString line = chosen() >= 0 ? m_choices[chosen()].name : QString();
  const QString method = study::method_words(s.method).words;
  return QString(
             "Spectrum of %1\n%2\nAnalysed %3 \u2013 %4 ms: %5, %6, "
             "%7\nFundamental %8 Hz")
      .arg(line, QString::fromStdString(sim::describe(m_canvas->simulation())),
           QString::number(to_ms(m_from), 'g', 8), QString::number(to_ms(m_to), 'g', 8))
      .arg(counted(static_cast<unsigned long long>(std::max(0L, s.periods)), "whole period"),
           counted(s.samples, "sample"))
      .arg(method, QString::number(std::fabs(s.f1), 'g', 10));
}

// Refuses, as saveCsv() does, when there is no spectrum; otherwise the live chart itself is handed
// over to be saved.
bool SpectrumPanel::saveChart(const QString& path, QString* error) {
  if (m_result.spectrum.code != analysis::SpectrumError::none) {
    if (error) *error = "there is no spectrum: " + QString::fromStdString(m_result.spectrum.error);
    return false;
  }
  // Titled with what the spectrum is of and what that was computed from;
  // the bar labels are placed by their pixels, so again at each size.
  const QStringList about = describeAnalysis().split('\n');
  return save_titled_chart(*m_chart, {about.value(0), about.value(1)},
                           QFont(font().family(), 9, QFont::Bold), path, error, [this] {
                             // Laying out first gives the axes their pixels at the new size.
                             // draw() then sets the ranges anew, so the picture has the standard
                             // range and not one the user zoomed to.
                             m_chart->replot();
                             draw();
                           });
}

}  // namespace panels
