/*
 * Shows the harmonic content of one waveform over the time window on the canvas, as a bar chart, a
 * table of figures and a pointer readout. A change of view, figure, line or order count leads to
 * recompute(), which takes the visible samples and analyses them at once when they are few, or in
 * a cancellable job after a short rest when they are many. Both ways end in present(), which
 * stores the result that the drawing, table, readout and CSV export then read. The combo box and
 * the list of choices share one index, so they are rebuilt together, before any recompute.
 */
#include "plot/spectrum_panel.h"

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

#include "analysis/statistics.h"
#include "plot/dialogs.h"
#include "plot/format.h"
#include "plot/icons.h"
#include "plot/job.h"
#include "plot/navigation_toolbar.h"
#include "plot/plot_canvas.h"
#include "plot/plot_export.h"
#include "plot/table_copy.h"

namespace plot {
namespace {

// Why a figure of merit is undefined: its denominator is 0, or the sums
// behind it overflowed (values near the largest double).
QString percent(const std::optional<double>& v, double v1) {
  // Tested before v, so that a non-finite denominator is named as the cause even when v is empty
  // as well.
  if (!std::isfinite(v1)) return "undefined (V\u2081 is not a finite number)";
  if (!v) return "undefined (V\u2081 = 0)";
  // Below this it is the rounding of the transform, not distortion.
  return QString::number(*v < 1e-9 ? 0.0 : *v * 100, 'g', 5) + " %";
}

QString ratio(const std::optional<double>& v, double dc) {
  if (!std::isfinite(dc)) return "undefined (V_dc is not a finite number)";
  return v ? QString::number(*v, 'g', 6) : QString("undefined (V_dc = 0)");
}

}  // namespace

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
  m_series->setToolTip("The line to analyse; the inverter's output is gate S1/S2 minus gate "
                       "S3/S4, in per unit of the DC link");
  bar->addWidget(m_series);
  bar->addWidget(new QLabel("  THD up to ", this));
  m_h = new QComboBox(this);
  m_h->setObjectName("spectrum_orders");
  // The item data is the number handed to setOrders(); 0 stands for all orders.
  m_h->addItem("H = 40", 40);
  m_h->addItem("H = 50", 50);
  m_h->addItem("all orders", 0);
  bar->addWidget(m_h);
  m_log_action = bar->addAction("Log");
  m_log_action->setCheckable(true);
  m_log_action->setShortcut(QKeySequence(Qt::Key_L));
  m_log_action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  m_log_action->setToolTip("Logarithmic amplitude (L)");
  // The shortcut works only within widgets that hold the action and their children; adding it to
  // the canvas as well lets L work while the figure has the focus.
  canvas->addAction(m_log_action);
  QAction* csv = bar->addAction(icon(Icon::csv), "Spectrum CSV");
  csv->setToolTip("Save the spectrum as CSV: frequency, order, amplitude, phase");
  QAction* png = bar->addAction(icon(Icon::save), "Save chart");
  png->setToolTip("Save the spectrum chart as PNG or PDF");
  bar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  // The bar's widgets take the focus by Tab alone, so a click on one does not pull the keyboard
  // away from where it was.
  for (QAction* a : bar->actions()) {
    if (auto* w = bar->widgetForAction(a)) w->setFocusPolicy(Qt::TabFocus);
  }
  rows->addWidget(bar);

  m_message = new QLabel(this);
  m_message->setObjectName("spectrum_message");
  m_message->setWordWrap(true);
  m_message->setStyleSheet("color: #8a5a00;");
  m_message->hide();
  rows->addWidget(m_message);

  auto* body = new QHBoxLayout;
  body->setSpacing(6);
  m_chart = new QCustomPlot(this);
  m_chart->setObjectName("spectrum_chart");
  // Tick labels with the decimal point every other number here has.
  m_chart->setLocale(QLocale::c());
  m_chart->setMinimumSize(320, 160);
  m_chart->setInteractions(QCP::iRangeDrag | QCP::iRangeZoom);
  // Only the frequency axis can be dragged and zoomed; draw() fits the amplitude axis to the bars.
  m_chart->axisRect()->setRangeDrag(Qt::Horizontal);
  m_chart->axisRect()->setRangeZoom(Qt::Horizontal);
  m_chart->xAxis->setLabel("Frequency in Hz");
  m_chart->setMouseTracking(true);
  for (QCPAxis* a : {m_chart->xAxis, m_chart->yAxis}) {
    // Width 0 makes a cosmetic pen, one pixel wide at any scale.
    a->grid()->setPen(QPen(QColor("#666666"), 0, Qt::DotLine));
  }
  body->addWidget(m_chart, 1);
  m_table = new QTableWidget(0, 2, this);
  m_table->setObjectName("spectrum_table");
  m_table->setHorizontalHeaderLabels({"Quantity", "Value"});
  m_table->verticalHeader()->hide();
  m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  m_table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
  m_table->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
  m_table->setMinimumWidth(300);
  m_table->setMinimumHeight(120);
  m_table->setWordWrap(true);
  m_table->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  make_copyable(*m_table);
  body->addWidget(m_table);
  rows->addLayout(body);
  m_pointer = new QLabel(this);
  m_pointer->setObjectName("spectrum_readout");
  rows->addWidget(m_pointer);
  hide();

