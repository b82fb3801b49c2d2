#include "app/main_window.h"

#include <QApplication>
#include <QButtonGroup>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <algorithm>
#include <iostream>
#include <utility>

#include "plot/figure_layout.h"
#include "plot/format.h"
#include "plot/measurement_panel.h"
#include "plot/navigation_toolbar.h"
#include "plot/plot_canvas.h"
#include "plot/progress.h"
#include "plot/spectrum_panel.h"

namespace app {
namespace {

QFont verdanaBold() { return QFont("Verdana", 10, QFont::Bold); }

// The busy cursor (the window still answers: Cancel, repaints) while work
// runs; the normal cursor comes back however the action ends.
struct WaitCursor {
  WaitCursor() { QApplication::setOverrideCursor(Qt::BusyCursor); }
  ~WaitCursor() { QApplication::restoreOverrideCursor(); }
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;
};

}  // namespace

MainWindow::MainWindow(QWidget* parent) : QWidget(parent) {
  setWindowTitle("Simulation of Power Converters");
  m_grid = new QGridLayout(this);
  // Cells keep 8 px left and right and 4 px above and below their widgets.
  m_grid->setContentsMargins(8, 4, 8, 4);
  m_grid->setHorizontalSpacing(16);
  m_grid->setVerticalSpacing(8);

  auto* a_title = new QLabel("SIMULATION OF POWER CONVERTERS", this);
  a_title->setObjectName("a_title");
  a_title->setFont(QFont("Helvetica", 16, QFont::Bold, true));
  a_title->setStyleSheet("color: blue; background-color: yellow;");
  m_grid->addWidget(a_title, 0, 0, 1, 3, Qt::AlignCenter);

  auto* mighty = new QGroupBox("Simulation Parameters", this);
  mighty->setObjectName("mighty");
  m_grid->addWidget(mighty, 1, 0, Qt::AlignHCenter | Qt::AlignTop);
  auto* contypes = new QGroupBox("Types of Converters (Select One, Simulate and Plot)", this);
  contypes->setObjectName("contypes");
  m_grid->addWidget(contypes, 1, 1, Qt::AlignHCenter | Qt::AlignTop);
  auto* res = new QGroupBox("Plot Area", this);
  res->setObjectName("res");
  // Empty until a plot covers it; it keeps the figure's size so the window
  // does not jump when the first plot arrives. It takes the cells the canvas
  // takes later, so the canvas covers it exactly.
  res->setMinimumSize(plot::figure_width, plot::figure_height);
  res->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  m_grid->addWidget(res, 1, 2, 4, 1);
  // Extra room goes to the figure alone, in both directions, so the form and
  // the buttons stay where they are whatever opens under the figure.
  m_grid->setColumnStretch(2, 1);
  m_grid->setRowStretch(4, 1);

  auto* form = new QGridLayout(mighty);
  m_peamp = addEntry(form, 2, "RMS Value of Sine Wave", "red", "peamp", "230");
  m_freq = addEntry(form, 3, "Supply Frequency in Hz", "red", "freq", "50");
  m_simtime = addEntry(form, 6, "Simulation Time in secs", "red", "simtime", "0.06");

  auto* choices = new QGridLayout(contypes);
  m_selected = new QButtonGroup(this);
  m_selected->setObjectName("selected");
  const char* labels[] = {"Half Wave Controlled Rectifier", "Full Wave Controlled Rectifier",
                          "Sin PWM Single Phase Inverter", "Single Phase Voltage Regulator",
                          "DC Chopper"};
  QRadioButton* radios[5];
  for (int i = 0; i < 5; ++i) {
    auto* rad = new QRadioButton(labels[i], contypes);
    rad->setObjectName(QString("rad%1").arg(i + 1));
    rad->setFont(verdanaBold());
    rad->setStyleSheet("color: blue;");
    m_selected->addButton(rad, i + 1);
    choices->addWidget(rad, i + 1, 0, Qt::AlignLeft);
    radios[i] = rad;
  }
  radios[0]->setChecked(true);

  m_alpha = addEntry(form, 14, "Firing Angle in Degrees", "magenta", "alpha", "45");
  m_sf = addEntry(form, 7, "Switching Frequency in Hz", "magenta", "sf", "1000");
  m_m = addEntry(form, 8, "Modulation Index", "magenta", "m", "0.8");

  auto* btn = new QPushButton("SIMULATE", this);
  btn->setObjectName("btn");
  btn->setFont(verdanaBold());
  m_grid->addWidget(btn, 2, 0, Qt::AlignCenter);
  connect(btn, &QPushButton::clicked, this, &MainWindow::simulate);
  auto* btn1 = new QPushButton("PLOT", this);
  btn1->setObjectName("btn1");
  btn1->setFont(verdanaBold());
  m_grid->addWidget(btn1, 2, 1, Qt::AlignCenter);
  connect(btn1, &QPushButton::clicked, this, &MainWindow::plt1);

  // What the last action did, across the form's columns.
  m_status = new QLabel(this);
  m_status->setObjectName("status");
  m_status->setWordWrap(true);
  m_status->setTextInteractionFlags(Qt::TextSelectableByMouse);
  m_status->setMinimumHeight(m_status->fontMetrics().lineSpacing() * 2);
  m_status->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  m_grid->addWidget(m_status, 3, 0, 1, 2);
  say("Choose a converter, press SIMULATE, then PLOT.", Tone::normal);

  // The caption of the figure follows the form.
  for (QLineEdit* e : {m_peamp, m_freq, m_simtime, m_sf, m_m, m_alpha}) {
    connect(e, &QLineEdit::textChanged, this, &MainWindow::updateCaption);
    connect(e, &QLineEdit::textEdited, this, [this, e] {
      if (e == m_marked) unmark();
    });
  }
  connect(m_selected, &QButtonGroup::idToggled, this, &MainWindow::updateCaption);

  // Tab follows the screen: the entries top to bottom, the choice of
  // converter (arrow keys move within it), then the two buttons.
  QWidget* order[] = {m_peamp, m_freq, m_simtime, m_sf, m_m, m_alpha, radios[0], btn, btn1};
  for (std::size_t i = 0; i + 1 < std::size(order); ++i) setTabOrder(order[i], order[i + 1]);
  for (int i = 1; i < 5; ++i) setTabOrder(radios[i - 1], radios[i]);
  setTabOrder(radios[4], btn);
}

QLineEdit* MainWindow::addEntry(QGridLayout* form, int row, const char* caption, const char* colour,
                                const char* name, const char* initial) {
  auto* label = new QLabel(caption);
  label->setFont(verdanaBold());
  label->setStyleSheet(QString("color: %1;").arg(colour));
  form->addWidget(label, row, 0, Qt::AlignLeft);
  auto* entry = new QLineEdit(initial);
  entry->setObjectName(name);
  // Ten digits wide, plus the frame and text margins.
  entry->setFixedWidth(entry->fontMetrics().horizontalAdvance(QString(10, '0')) + 16);
  label->setBuddy(entry);
  form->addWidget(entry, row, 1);
  return entry;
}

sim::FormTexts MainWindow::formTexts() const {
  return {m_peamp->text().toStdString(),   m_freq->text().toStdString(),
          m_simtime->text().toStdString(), m_sf->text().toStdString(),
          m_m->text().toStdString(),       m_alpha->text().toStdString()};
}

int MainWindow::selected() const { return m_selected->checkedId(); }

bool MainWindow::busy(void (MainWindow::*action)()) {
  if (!m_busy) return false;
  m_pending.push_back(action);
  return true;
}

void MainWindow::say(const QString& text, Tone tone) {
  const char* colour = tone == Tone::error ? "#b00020" : tone == Tone::warning ? "#8a5a00" : "black";
  m_status->setStyleSheet(QString("color: %1;").arg(colour));
  m_status->setText(text);
}

void MainWindow::mark(QLineEdit* entry) {
  unmark();
  m_marked = entry;
  entry->setStyleSheet("border: 2px solid #b00020; background: #fff0f0;");
  entry->setFocus();
  entry->selectAll();
}

void MainWindow::unmark() {
  if (m_marked) m_marked->setStyleSheet(QString());
  m_marked = nullptr;
}

void MainWindow::simulate() {
  if (busy(&MainWindow::simulate)) return;
  m_busy = true;
  const sim::FormTexts form = formTexts();
  const int type = selected();
  sim::SimState next = m_simstate;
  sim::Outcome outcome{sim::Outcome::failed, {}, {}, {}, {}};
  try {
    WaitCursor wait;
    plot::run_with_progress(this, "Simulating\u2026", [&](const std::atomic<bool>& cancel) {
      outcome = sim::simulate(next, type, form, &cancel);
    });
  } catch (const std::exception& e) {
    outcome = {sim::Outcome::failed, std::string("simulate: ") + e.what(), {}, {}, {}};
  }
  m_busy = false;
  switch (outcome.kind) {
    case sim::Outcome::completed: {
      m_simstate = std::move(next);
      unmark();
      QString text = QString::fromStdString(outcome.summary) + ".";
      for (const auto& w : outcome.warnings) {
        QString line = QString::fromStdString(w);
        line[0] = line[0].toUpper();
        text += "\n" + line + ".";
      }
      say(text, outcome.warnings.empty() ? Tone::normal : Tone::warning);
      updateCaption();
      QMessageBox::information(this, "Simulation", "Simulation Completed");
      break;
    }
    case sim::Outcome::cancelled:
      say("SIMULATE cancelled; the last simulation is kept.", Tone::warning);
      break;
    case sim::Outcome::failed:
      std::cerr << outcome.error << std::endl;
      say(QString::fromStdString(outcome.error), Tone::error);
      if (auto* e = findChild<QLineEdit*>(QString::fromStdString(outcome.entry)); e && !outcome.entry.empty()) {
        mark(e);
      }
      break;
  }
  for (auto action : std::exchange(m_pending, {})) (this->*action)();
}

void MainWindow::plt1() {
  if (busy(&MainWindow::plt1)) return;
  if (m_simstate.s == sim::none) {
    say("Nothing to plot yet: press SIMULATE first.", Tone::warning);
    return;
  }
  plot::PlotCanvas* canvas = nullptr;
  try {
    canvas = plot::PlotCanvas::create(m_simstate, this);
  } catch (const std::exception& e) {
    // The figure on show, if any, stays.
    std::cerr << "plot: " << e.what() << std::endl;
    say(QString("plot: ") + e.what(), Tone::error);
    return;
  }
  if (!canvas) return;

  // The new figure replaces the old one in the cells over "Plot Area"; the
  // panels go first, as they listen to the canvas.
  delete m_spectrum;
  delete m_measurements;
  delete m_toolbarFrame;
  delete m_canvas;
  m_canvas = canvas;
  m_plotted = m_simstate;
  m_grid->addWidget(m_canvas, 1, 2, 4, 1);
  m_toolbarFrame = new QFrame(this);
  m_toolbarFrame->setObjectName("toolbar_frame");
  auto* frameLayout = new QVBoxLayout(m_toolbarFrame);
  frameLayout->setContentsMargins(0, 0, 0, 0);
  frameLayout->setSpacing(2);
  m_toolbar = new plot::NavigationToolbar(m_canvas, m_toolbarFrame);
  frameLayout->addWidget(m_toolbar);
  m_caption = new QLabel(m_toolbarFrame);
  m_caption->setObjectName("figure_caption");
  m_caption->setWordWrap(true);
  m_caption->setContentsMargins(6, 0, 6, 0);
  frameLayout->addWidget(m_caption);
  m_grid->addWidget(m_toolbarFrame, 5, 2);
  m_measurements = new plot::MeasurementPanel(m_canvas, m_toolbar, this);
  m_grid->addWidget(m_measurements, 6, 2);
  connect(m_measurements, &plot::MeasurementPanel::activeChanged, this, &MainWindow::growToFit);
  connect(m_measurements, &plot::MeasurementPanel::needsRoom, this, &MainWindow::growToFit);
  m_spectrum = new plot::SpectrumPanel(m_canvas, m_toolbar, m_simstate, this);
  m_grid->addWidget(m_spectrum, 7, 2);
  connect(m_spectrum, &plot::SpectrumPanel::activeChanged, this, &MainWindow::growToFit);
  // What the figure's tools and panels did goes to the status line.
  auto report = [this](const QString& text, bool failed) {
    say(text, failed ? Tone::error : Tone::normal);
  };
  connect(m_spectrum, &plot::SpectrumPanel::status, this, report);
  connect(m_toolbar, &plot::NavigationToolbar::status, this, report);
  connect(m_measurements, &plot::MeasurementPanel::hint, this,
          [this](const QString& text) { say(text, Tone::warning); });
  m_canvas->show();
  m_toolbarFrame->show();
  updateCaption();
  const std::size_t n = m_simstate.time ? m_simstate.time->size() : 0;
  say(n == 0 ? QString("Plotted: %1, with no samples to draw (the simulation time is 0 s or less).")
                   .arg(QString::fromStdString(sim::type_name(m_simstate.s)))
             : QString("Plotted: %1, %2 samples a line. Click the figure for its keys.")
                   .arg(QString::fromStdString(sim::type_name(m_simstate.s)),
                        plot::grouped(n)),
      n == 0 ? Tone::warning : Tone::normal);
}

QStringList MainWindow::differences(const sim::SimState& state) const {
  if (selected() != state.s) {
    return {"the chosen converter is now \u201c" + m_selected->checkedButton()->text() + "\u201d"};
  }
  QStringList changed;
  for (const auto& c : sim::changed_entries(state, formTexts())) {
    changed << "\u201c" + QString::fromStdString(c) + "\u201d has changed";
  }
  return changed;
}

void MainWindow::updateCaption() {
  if (!m_caption) return;
  QString text = "Shown: " + QString::fromStdString(sim::describe(m_plotted)) + ".";
  const QStringList changed = differences(m_plotted);
  const bool newer = m_simstate.time != m_plotted.time || m_simstate.s != m_plotted.s;
  if (!changed.isEmpty() && newer && differences(m_simstate).isEmpty()) {
    text += " The form's simulation is computed but not shown: press PLOT to see it.";
  } else if (!changed.isEmpty()) {
    text += " Not what the form says now: " + changed.join(", ") +
            ". Press SIMULATE, then PLOT, to see it.";
  }
  m_caption->setStyleSheet(changed.isEmpty() ? "color: #333333;"
                                             : "color: #8a5a00; font-weight: bold;");
  m_caption->setText(text);
}

void MainWindow::growToFit() {
  // The window grows (never shrinks) to show what opened under the figure in
  // full; the rows above keep their heights, so nothing else moves.
  m_grid->activate();
  const QSize need = minimumSizeHint();
  if (height() < need.height() || width() < need.width()) {
    resize(std::max(width(), need.width()), std::max(height(), need.height()));
  }
}

}  // namespace app
