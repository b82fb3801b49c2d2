#include "plot/spectrum_panel.h"

#include <qcustomplot.h>

#include <QAction>
#include <QComboBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QSaveFile>
#include <QTableWidget>
#include <QToolBar>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <numbers>

#include "analysis/statistics.h"
#include "plot/format.h"
#include "plot/navigation_toolbar.h"
#include "plot/plot_canvas.h"
#include "plot/plot_export.h"

namespace plot {
namespace {

QString percent(const std::optional<double>& v) {
  if (!v) return "undefined (V\u2081 = 0)";
  // Below this it is the rounding of the transform, not distortion.
  return QString::number(*v < 1e-9 ? 0.0 : *v * 100, 'g', 5) + " %";
}

QString ratio(const std::optional<double>& v) {
  return v ? QString::number(*v, 'g', 6) : QString("undefined (V_dc = 0)");
}

}  // namespace

SpectrumPanel::SpectrumPanel(PlotCanvas* canvas, NavigationToolbar* toolbar,
                             const sim::SimState& state, QWidget* parent)
    : QWidget(parent), m_canvas(canvas), m_state(state) {
  setObjectName("spectrum_panel");

  // What can be analysed: the figure's voltages, and for the inverter its
  // output in per unit of the DC link.
  const FigureLayout& layout = canvas->figureLayout();
  for (int p = 0; p < canvas->panelCount(); ++p) {
    const PanelSpec& panel = layout.panels[p];
    for (std::size_t i = 0; i < panel.lines.size(); ++i) {
      if (!panel.lines[i].spectrum) continue;
      const WaveformGraph* g = canvas->graphs(p)[i];
      Choice c;
      c.name = g->name();
      c.unit = QString::fromStdString(panel.y_unit);
      c.rectified = c.name == "LOAD VOLTAGE" &&
                    (state.s == sim::half_wave || state.s == sim::full_wave ||
                     state.s == sim::dc_chopper);
      c.samples = [g](std::size_t first, std::size_t last) {
        return std::vector<double>(g->values().begin() + static_cast<std::ptrdiff_t>(first),
                                   g->values().begin() + static_cast<std::ptrdiff_t>(last));
      };
      m_choices.push_back(std::move(c));
    }
  }
  if (state.s == sim::sine_pwm_inverter) {
    Choice c;
    c.name = "OUTPUT VOLTAGE (per unit)";
    c.inverter = true;
    const sim::Series on = state.amplitude(4), off = state.amplitude(5);
    c.samples = [on, off](std::size_t first, std::size_t last) {
      std::vector<double> out(last - first);
      for (std::size_t i = first; i < last; ++i) out[i - first] = (*on)[i] - (*off)[i];
      return out;
    };
    m_choices.insert(m_choices.begin(), std::move(c));
  }

  auto* rows = new QVBoxLayout(this);
  rows->setContentsMargins(0, 4, 0, 0);
  rows->setSpacing(2);
  auto* bar = new QToolBar(this);
  bar->setIconSize(QSize(16, 16));
  bar->addWidget(new QLabel(" Spectrum of ", this));
  m_series = new QComboBox(this);
  m_series->setObjectName("spectrum_series");
  for (const auto& c : m_choices) m_series->addItem(c.name);
  m_series->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  // The output of the converter is what one asks about first.
  for (std::size_t i = 0; i < m_choices.size(); ++i) {
    if (m_choices[i].inverter || m_choices[i].name == "LOAD VOLTAGE") {
      m_series->setCurrentIndex(static_cast<int>(i));
      break;
    }
  }
  m_series->setToolTip("The line to analyse; the inverter's output is gate S1/S2 minus gate "
                       "S3/S4, in per unit of the DC link");
  bar->addWidget(m_series);
  bar->addWidget(new QLabel("  THD up to ", this));
  m_h = new QComboBox(this);
  m_h->setObjectName("spectrum_orders");
  m_h->addItem("H = 40", 40);
  m_h->addItem("H = 50", 50);
  m_h->addItem("all orders", 0);
  bar->addWidget(m_h);
  m_log_action = bar->addAction("Log");
  m_log_action->setCheckable(true);
  m_log_action->setShortcut(QKeySequence(Qt::Key_L));
  m_log_action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  m_log_action->setToolTip("Logarithmic amplitude (L)");
  canvas->addAction(m_log_action);
  QAction* csv = bar->addAction(style()->standardIcon(QStyle::SP_FileIcon), "Spectrum CSV");
  csv->setToolTip("Save the spectrum as CSV: frequency, order, amplitude, phase");
  QAction* png = bar->addAction(style()->standardIcon(QStyle::SP_DialogSaveButton), "Save chart");
  png->setToolTip("Save the spectrum chart as PNG or PDF");
  bar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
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
  m_chart->setMinimumSize(380, 240);
  m_chart->setInteractions(QCP::iRangeDrag | QCP::iRangeZoom);
  m_chart->axisRect()->setRangeDrag(Qt::Horizontal);
  m_chart->axisRect()->setRangeZoom(Qt::Horizontal);
  m_chart->xAxis->setLabel("Frequency in Hz");
  m_chart->setMouseTracking(true);
  for (QCPAxis* a : {m_chart->xAxis, m_chart->yAxis}) {
    a->grid()->setPen(QPen(QColor("#666666"), 0, Qt::DotLine));
  }
  body->addWidget(m_chart, 1);
  m_table = new QTableWidget(0, 2, this);
  m_table->setObjectName("spectrum_table");
  m_table->setHorizontalHeaderLabels({"Quantity", "Value"});
  m_table->verticalHeader()->hide();
  m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  m_table->setFocusPolicy(Qt::NoFocus);
  m_table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
  m_table->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
  m_table->setMinimumWidth(340);
  m_table->setWordWrap(true);
  m_table->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  body->addWidget(m_table);
  rows->addLayout(body);
  m_pointer = new QLabel(this);
  m_pointer->setObjectName("spectrum_readout");
  rows->addWidget(m_pointer);
  hide();

  connect(toolbar->spectrumAction(), &QAction::toggled, this, &SpectrumPanel::setActive);
  connect(canvas, &PlotCanvas::viewChanged, this, &SpectrumPanel::recompute);
  connect(m_series, &QComboBox::currentIndexChanged, this, &SpectrumPanel::recompute);
  connect(m_h, &QComboBox::currentIndexChanged, this,
          [this] { setOrders(m_h->currentData().toULongLong()); });
  connect(m_log_action, &QAction::toggled, this, &SpectrumPanel::setLogarithmic);
  connect(m_chart, &QCustomPlot::mouseMove, this, &SpectrumPanel::readout);
  // Asks where, saves, and says how it went.
  auto saveAs = [this](const QString& title, const QString& name, const QString& filter,
                       const QString& what,
                       const std::function<bool(const QString&, QString*)>& save) {
    const QString path = QFileDialog::getSaveFileName(this, title, name, filter);
    if (path.isEmpty()) return;
    QString error;
    if (save(path, &error)) {
      emit status("Saved the " + what + ": " + path, false);
    } else {
      emit status("Could not save the " + what + " to " + path + ": " + error, true);
    }
  };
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
  m_active = on;
  setVisible(on);
  recompute();
  emit activeChanged(on);
}

void SpectrumPanel::choose(int index) { m_series->setCurrentIndex(index); }
int SpectrumPanel::chosen() const { return m_series->currentIndex(); }

void SpectrumPanel::setOrders(std::size_t h) {
  m_orders = h;
  const int i = m_h->findData(static_cast<qulonglong>(h));
  if (i >= 0 && i != m_h->currentIndex()) m_h->setCurrentIndex(i);
  recompute();
}

void SpectrumPanel::setLogarithmic(bool on) {
  m_logarithmic = on;
  if (m_log_action->isChecked() != on) m_log_action->setChecked(on);
  draw();
}

void SpectrumPanel::recompute() {
  if (!m_active) return;
  m_spectrum = {};
  m_merits = {};
  const int index = chosen();
  const auto& t = m_canvas->time();
  if (index < 0 || index >= static_cast<int>(m_choices.size())) {
    m_spectrum.error = "this figure has no voltage to analyse";
  } else {
    const View v = m_canvas->view();
    m_from = v.x_lower / 1000;
    m_to = v.x_upper / 1000;
    const std::size_t first = std::lower_bound(t.begin(), t.end(), m_from) - t.begin();
    const std::size_t last = std::upper_bound(t.begin(), t.end(), m_to) - t.begin();
    const std::vector<double> samples =
        first < last ? m_choices[index].samples(first, last) : std::vector<double>{};
    m_spectrum = analysis::harmonics(samples, m_state.step, m_state.f1,
                                     first < t.size() ? t[first] : 0, 0);
    m_merits = analysis::merits(m_spectrum, m_orders);
    if (m_spectrum.error.empty()) {
      m_to = m_from + static_cast<double>(m_spectrum.samples) * m_state.step;
    }
  }
  draw();
  fillTable();
}

void SpectrumPanel::draw() {
  m_chart->clearPlottables();
  m_chart->clearItems();
  const auto& s = m_spectrum;
  if (!s.error.empty()) {
    const double period = m_state.f1 != 0 ? 1000 / std::fabs(m_state.f1) : 0;
    QString text = "No spectrum: " + QString::fromStdString(s.error) + ".";
    if (s.error.find("less than one") != std::string::npos && period > 0) {
      text += QString(" Zoom out until at least one period (%1 ms) is on show.")
                  .arg(QString::number(period, 'g', 6));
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
  bars->setWidth(std::fabs(s.f1) * 0.5);
  bars->setPen(QPen(QColor("#1f77b4")));
  bars->setBrush(QColor("#1f77b4"));
  QVector<double> keys, values;
  double largest = 0;
  for (std::size_t k = 1; k <= s.orders(); ++k) {
    keys << static_cast<double>(k) * std::fabs(s.f1);
    values << s.amplitude(k);
    largest = std::max(largest, s.amplitude(k));
  }
  bars->setData(keys, values, true);
  const QString unit = c.unit.isEmpty() ? "per unit" : c.unit;
  m_chart->yAxis->setLabel(QString("Amplitude (peak, %1)").arg(unit));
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
    m_chart->yAxis->setRange(0, largest * 1.15 + (largest == 0 ? 1 : 0));
  }
  const double shown_orders = std::min<double>(static_cast<double>(s.orders()), 60);
  m_chart->xAxis->setRange(-0.8 * std::fabs(s.f1), (shown_orders + 1) * std::fabs(s.f1));

  // Labels on the fundamental and the largest harmonics, one to a cluster
  // (sidebands a few orders apart would print over each other).
  std::vector<std::size_t> marked{1};
  std::vector<std::size_t> order(s.orders() > 1 ? s.orders() - 1 : 0);
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i + 2;
  std::stable_sort(order.begin(), order.end(),
                   [&](auto a, auto b) { return s.amplitude(a) > s.amplitude(b); });
  const std::size_t apart = std::max<std::size_t>(6, static_cast<std::size_t>(shown_orders / 8));
  for (std::size_t k : order) {
    if (marked.size() == 4 || s.amplitude(k) <= largest * 1e-3) break;
    const bool crowded = std::any_of(marked.begin(), marked.end(), [&](std::size_t j) {
      return (k > j ? k - j : j - k) < apart;
    });
    if (!crowded) marked.push_back(k);
  }
  for (std::size_t k : marked) {
    auto* label = new QCPItemText(m_chart);
    label->position->setCoords(static_cast<double>(k) * std::fabs(s.f1),
                               std::max(s.amplitude(k), floor));
    label->setPositionAlignment((k == 1 ? Qt::AlignLeft : Qt::AlignHCenter) | Qt::AlignBottom);
    label->setFont(QFont(font().family(), 8));
    label->setText(QString("h%1\n%2").arg(k).arg(engineering(s.amplitude(k), c.unit)));
    label->setClipToAxisRect(true);
  }
  m_chart->replot();
}

void SpectrumPanel::fillTable() {
  m_table->setRowCount(0);
  const auto& s = m_spectrum;
  if (!s.error.empty() || chosen() < 0) return;
  const Choice& c = m_choices[chosen()];
  QList<QPair<QString, QString>> rows;
  auto v = [&](double x) { return engineering(x, c.unit); };
  rows << qMakePair(QString("Analysed"),
                    QString("%1 \u2013 %2 ms,\n%3 whole period%4, %5 samples%6")
                        .arg(QString::number(m_from * 1000, 'g', 6),
                             QString::number(m_to * 1000, 'g', 6))
                        .arg(s.periods)
                        .arg(s.periods == 1 ? "" : "s")
                        .arg(grouped(s.samples))
                        .arg(s.windowed ? ", flat-top window" : ""));
  // A mean that is rounding noise against the waveform's size reads as 0.
  rows << qMakePair(QString("DC (mean)"), v(std::fabs(s.dc) < 1e-12 * s.rms ? 0.0 : s.dc));
  rows << qMakePair(QString("Fundamental frequency"),
                    QString::number(std::fabs(s.f1), 'g', 10) + " Hz");
  rows << qMakePair(QString("Fundamental peak"), v(s.amplitude(1)));
  rows << qMakePair(QString("Fundamental RMS"), v(s.amplitude(1) / std::numbers::sqrt2));
  rows << qMakePair(QString("Fundamental phase"),
                    QString::number(s.h[1].phase * 180 / std::numbers::pi, 'f', 2) + "\u00b0");
  rows << qMakePair(QString("Total RMS"), v(s.rms));
  rows << qMakePair(QString("THD"), percent(m_merits.thd) +
                                        QString(" (h = 2 \u2026 %1)").arg(m_merits.up_to));
  if (c.inverter) rows << qMakePair(QString("Weighted THD"), percent(m_merits.weighted_thd));
  if (c.rectified) {
    rows << qMakePair(QString("Form factor"), ratio(m_merits.form_factor));
    rows << qMakePair(QString("Ripple factor"), ratio(m_merits.ripple_factor));
  }
  m_table->setRowCount(static_cast<int>(rows.size()));
  for (int i = 0; i < rows.size(); ++i) {
    m_table->setItem(i, 0, new QTableWidgetItem(rows[i].first));
    m_table->setItem(i, 1, new QTableWidgetItem(rows[i].second));
  }
  m_table->resizeColumnToContents(0);
  fit_height(*m_table);
}

QString SpectrumPanel::value(const QString& heading) const {
  for (int i = 0; i < m_table->rowCount(); ++i) {
    if (m_table->item(i, 0)->text() == heading) return m_table->item(i, 1)->text();
  }
  return {};
}

void SpectrumPanel::readout(QMouseEvent* event) {
  const auto& s = m_spectrum;
  if (!s.error.empty() || s.f1 == 0) return m_pointer->clear();
  const double f = m_chart->xAxis->pixelToCoord(event->position().x());
  const long k = std::lround(f / std::fabs(s.f1));
  if (k < 0 || k > static_cast<long>(s.orders())) return m_pointer->clear();
  const QString unit = chosen() >= 0 ? m_choices[chosen()].unit : QString();
  m_pointer->setText(QString("f = %1 Hz: order %2, %3")
                         .arg(QString::number(static_cast<double>(k) * std::fabs(s.f1), 'g', 8))
                         .arg(k)
                         .arg(engineering(s.amplitude(static_cast<std::size_t>(k)), unit)));
}

bool SpectrumPanel::saveCsv(const QString& path, QString* error) const {
  if (!m_spectrum.error.empty()) {
    if (error) *error = "there is no spectrum: " + QString::fromStdString(m_spectrum.error);
    return false;
  }
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) {
    if (error) *error = file.errorString();
    return false;
  }
  QString out = "Frequency in Hz,Order,Amplitude,Phase in degrees\n";
  for (std::size_t k = 0; k <= m_spectrum.orders(); ++k) {
    out += QString("%1,%2,%3,%4\n")
               .arg(static_cast<double>(k) * std::fabs(m_spectrum.f1), 0, 'g', 17)
               .arg(k)
               .arg(m_spectrum.h[k].amplitude, 0, 'g', 17)
               .arg(m_spectrum.h[k].phase * 180 / std::numbers::pi, 0, 'g', 17);
  }
  file.write(out.toUtf8());
  if (!file.commit()) {
    if (error) *error = file.errorString();
    return false;
  }
  return true;
}

bool SpectrumPanel::saveChart(const QString& path, QString* error) {
  return path.endsWith(".pdf", Qt::CaseInsensitive) ? save_pdf(*m_chart, path, error)
                                                    : save_png(*m_chart, path, m_chart->size(), error);
}

}  // namespace plot