  m_debounce = new QTimer(this);
  m_debounce->setSingleShot(true);
  m_debounce->setInterval(150);
  connect(m_debounce, &QTimer::timeout, this, [this] {
    // The pending start is taken out before it is called: it runs once at most, and the callable
    // stays alive even if m_start is assigned again meanwhile.
    if (m_start) std::exchange(m_start, nullptr)();
  });
  makeChoices();
  connect(toolbar->spectrumAction(), &QAction::toggled, this, &SpectrumPanel::setActive);
  connect(canvas, &PlotCanvas::viewChanged, this, &SpectrumPanel::recompute);
  connect(canvas, &PlotCanvas::figureChanged, this, [this] {
    // The choices come first, since recompute() looks up the chosen index in them and the old list
    // belongs to the figure before.
    makeChoices();
    recompute();
  });
  connect(m_series, &QComboBox::currentIndexChanged, this, &SpectrumPanel::recompute);
  connect(m_h, &QComboBox::currentIndexChanged, this,
          [this] { setOrders(m_h->currentData().toULongLong()); });
  connect(m_log_action, &QAction::toggled, this, &SpectrumPanel::setLogarithmic);
  connect(m_chart, &QCustomPlot::mouseMove, this, &SpectrumPanel::readout);
  // Asks where, saves, and says how it went.
  auto saveAs = [this](const QString& title, const QString& name, const QString& filter,
                       const QString& what,
                       const std::function<bool(const QString&, QString*)>& save) {
    ask_save_path(this, title, name, filter, [this, what, save](const QString& path, const QString&) {
      QString error;
      if (save(path, &error)) {
        emit status("Saved the " + what + ": " + path, false);
      } else {
        const QString text = "Could not save the " + what + " to " + path + ": " + error;
        emit status(text, true);
        show_warning(this, "Save", text);
      }
    });
  };
  // saveAs is captured by copy because it is a local of this constructor, while the connection
  // lives on after it.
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

void SpectrumPanel::setActive(bool on) {
  if (m_active == on) return;
  // Set before recompute(), which returns at once while the panel is inactive; switching on
  // therefore analyses the present view, whatever changed while it was off.
  m_active = on;
  setVisible(on);
  recompute();
  emit activeChanged(on);
}

void SpectrumPanel::choose(int index) { m_series->setCurrentIndex(index); }
int SpectrumPanel::chosen() const { return m_series->currentIndex(); }

// Setting the combo box comes back here through its signal; by then the index already matches,
// which ends the recursion. A count that the box does not list is still used, and the box keeps
// its entry.
void SpectrumPanel::setOrders(std::size_t h) {
  m_orders = h;
  const int i = m_h->findData(static_cast<qulonglong>(h));
  if (i >= 0 && i != m_h->currentIndex()) m_h->setCurrentIndex(i);
  recompute();
}

// The scale changes only the drawing, so the stored result is drawn again without a new analysis.
// When the call did not come from the action, setChecked() re-enters here once through toggled and
// stops there, the check mark being right by then.
void SpectrumPanel::setLogarithmic(bool on) {
  m_logarithmic = on;
  if (m_log_action->isChecked() != on) m_log_action->setChecked(on);
  draw();
}

void SpectrumPanel::makeChoices() {
  // Read before the box is cleared, so that the same line can be found by name in the new figure.
  const QString was = m_series->currentText();
  m_choices.clear();
  const sim::SimState& state = m_canvas->simulation();
  const FigureLayout& layout = m_canvas->figureLayout();
  // The inverter's output in per unit of the DC link comes first: it is
  // what one asks about, though the figure draws only its gates.
  if (state.s == sim::sine_pwm_inverter) {
    // This choice has no line in the layout: its samples are computed from the gates in
    // recompute(). The empty unit is what draw() turns into "per unit" on the axis.
    m_choices.push_back({"OUTPUT VOLTAGE (per unit)", "", Role::output_ac, 0});
  }
  for (const auto& panel : layout.panels) {
    for (const auto& line : panel.lines) {
      if (!analysable(line.role)) continue;
      m_choices.push_back({QString::fromStdString(line.name),
                           QString::fromStdString(panel.y_unit), line.role, line.slot});
    }
  }
  // Clearing and filling the box would otherwise emit index changes and start an analysis on a
  // half-built list. The final selection is silent too, so the caller has to recompute.
  const QSignalBlocker quiet(m_series);
  m_series->clear();
  int pick = -1;
  for (std::size_t i = 0; i < m_choices.size(); ++i) {
    m_series->addItem(m_choices[i].name);
    // With duplicate names the last match wins, as the loop runs on.
    if (m_choices[i].name == was) pick = static_cast<int>(i);
  }
  // The line chosen before stays chosen; else the converter's output.
  for (std::size_t i = 0; pick < 0 && i < m_choices.size(); ++i) {
    if (is_output(m_choices[i].role)) pick = static_cast<int>(i);
  }
  // Still -1 when neither the old name nor an output was found; recompute() then reports that
  // there is nothing to analyse.
  m_series->setCurrentIndex(pick);
}

void SpectrumPanel::recompute() {
  if (!m_active) return;
  // A newer request supersedes a job under way: it ends on its own and goes.
  if (m_job) {
    m_job->cancel();
    connect(m_job, &Job::finished, m_job, &QObject::deleteLater);
    // With m_job cleared, the old job's finished handler sees that it is no longer the current one
    // and drops its result.
    m_job = nullptr;
  }
  // A request still waiting for its delay is dropped as well, not only one that is running.
  m_debounce->stop();
  m_start = nullptr;
  const int index = chosen();
  if (index < 0 || index >= static_cast<int>(m_choices.size())) {
    // The lack of a choice is presented as a failed result, so the message, chart and table are
    // updated along the same path as for any other error.
    analysis::SpectrumResult none;
    none.spectrum.code = analysis::SpectrumError::no_samples;
    none.spectrum.error = "this figure has no voltage to analyse";
    present(none, 0, 0);
    return;
  }
  const VisibleSamples v = m_canvas->visibleSamples();
  const Choice choice = m_choices[index];
  // The analysis works from this copy, so another figure put into the canvas meanwhile cannot
  // change what it reads.
  const sim::SimState state = m_canvas->simulation();  // shares the waveforms
  const std::size_t orders = m_orders;
  const auto& t = *state.time;
  // A window without samples may have its first index at the end of the grid, where there is no
  // instant to read.
  const double start = v.first < t.size() ? t[v.first] : 0;
  // Shared between the work and the handler that presents it, so it outlives this call and stays
  // valid for a superseded job that is still finishing.
  auto result = std::make_shared<analysis::SpectrumResult>();
  // Captures copies only and touches no widget or member, so it can run after this call has
  // returned and alongside a newer request.
  auto work = [result, choice, state, v, orders, start](const base::Control& control) {
    analysis::SpectrumRequest request;
    request.step = state.step;
    request.f1 = state.f1;
    request.start = start;
    request.thd_orders = orders;
    if (choice.inverter()) {
      // request.values is only a view of the samples; the owner keeps the waveform behind it
      // alive. This one is computed for the window alone, so it is passed whole.
      auto out = std::make_shared<const sim::Waveform>(
          sim::inverter_output(state, v.first, v.last, control));
      request.values = *out;
      request.owner = out;
    } else {
      const sim::Series& series = state.amplitude(choice.slot);
      // A stored series spans the whole time grid, so it is cut to the window: with first = 500
      // and 2000 samples, the view covers indices 500 to 2499.
      request.values = std::span<const double>(*series).subspan(v.first, v.count());
      request.owner = series;
    }
    *result = analysis::analyse(request);
  };
  // Few samples are analysed on the spot, so the result is on show when this call returns, with no
  // delay and no waiting message.
  if (v.count() <= job_above) {
    work({});
    present(*result, start, v.to);
    return;
  }
  // While the view moves (a drag, wheel steps) only the last view is worked
  // out: the job starts once the view has rested a moment.
  m_start = [this, work, result, v, start] {
    m_job = new Job("Working out the spectrum", work, this);
    // The job's pointer is captured by value, since m_job may point to a newer job or be null when
    // this one finishes.
    connect(m_job, &Job::finished, this, [this, job = m_job, result, v, start] {
      job->deleteLater();
      if (job != m_job) return;
      m_job = nullptr;
      if (job->error()) {
        analysis::SpectrumResult failed;
        failed.spectrum.code = analysis::SpectrumError::no_samples;
        // Rethrown only to get at the message; the failure is then presented as a result without a
        // spectrum.
        try {
          std::rethrow_exception(job->error());
        } catch (const std::exception& e) {
          failed.spectrum.error = e.what();
        } catch (...) {
          failed.spectrum.error = "the analysis failed";
        }
        present(failed, start, v.to);
        return;
      }
      present(*result, start, v.to);
    });
    m_job->start();
  };
  m_message->setText(QString("Working out the spectrum of %1 samples\u2026 the one below is "
                             "still that of the last view.")
                         .arg(grouped(v.count())));
  m_message->show();
  m_debounce->start();
}

void SpectrumPanel::present(const analysis::SpectrumResult& result, double from, double to) {
  m_result = result;
  m_from = from;
  m_to = to;
  const auto& s = m_result.spectrum;
  if (s.code == analysis::SpectrumError::none) {
    // The end is worked out from the samples actually used, which may stop short of the window's
    // end. With a start of 0.01 s, 2000 samples and a step of 0.00001 s it is 0.03 s, and the
    // table reads 10 to 30 ms.
    m_to = m_from + static_cast<double>(s.samples) * m_canvas->simulation().step;
  }
  draw();
  fillTable();
}

void SpectrumPanel::draw() {
  // Each drawing starts from an empty chart; on an error it stays empty and only the message
  // explains why.
  m_chart->clearPlottables();
  m_chart->clearItems();
  const auto& s = m_result.spectrum;
  if (s.code != analysis::SpectrumError::none) {
    const double period = m_canvas->period();
    QString text = "No spectrum: " + QString::fromStdString(s.error) + ".";
    // The hint needs a known period; the canvas gives 0 when the waveforms have none.
    if (s.code == analysis::SpectrumError::less_than_a_period && period > 0) {
      text += QString(" Zoom out until at least one period (%1 ms) is on show.")
                  .arg(QString::number(to_ms(period), 'g', 6));
    }
    m_message->setText(text);
    m_message->show();
    m_chart->replot();
    return;
  }
  m_message->setVisible(s.windowed);
  if (s.windowed) {
    m_message->setText("No whole number of samples in the periods on show: a flat-top window "
                       "is applied, and amplitudes are read at the nearest bins.");
  }
  const Choice& c = m_choices[chosen()];
  auto* bars = new QCPBars(m_chart->xAxis, m_chart->yAxis);
  bars->setWidthType(QCPBars::wtPlotCoords);
  // Half the distance between orders, in hertz: at 50 Hz the bars are 25 Hz wide with gaps as wide
  // between them. The absolute value allows for a negative f1.
  bars->setWidth(std::fabs(s.f1) * 0.5);
  bars->setPen(QPen(QColor("#1f77b4")));
  bars->setBrush(QColor("#1f77b4"));
  QVector<double> keys, values;
  double largest = 0;
  // Starts at order 1: the mean is left to the table, so a large DC part does not flatten the
  // harmonics.
  for (std::size_t k = 1; k <= s.orders(); ++k) {
    keys << static_cast<double>(k) * std::fabs(s.f1);
    values << s.amplitude(k);
    largest = std::max(largest, s.amplitude(k));
  }
  bars->setData(keys, values, true);
  const QString unit = c.unit.isEmpty() ? "per unit" : c.unit;
  m_chart->yAxis->setLabel(QString("Amplitude (peak, %1)").arg(unit));
  // A logarithmic axis cannot reach 0, so the bars stand on a floor five decades below the
  // largest. For a largest amplitude of 200 the floor is 0.002 and the axis runs up to 600.
  const double floor = largest > 0 ? largest * 1e-5 : 1e-6;
  if (m_logarithmic) {
    m_chart->yAxis->setScaleType(QCPAxis::stLogarithmic);
    m_chart->yAxis->setTicker(QSharedPointer<QCPAxisTickerLog>::create());
    bars->setBaseValue(floor);
    m_chart->yAxis->setRange(floor, largest * 3);
  } else {
    m_chart->yAxis->setScaleType(QCPAxis::stLinear);
    m_chart->yAxis->setTicker(QSharedPointer<QCPAxisTicker>::create());
    bars->setBaseValue(0);
    // Leaves 15 % above the tallest bar for its label; with all amplitudes 0 the range becomes 0
    // to 1 instead of empty.
    m_chart->yAxis->setRange(0, largest * 1.15 + (largest == 0 ? 1 : 0));
  }
  // At most 60 orders are shown at first, and dragging or zooming reaches the others. With f1 = 50
  // Hz and 200 orders the axis runs from -40 to 3050 Hz.
  const double shown_orders = std::min<double>(static_cast<double>(s.orders()), 60);
  m_chart->xAxis->setRange(-0.8 * std::fabs(s.f1), (shown_orders + 1) * std::fabs(s.f1));

  // Labels on the fundamental and the largest harmonics, one to a cluster
  // (sidebands a few orders apart would print over each other).
  std::vector<std::size_t> marked{1};
  // Holds the orders from 2 up; the test keeps the unsigned subtraction from wrapping when there
  // are no orders.
  std::vector<std::size_t> order(s.orders() > 1 ? s.orders() - 1 : 0);
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i + 2;
  // Stable, so of two equally large harmonics the lower order is considered first.
  std::stable_sort(order.begin(), order.end(),
                   [&](auto a, auto b) { return s.amplitude(a) > s.amplitude(b); });
  // The spacing grows with the range but is never under 6 orders: 60 shown orders give 7, while 40
  // would give 5 and are raised to 6.
  const std::size_t apart = std::max<std::size_t>(6, static_cast<std::size_t>(shown_orders / 8));
  for (std::size_t k : order) {
    // Four labels at most, the fundamental's included. As the orders come by falling amplitude,
    // the first at or below a thousandth of the largest ends the search.
    if (marked.size() == 4 || s.amplitude(k) <= largest * 1e-3) break;
    const bool crowded = std::any_of(marked.begin(), marked.end(), [&](std::size_t j) {
      // The smaller is taken from the larger because both are unsigned. With a spacing of 7 and
      // order 39 marked, order 41 is passed over and order 79 can still be marked.
      return (k > j ? k - j : j - k) < apart;
    });
    if (!crowded) marked.push_back(k);
  }
  for (std::size_t k : marked) {
    auto* label = new QCPItemText(m_chart);
    // Raised to the floor at least, since an amplitude of 0 has no place on the logarithmic axis.
    label->position->setCoords(static_cast<double>(k) * std::fabs(s.f1),
                               std::max(s.amplitude(k), floor));
    // The fundamental stands next to the left edge, so its label runs to the right instead of
    // being centred.
    label->setPositionAlignment((k == 1 ? Qt::AlignLeft : Qt::AlignHCenter) | Qt::AlignBottom);
    label->setFont(QFont(font().family(), 8));
    label->setText(QString("h%1\n%2").arg(k).arg(engineering(s.amplitude(k), c.unit)));
    label->setClipToAxisRect(true);
  }
  m_chart->replot();
}

void SpectrumPanel::fillTable() {
  // Emptied first, so that after an error no figures of an earlier view remain and value() finds
  // nothing.
  m_table->setRowCount(0);
  const auto& s = m_result.spectrum;
  if (s.code != analysis::SpectrumError::none || chosen() < 0) return;
  const Choice& c = m_choices[chosen()];
  QList<QPair<QString, QString>> rows;
  auto v = [&](double x) { return engineering(x, c.unit); };
  rows << qMakePair(QString("Analysed"),
                    QString("%1 \u2013 %2 ms,\n%3 whole period%4, %5 samples%6")
                        .arg(QString::number(to_ms(m_from), 'g', 6),
                             QString::number(to_ms(m_to), 'g', 6))
                        .arg(s.periods)
                        .arg(s.periods == 1 ? "" : "s")
                        .arg(grouped(s.samples))
                        .arg(s.windowed ? ", flat-top window" : ""));
  // A mean that is rounding noise against the waveform's size reads as 0.
  rows << qMakePair(QString("DC (mean)"), v(std::fabs(s.dc) < 1e-12 * s.rms ? 0.0 : s.dc));
  rows << qMakePair(QString("Fundamental frequency"),
                    QString::number(std::fabs(s.f1), 'g', 10) + " Hz");
  rows << qMakePair(QString("Fundamental peak"), v(s.amplitude(1)));
  // The RMS of a sine is its peak over the square root of 2: a peak of 325 V reads about 229.8 V.
  rows << qMakePair(QString("Fundamental RMS"), v(s.amplitude(1) / std::numbers::sqrt2));
  rows << qMakePair(QString("Fundamental phase"),
                    QString::number(s.h[1].phase * 180 / std::numbers::pi, 'f', 2) + "\u00b0");
  rows << qMakePair(QString("Total RMS"), v(s.rms));
  const analysis::Merits& merit = m_result.merits;
  rows << qMakePair(QString("THD"),
                    percent(merit.thd, s.amplitude(1)) +
                        QString(" (h = 2 \u2026 %1)").arg(merit.up_to));
  if (c.inverter()) {
    rows << qMakePair(QString("Weighted THD"), percent(merit.weighted_thd, s.amplitude(1)));
  }
  if (c.rectified()) {
    rows << qMakePair(QString("Form factor"), ratio(merit.form_factor, s.dc));
    rows << qMakePair(QString("Ripple factor"), ratio(merit.ripple_factor, s.dc));
  }
  // The rows must exist before the items are set; the table then owns the items.
  m_table->setRowCount(static_cast<int>(rows.size()));
  for (int i = 0; i < rows.size(); ++i) {
    m_table->setItem(i, 0, new QTableWidgetItem(rows[i].first));
    m_table->setItem(i, 1, new QTableWidgetItem(rows[i].second));
  }
  m_table->resizeColumnToContents(0);
  // Its rows scroll where the panel area is short.
}

// The heading must match a row's first cell exactly; the text comes back as displayed, unit
// included, or empty when there is no such row.
QString SpectrumPanel::value(const QString& heading) const {
  for (int i = 0; i < m_table->rowCount(); ++i) {
    if (m_table->item(i, 0)->text() == heading) return m_table->item(i, 1)->text();
  }
  return {};
}

void SpectrumPanel::readout(QMouseEvent* event) {
  const auto& s = m_result.spectrum;
  if (s.code != analysis::SpectrumError::none || s.f1 == 0) return m_pointer->clear();
  const double f = m_chart->xAxis->pixelToCoord(event->position().x());
  // Snaps to the nearest order: with f1 = 50 Hz, a pointer at 172 Hz gives 3.44, hence order 3 at
  // 150 Hz. Order 0 is the DC part.
  const long k = std::lround(f / std::fabs(s.f1));
  if (k < 0 || k > static_cast<long>(s.orders())) return m_pointer->clear();
  const QString unit = chosen() >= 0 ? m_choices[chosen()].unit : QString();
  m_pointer->setText(QString("f = %1 Hz: order %2, %3")
                         .arg(QString::number(static_cast<double>(k) * std::fabs(s.f1), 'g', 8))
                         .arg(k)
                         .arg(engineering(s.amplitude(static_cast<std::size_t>(k)), unit)));
}

// Writes the result last presented, which is still that of the earlier view while a new one is
// being worked out.
bool SpectrumPanel::saveCsv(const QString& path, QString* error) const {
  const auto& spectrum = m_result.spectrum;
  if (spectrum.code != analysis::SpectrumError::none) {
    if (error) *error = "there is no spectrum: " + QString::fromStdString(spectrum.error);
    return false;
  }
  QString out = "Frequency in Hz,Order,Amplitude,Phase in degrees\n";
  for (std::size_t k = 0; k <= spectrum.orders(); ++k) {
    // 17 significant digits let a double be read back exactly, and arg() without %L writes a
    // decimal point in any locale, so no decimal comma can split a column.
    out += QString("%1,%2,%3,%4\n")
               .arg(static_cast<double>(k) * std::fabs(spectrum.f1), 0, 'g', 17)
               .arg(k)
               .arg(spectrum.h[k].amplitude, 0, 'g', 17)
               .arg(spectrum.h[k].phase * 180 / std::numbers::pi, 0, 'g', 17);
  }
  const QByteArray bytes = out.toUtf8();
  return save_file(
      path,
      [&bytes](QIODevice& device, QString* why) {
        return write_all(device, bytes.constData(), bytes.size(), why);
      },
      error);
}

bool SpectrumPanel::saveChart(const QString& path, QString* error) {
  // Both formats take the chart's current size: the PNG is given it, and the PDF falls back on it
  // because its default size is invalid. Any suffix but .pdf gives a PNG.
  return path.endsWith(".pdf", Qt::CaseInsensitive) ? save_pdf(*m_chart, path, error)
                                                    : save_png(*m_chart, path, m_chart->size(), error);
}

}  // namespace plot
