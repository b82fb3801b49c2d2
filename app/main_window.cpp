#include "app/main_window.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QSettings>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QValidator>
#include <algorithm>
#include <chrono>
#include <iostream>
#include <memory>
#include <utility>

#include "app/form_view.h"
#include "panels/caption_label.h"
#include "panels/characteristic_panel.h"
#include "panels/figure_saves.h"
#include "panels/figure_view.h"
#include "panels/format.h"
#include "panels/job.h"
#include "panels/live_controls.h"
#include "panels/measurement_panel.h"
#include "panels/spectrum_panel.h"
#include "panels/steady_state_panel.h"
#include "plot/figure_layout.h"
#include "plot/navigation_toolbar.h"
#include "plot/plot_canvas.h"
#include "sim/parse.h"
#include "study/policy.h"
#include "study/steady.h"

#ifndef CONVSIM_VERSION
#define CONVSIM_VERSION "unknown"
#endif

namespace app {
namespace {

// The busy cursor while a job runs (the window still answers: Cancel,
// repaints); the normal cursor comes back however the job ends.
struct WaitCursor {
  WaitCursor() { QApplication::setOverrideCursor(Qt::BusyCursor); }
  ~WaitCursor() { QApplication::restoreOverrideCursor(); }
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;
};

// An information box that returns at once.
void inform(QWidget* parent, const QString& title, const QString& text, bool rich = false) {
  auto* box = new QMessageBox(QMessageBox::Information, title, text, QMessageBox::Ok, parent);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setWindowModality(Qt::WindowModal);
  if (rich) box->setTextFormat(Qt::RichText);
  // The keyboard goes to the box while it is open and back to the window
  // when it closes, with or without a window manager to see to it.
  // Unless another dialog (a file dialog) has the keyboard: it keeps it.
  const bool other = QApplication::activeModalWidget() != nullptr;
  if (parent && !other) {
    QObject::connect(box, &QMessageBox::finished, parent, [parent] { parent->activateWindow(); });
  }
  if (other) box->setAttribute(Qt::WA_ShowWithoutActivating);
  box->open();
  if (!other) box->activateWindow();
}

}  // namespace

MainWindow::MainWindow(QWidget* parent)
    : QWidget(parent), m_runner(new panels::JobRunner(this)), m_figure(nullptr) {
  setWindowTitle("Simulation of Power Converters");
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  m_menus = new QMenuBar(this);
  m_menus->setObjectName("menus");
  outer->setMenuBar(m_menus);
  // Everything under the menu bar scrolls when the window is smaller than
  // it, so every control stays reachable.
  m_scroll = new QScrollArea(this);
  m_scroll->setObjectName("content_scroll");
  m_scroll->setFrameShape(QFrame::NoFrame);
  m_scroll->setWidgetResizable(true);
  m_scroll->setFocusPolicy(Qt::NoFocus);  // Tab goes to the controls, not to the frame
  outer->addWidget(m_scroll);
  m_content = new QWidget;
  m_content->setObjectName("content");
  m_scroll->setWidget(m_content);

  m_grid = new QGridLayout(m_content);
  // Cells keep 8 px left and right and 4 px above and below their widgets.
  m_grid->setContentsMargins(8, 4, 8, 4);
  m_grid->setHorizontalSpacing(16);
  m_grid->setVerticalSpacing(8);

  auto* a_title = new QLabel("SIMULATION OF POWER CONVERTERS", m_content);
  a_title->setObjectName("a_title");
  a_title->setFont(QFont("Helvetica", 16, QFont::Bold, true));
  a_title->setStyleSheet("color: blue; background-color: yellow;");
  m_grid->addWidget(a_title, 0, 0, 1, 3, Qt::AlignCenter);

  auto* res = new QGroupBox("Plot Area", m_content);
  res->setObjectName("res");
  // Empty until a plot covers it; it keeps the figure's size so the window
  // does not jump when the first plot arrives. It takes the cells the canvas
  // takes later, so the canvas covers it exactly.
  res->setMinimumSize(plot::figure_width, plot::figure_height);
  res->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  m_grid->addWidget(res, 1, 2, 4, 1);
  // Extra room goes to the figure and the panels under the form, so the
  // form and the buttons stay where they are whatever opens or changes.
  m_grid->setColumnStretch(2, 1);
  m_grid->setRowStretch(4, 1);

  m_form = new FormView(m_content, m_grid, this);
  // The caption of the figure follows the form.
  connect(m_form, &FormView::changed, this, &MainWindow::updateCaption);
  // The document follows the form, and the form the document (a study
  // opened, a setter called).
  m_document.setForm(m_form->texts());
  m_document.setConverter(m_form->type());
  connect(m_form, &FormView::changed, this, [this] { m_document.setForm(m_form->texts()); });
  connect(m_form, &FormView::typeChanged, this,
          [this](int code) { m_document.setConverter(code); });
  m_document.listen([this](study::Document::Part part) {
    if (part == study::Document::Part::form) m_form->setTexts(m_document.form());
    if (part == study::Document::Part::converter) m_form->setType(m_document.converter());
  });
  connect(m_form, &FormView::refused, this,
          [this](const QString& text) { say(text, Tone::error); });

  auto* btn = new QPushButton("SIMULATE", m_content);
  btn->setObjectName("btn");
  btn->setFont(verdana_bold());
  m_grid->addWidget(btn, 2, 0, Qt::AlignCenter);
  connect(btn, &QPushButton::clicked, this, &MainWindow::simulate);
  auto* btn1 = new QPushButton("PLOT", m_content);
  btn1->setObjectName("btn1");
  btn1->setFont(verdana_bold());
  m_grid->addWidget(btn1, 2, 1, Qt::AlignCenter);
  connect(btn1, &QPushButton::clicked, this, &MainWindow::plt1);

  // What the last action did, across the form's columns: three lines high
  // whatever it says, so nothing under it moves; the whole text is in its
  // tooltip.
  m_status = new panels::CaptionLabel(3, m_content);
  m_status->setObjectName("status");
  m_grid->addWidget(m_status, 3, 0, 1, 2);
  say("Choose a converter, press SIMULATE, then PLOT.", Tone::normal);

  connect(m_form->choices(), &QButtonGroup::idToggled, this, &MainWindow::updateCaption);

  // Tab follows the screen: the entries top to bottom, the choice of
  // converter (arrow keys move within it), its load, then the two buttons.
  std::vector<QWidget*> order = m_form->tabOrder();
  order.push_back(btn);
  order.push_back(btn1);
  for (std::size_t i = 0; i + 1 < order.size(); ++i) setTabOrder(order[i], order[i + 1]);

  m_figure = new panels::FigureView(m_content, m_runner);
  connect(m_figure, &panels::FigureView::created, this, &MainWindow::placeFigure);
  // What the user sets on the figure and the panels goes into the document;
  // what the document is given (a study opened) goes onto them.
  connect(m_figure, &panels::FigureView::choicesChanged, this, &MainWindow::captureChoices);
  m_document.listen([this](study::Document::Part part) {
    using Part = study::Document::Part;
    if (m_capturing || !(part == Part::span || part == Part::cursors || part == Part::panels)) {
      return;
    }
    applyChoices();
  });
  connect(m_figure, &panels::FigureView::panelsChanged, this, &MainWindow::growToFit);
  connect(m_figure, &panels::FigureView::status, this,
          [this](const QString& text, panels::FigureView::Tone tone) {
            say(text, tone == panels::FigureView::Tone::error     ? Tone::error
                      : tone == panels::FigureView::Tone::warning ? Tone::warning
                                                                  : Tone::normal);
          });
  connect(m_runner, &panels::JobRunner::idle, this, &MainWindow::runQueued);

  // The sliders: a page of the panel area, once there is a figure to follow.
  m_live = new LiveControls(m_form->entries(), m_content);
  m_live->hide();
  connect(m_form->choices(), &QButtonGroup::idToggled, this, [this](int, bool on) {
    // A slider's move made for the converter before is not replayed for
    // this one.
    if (on) m_live_dirty = false;
    m_live->setType(selected());
  });
  connect(m_live, &LiveControls::moved, this, &MainWindow::liveMoved);
  m_explore = new QAction("&Explore settings live", this);
  m_explore->setObjectName("explore");
  m_explore->setCheckable(true);
  m_explore->setEnabled(false);
  m_explore->setShortcut(QKeySequence("Ctrl+E"));
  m_explore->setShortcutContext(Qt::WindowShortcut);
  m_explore->setToolTip("Explore: drag the settings and watch the figure follow (Ctrl+E)");
  addAction(m_explore);
  connect(m_explore, &QAction::toggled, this, &MainWindow::captureChoices);
  connect(m_explore, &QAction::toggled, this, [this](bool on) {
    m_figure->setPage(m_live, "Explore", on);
    if (on && m_live->firstSlider()) m_live->firstSlider()->setFocus();
  });
  m_characteristic_action = new QAction("Control &characteristic", this);
  m_characteristic_action->setObjectName("characteristic_action");
  m_characteristic_action->setCheckable(true);
  m_characteristic_action->setEnabled(false);
  m_characteristic_action->setShortcut(QKeySequence("Ctrl+K"));
  m_characteristic_action->setShortcutContext(Qt::WindowShortcut);
  addAction(m_characteristic_action);
  connect(m_characteristic_action, &QAction::toggled, this, &MainWindow::captureChoices);
  connect(m_characteristic_action, &QAction::toggled, this, [this](bool on) {
    if (!m_characteristic) return;
    m_figure->setPage(m_characteristic, "Characteristic", on);
    m_characteristic->setActive(on);
  });
  connect(m_figure, &panels::FigureView::pageClosed, this, [this](QWidget* page) {
    if (page == m_live) m_explore->setChecked(false);
    if (page == m_characteristic) m_characteristic_action->setChecked(false);
  });

  buildMenus();
  // The natural size, as far as the screen allows; the content scrolls in a
  // smaller window. Where the program remembers (see main()), the size and
  // place it had when it was last closed, and its panels' arrangement.
  resize(sizeHint());
  if (remembers()) {
    QSettings settings;
    restoreGeometry(settings.value("window/geometry").toByteArray());
    m_figure->restoreArrangement(settings.value("window/panels").toByteArray());
  }
}

bool MainWindow::remembers() { return !QCoreApplication::organizationName().isEmpty(); }

MainWindow::~MainWindow() {
  // The figure's tools may still have a job reading the waveforms.
  m_runner->stop();
}

QSize MainWindow::sizeHint() const {
  QSize natural = m_content->sizeHint();
  natural.rheight() += m_menus->sizeHint().height();
  if (const QScreen* s = screen()) natural = natural.boundedTo(s->availableGeometry().size());
  return natural;
}

void MainWindow::buildMenus() {
  QMenu* file = m_menus->addMenu("&File");
  QAction* save = file->addAction("&Save figure\u2026", this, [this] {
    if (m_figure->saves()) m_figure->saves()->saveFigure();
  });
  QAction* csv = file->addAction("&Export visible samples as CSV\u2026", this, [this] {
    if (m_figure->saves()) m_figure->saves()->saveWaveforms();
  });
  save->setShortcut(QKeySequence("Ctrl+Alt+S"));
  csv->setShortcut(QKeySequence("Ctrl+Alt+E"));
  save->setEnabled(false);
  csv->setEnabled(false);
  file->addSeparator();
  QAction* run = file->addAction("Simulate and &plot", this, &MainWindow::simulateAndPlot);
  run->setObjectName("simulate_and_plot");
  run->setShortcut(QKeySequence(Qt::Key_F5));
  for (QAction* a : {save, csv, run}) {
    a->setShortcutContext(Qt::WindowShortcut);
    addAction(a);
  }
  connect(m_figure, &panels::FigureView::created, this, [save, csv] {
    save->setEnabled(true);
    csv->setEnabled(true);
  });
  file->addSeparator();
  QAction* quit = file->addAction("&Quit", this, &QWidget::close);
  quit->setShortcut(QKeySequence::Quit);
  quit->setShortcutContext(Qt::WindowShortcut);

  m_view_menu = m_menus->addMenu("&View");
  m_view_menu->setObjectName("view_menu");
  m_view_menu->addAction("The figure's tools appear here after the first PLOT.")->setEnabled(false);

  QMenu* help = m_menus->addMenu("&Help");
  QAction* keys = help->addAction("Figure &keys", this, &MainWindow::showKeys);
  keys->setShortcut(QKeySequence::HelpContents);
  keys->setShortcutContext(Qt::WindowShortcut);
  // F1 works wherever the focus is in the window.
  addAction(keys);
  help->addAction("&About convsim", this, &MainWindow::showAbout);
}

void MainWindow::showKeys() {
  inform(this, "Figure keys",
         "<p>Click the figure first: its keys act while it has the focus.</p>"
         "<table cellspacing='4'>"
         "<tr><td><b>H</b>, Home</td><td>back to the first view</td></tr>"
         "<tr><td><b>C</b>, Backspace, Alt+Left</td><td>the previous view</td></tr>"
         "<tr><td><b>V</b>, Alt+Right</td><td>the next view</td></tr>"
         "<tr><td><b>P</b></td><td>pan: drag to move the view</td></tr>"
         "<tr><td><b>O</b></td><td>zoom: drag a rectangle to zoom into</td></tr>"
         "<tr><td>Wheel / Shift+wheel</td><td>zoom time / values about the pointer</td></tr>"
         "<tr><td><b>Ctrl+Alt+S</b></td><td>save the figure as PNG or PDF</td></tr>"
         "<tr><td><b>Ctrl+Alt+E</b></td><td>the visible samples as CSV</td></tr>"
         "<tr><td><b>F5</b></td><td>SIMULATE then PLOT, with no box</td></tr>"
         "<tr><td><b>M</b></td><td>measure: click for cursor A, Shift+click (or right-click) "
         "for B; arrow keys step A, Shift+arrows B</td></tr>"
         "<tr><td><b>W</b></td><td>statistics over whole periods</td></tr>"
         "<tr><td><b>F</b></td><td>spectrum of a chosen voltage; <b>L</b> logarithmic</td></tr>"
         "<tr><td><b>Ctrl+C</b></td><td>in a table: copy the selected cells</td></tr>"
         "<tr><td><b>Ctrl+E</b></td><td>explore: sliders for the settings, the figure "
         "follows as you drag</td></tr>"
         "<tr><td><b>Ctrl+K</b></td><td>the control characteristic: the figures against "
         "\u03b1, m or D; click a point to choose it</td></tr>"
         "<tr><td><b>F1</b></td><td>this list</td></tr>"
         "</table>",
         true);
}

void MainWindow::showAbout() {
  inform(this, "About convsim",
         QString("<p><b>convsim %1</b><br>The idealised voltage waveforms of single-phase "
                 "power-electronic converters and, with an R-L-E load, their exact load "
                 "currents and steady states; their spectra and control characteristics, "
                 "simulated and plotted.</p>"
                 "<p>Built with:</p><ul>"
                 "<li>Qt %2 (LGPL 3)</li>"
                 "<li>QCustomPlot 2.1 (GPL 3)</li>"
                 "<li>FFTW 3 (GPL 2 or later)</li>"
                 "<li>SLEEF (Boost Software License 1.0)</li></ul>"
                 "<p>As it links GPL libraries, the program as distributed is under the GPL "
                 "(version 3).</p>")
             .arg(CONVSIM_VERSION, qVersion()),
         true);
}

sim::FormTexts MainWindow::formTexts() const { return m_form->texts(); }

QLineEdit* MainWindow::markedEntry() const { return m_form->marked(); }

int MainWindow::selected() const { return m_form->choices()->checkedId(); }
bool MainWindow::busy() const { return m_runner->busy(); }

plot::PlotCanvas* MainWindow::canvas() const { return m_figure->canvas(); }
plot::NavigationToolbar* MainWindow::toolbar() const { return m_figure->toolbar(); }
panels::MeasurementPanel* MainWindow::measurementPanel() const {
  return m_figure->measurementPanel();
}
panels::SpectrumPanel* MainWindow::spectrumPanel() const { return m_figure->spectrumPanel(); }
panels::CaptionLabel* MainWindow::caption() const { return m_figure->caption(); }

void MainWindow::say(const QString& text, Tone tone) {
  const char* colour = tone == Tone::error     ? "#b00020"
                       : tone == Tone::warning ? "#8a5a00"
                                               : "black";
  m_status->setStyleSheet(QString("color: %1;").arg(colour));
  m_status->setText(text);
  m_status->setToolTip(text);
}

void MainWindow::mark(QLineEdit* entry) { m_form->mark(entry); }

void MainWindow::unmark() { m_form->unmark(); }

bool MainWindow::queued(Action action, const char* name) {
  if (!m_runner->busy()) return false;
  if (std::find(m_pending.begin(), m_pending.end(), action) == m_pending.end()) {
    m_pending.push_back(action);
  }
  say(QString("%1 queued: it runs when %2 has finished (or is cancelled).")
          .arg(name, m_runner->what().toLower()),
      Tone::warning);
  return true;
}

void MainWindow::runQueued() {
  // One at a time: an action that starts a job waits for the next idle().
  while (!m_pending.empty() && !m_runner->busy()) {
    const Action next = m_pending.front();
    m_pending.erase(m_pending.begin());
    (this->*next)();
  }
  if (m_live_dirty && !m_runner->busy()) liveFrame();
}

void MainWindow::liveMoved() {
  m_live_dirty = true;
  if (m_live_scheduled) return;
  // Moves that arrive before the frame starts are dropped: it takes the
  // sliders' latest values.
  m_live_scheduled = true;
  QTimer::singleShot(0, this, [this] {
    m_live_scheduled = false;
    liveFrame();
  });
}

void MainWindow::liveFrame() {
  if (!m_live_dirty) return;
  // A frame or another job under way: this one waits for it (idle()), and
  // only the latest values are ever computed.
  if (m_runner->busy()) return;
  m_live_dirty = false;
  // Frames of tens of millions of samples take seconds: those show their
  // progress, with Cancel, as SIMULATE does; shorter ones never interrupt a
  // drag with a dialog.
  const int type = selected();
  const bool long_frame = study::samples_of(type, formTexts()) > study::long_run_samples;
  if (long_frame) say("Live: computing the next frame\u2026", Tone::normal);
  startSimulation("Following the sliders", long_frame,
                  [this](sim::Outcome outcome, sim::SimState next, double seconds) {
                    finishLive(std::move(outcome), std::move(next), seconds);
                  });
}

void MainWindow::finishLive(sim::Outcome outcome, sim::SimState next, double seconds) {
  switch (outcome.kind) {
    case sim::Outcome::completed: {
      m_document.setRun(std::make_shared<const sim::SimState>(std::move(next)));
      unmark();
      const auto started = std::chrono::steady_clock::now();
      try {
        m_figure->show(simstate(), true);
      } catch (const std::exception& e) {
        std::cerr << "plot: " << e.what() << std::endl;
        say("plot: " + panels::in_words(e, "the figure"), Tone::error);
        return;
      }
      updateCaption();
      seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
      QString text = "Live: " + QString::fromStdString(outcome.summary) + ".";
      // A frame longer than a display's refresh: the drag skips values.
      if (seconds > 0.016) {
        text += QString(
                    " Each frame takes %1 ms, so the drag runs at reduced rate: moves made "
                    "meanwhile are dropped and the last value wins.")
                    .arg(seconds * 1000, 0, 'f', 0);
      }
      say(withWarnings(text, outcome.warnings),
          outcome.warnings.empty() ? Tone::normal : Tone::warning);
      break;
    }
    case sim::Outcome::cancelled:
      // Cancel stops the drag's frames too, until the next move.
      m_live_dirty = false;
      say("Live frame cancelled; the figure shows the last one computed.", Tone::warning);
      break;
    case sim::Outcome::failed:
      sayFailure(outcome);
      break;
  }
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::ShortcutOverride && qobject_cast<QLineEdit*>(watched)) {
    // An entry would take Ctrl+E and Ctrl+K for its own editing: the
    // window's actions keep them. (Left unaccepted, the shortcut runs.)
    const auto* key = static_cast<QKeyEvent*>(event);
    const QKeySequence pressed(key->keyCombination());
    for (const QAction* a : actions()) {
      if (a->isEnabled() && a->shortcut() == pressed) return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void MainWindow::simulateAndPlot() {
  if (queued(&MainWindow::simulateAndPlot, "SIMULATE and PLOT")) return;
  m_then_plot = true;
  simulate();
}

void MainWindow::simulate() {
  // SIMULATE reads the sliders' latest values too: a frame waiting for them
  // would compute the same run again.
  m_live_dirty = false;
  if (queued(&MainWindow::simulate, "SIMULATE")) return;
  auto wait = std::make_shared<WaitCursor>();
  startSimulation("Simulating", true,
                  [this, wait](sim::Outcome outcome, sim::SimState next, double) {
                    finishSimulate(std::move(outcome), std::move(next));
                  });
}

void MainWindow::startSimulation(
    const QString& label, bool progress,
    std::function<void(sim::Outcome, sim::SimState, double seconds)> done) {
  const sim::FormTexts form = formTexts();
  const int type = selected();
  struct Result {
    sim::SimState next;
    sim::Outcome outcome{sim::Outcome::failed, {}, {}, {}, {}};
  };
  auto result = std::make_shared<Result>();
  result->next = simstate();  // shares the waveforms; the job replaces its own copy
  const auto started = std::chrono::steady_clock::now();
  m_runner->run(
      label,
      [result, type, form](const base::Control& control) {
        result->outcome = sim::simulate(result->next, type, form, control);
      },
      [result, started, done = std::move(done)](const panels::Job& job) {
        if (job.error()) {
          result->outcome = {
              sim::Outcome::failed,
              "simulate: " + panels::failure_in_words(job, "the waveforms").toStdString(),
              {},
              {},
              {}};
        }
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        done(std::move(result->outcome), std::move(result->next), seconds);
      },
      progress);
}

void MainWindow::sayFailure(const sim::Outcome& outcome) {
  std::cerr << outcome.error << std::endl;
  say(QString::fromStdString(outcome.error), Tone::error);
  if (const auto it = m_form->entries().find(outcome.entry); it != m_form->entries().end())
    mark(it->second);
}

QString MainWindow::withWarnings(QString text, const std::vector<std::string>& warnings) {
  for (const auto& w : warnings) {
    QString line = QString::fromStdString(w);
    line[0] = line[0].toUpper();
    text += "\n" + line + ".";
  }
  return text;
}

void MainWindow::finishSimulate(sim::Outcome outcome, sim::SimState next) {
  switch (outcome.kind) {
    case sim::Outcome::completed: {
      m_document.setRun(std::make_shared<const sim::SimState>(std::move(next)));
      unmark();
      say(withWarnings(QString::fromStdString(outcome.summary) + ".", outcome.warnings),
          outcome.warnings.empty() ? Tone::normal : Tone::warning);
      updateCaption();
      if (std::exchange(m_then_plot, false)) {
        plt1();
        // What SIMULATE warned of stays said under what PLOT did.
        if (!outcome.warnings.empty() && m_status->text().startsWith("Plotted")) {
          say(withWarnings(m_status->text(), outcome.warnings), Tone::warning);
        }
      } else {
        inform(this, "Simulation", "Simulation Completed");
      }
      break;
    }
    case sim::Outcome::cancelled:
      m_then_plot = false;
      say("SIMULATE cancelled; the last simulation is kept.", Tone::warning);
      break;
    case sim::Outcome::failed:
      m_then_plot = false;
      sayFailure(outcome);
      break;
  }
}

void MainWindow::plt1() {
  if (queued(&MainWindow::plt1, "PLOT")) return;
  if (simstate().s == sim::none) {
    say("Nothing to plot yet: press SIMULATE first.", Tone::warning);
    return;
  }
  try {
    // The new simulation goes into the figure on show, which keeps its
    // panels and cursors.
    if (!m_figure->show(simstate())) return;
  } catch (const std::exception& e) {
    // The figure on show, if any, stays.
    std::cerr << "plot: " << e.what() << std::endl;
    say("plot: " + panels::in_words(e, "the figure"), Tone::error);
    return;
  }
  updateCaption();
  const std::size_t n = simstate().time ? simstate().time->size() : 0;
  say(n == 0 ? QString("Plotted: %1, with no samples to draw (the simulation time is 0 s or less).")
                   .arg(QString::fromStdString(sim::type_name(simstate().s)))
             : QString("Plotted: %1, %2 a line. Click the figure for its keys (F1 lists "
                       "them).")
                   .arg(QString::fromStdString(sim::type_name(simstate().s)),
                        panels::counted(n, "sample")),
      n == 0 ? Tone::warning : Tone::normal);
}

void MainWindow::captureChoices() {
  if (m_capturing || !canvas()) return;
  m_capturing = true;
  study::PanelChoices p;
  m_figure->addChoices(p);
  if (m_explore->isChecked()) p.open.insert("explore");
  if (m_characteristic_action->isChecked()) p.open.insert("characteristic");
  if (m_characteristic) {
    p.characteristic_quantity = m_characteristic->quantity()->currentText().toStdString();
  }
  m_document.setSpan(m_figure->span());
  m_document.setCursors(m_figure->cursors());
  m_document.setPanels(p);
  m_capturing = false;
}

void MainWindow::applyChoices() {
  if (!canvas()) return;
  m_capturing = true;
  const study::PanelChoices& p = m_document.panels();
  m_figure->apply(m_document.span(), m_document.cursors(), p);
  m_explore->setChecked(p.open.count("explore") > 0);
  m_characteristic_action->setChecked(p.open.count("characteristic") > 0);
  if (m_characteristic && !p.characteristic_quantity.empty()) {
    const int i =
        m_characteristic->quantity()->findText(QString::fromStdString(p.characteristic_quantity));
    if (i >= 0) m_characteristic->quantity()->setCurrentIndex(i);
  }
  m_capturing = false;
  captureChoices();  // what could not be applied is not kept
}

void MainWindow::placeFigure() {
  m_grid->addWidget(m_figure->canvas(), 1, 2, 4, 1);
  m_grid->addWidget(m_figure->toolbarFrame(), 5, 2);
  // The panels use the room under the form, beside the figure.
  m_grid->addWidget(m_figure->panels(), 4, 0, 2, 2);
  m_figure->canvas()->show();
  m_figure->toolbarFrame()->show();
  // Tab goes from PLOT to the figure, whose keys then work.
  setTabOrder(findChild<QWidget*>("btn1"), m_figure->canvas());

  // The figure's tools in the View menu, with their keys.
  m_view_menu->clear();
  plot::NavigationToolbar* bar = m_figure->toolbar();
  for (QAction* a : {bar->homeAction(), bar->backAction(), bar->forwardAction()}) {
    m_view_menu->addAction(a);
  }
  m_view_menu->addSeparator();
  m_view_menu->addAction(bar->panAction());
  m_view_menu->addAction(bar->zoomAction());
  m_view_menu->addSeparator();
  for (QAction* a : {bar->measureAction(), bar->wholePeriodsAction(), bar->spectrumAction()}) {
    m_view_menu->addAction(a);
  }
  QAction* steady = m_view_menu->addAction("&Steady state", this, [this] {
    if (m_figure->steadyStatePanel()->applies()) {
      m_figure->setPage(m_figure->steadyStatePanel(), "Steady state", true);
    } else {
      say("The inverter drives no load of the form: it has no steady state to show.",
          Tone::warning);
    }
  });
  steady->setObjectName("steady_state_action");
  m_view_menu->addSeparator();
  m_view_menu->addAction(m_explore);
  m_view_menu->addAction(m_characteristic_action);
  m_explore->setEnabled(true);
  if (!m_characteristic) {
    m_characteristic = new panels::CharacteristicPanel(m_figure->canvas(), m_content);
    m_characteristic->hide();
    connect(
        m_characteristic, &panels::CharacteristicPanel::chosen, this,
        [this](const QString& entry, const QString& text) {
          const auto it = m_form->entries().find(entry.toStdString());
          if (it == m_form->entries().end()) return;
          it->second->setText(text);
          say(QString("\u201c%1\u201d is now %2: press SIMULATE, then PLOT, to see it.")
                  .arg(QString::fromStdString(sim::form_entry(entry.toStdString())->caption), text),
              Tone::normal);
        });
    connect(m_characteristic, &panels::CharacteristicPanel::status, this,
            [this](const QString& text, bool failed) {
              say(text, failed ? Tone::error : Tone::normal);
            });
    // It sweeps the form's converter with the form's other settings.
    m_characteristic->setForm([this] { return selected(); }, [this] { return formTexts(); });
    connect(m_characteristic->quantity(), &QComboBox::currentIndexChanged, this,
            &MainWindow::captureChoices);
    for (const auto& [name, entry] : m_form->entries()) {
      connect(entry, &QLineEdit::textChanged, m_characteristic,
              &panels::CharacteristicPanel::follow);
    }
    connect(m_form->choices(), &QButtonGroup::idToggled, m_characteristic, [this](int, bool on) {
      if (on) m_characteristic->follow();
    });
    connect(m_form->steadyBox(), &QCheckBox::toggled, m_characteristic,
            &panels::CharacteristicPanel::follow);
  }
  m_characteristic_action->setEnabled(true);
  growToFit();
}

QStringList MainWindow::differences(const sim::SimState& state) const {
  if (selected() != state.s) {
    return {"the chosen converter is now \u201c" + m_form->choices()->checkedButton()->text() +
            "\u201d"};
  }
  QStringList changed;
  for (const auto& c : sim::changed_entries(state, formTexts())) {
    changed << "\u201c" + QString::fromStdString(c) + "\u201d has changed";
  }
  return changed;
}

void MainWindow::updateCaption() {
  panels::CaptionLabel* label = caption();
  if (!label || !canvas()) return;
  // What the figure on show was drawn from: the canvas keeps it.
  const sim::SimState& plotted = canvas()->simulation();
  QString text = "Shown: " + QString::fromStdString(sim::describe(plotted)) + ".";
  if (plotted.load)
    text += " " + QString::fromStdString(study::steady_summary(*plotted.load, plotted.s));
  // A figure that is not the form's says so first: what does not fit in the
  // caption's lines is cut from the end.
  const QStringList changed = differences(plotted);
  const bool newer = simstate().time != plotted.time || simstate().s != plotted.s;
  if (!changed.isEmpty() && newer && differences(simstate()).isEmpty()) {
    text = "The form's simulation is computed but not shown: press PLOT to see it. " + text;
  } else if (!changed.isEmpty()) {
    text = "Not what the form says now: " + changed.join(", ") +
           ". Press SIMULATE, then PLOT, to see it. " + text;
  }
  label->setStyleSheet(changed.isEmpty() ? "color: #333333;"
                                         : "color: #8a5a00; font-weight: bold;");
  label->setCaption(text);
}

void MainWindow::growToFit() {
  // The window grows to show what opened in full, as far as the screen
  // allows; beyond that the content scrolls. The rows above the panels keep
  // their heights, so nothing else moves.
  m_grid->activate();
  QSize need = m_content->minimumSizeHint();
  need.rheight() += m_menus->sizeHint().height();
  if (const QScreen* s = screen()) need = need.boundedTo(s->availableGeometry().size());
  if (height() < need.height() || width() < need.width()) {
    resize(std::max(width(), need.width()), std::max(height(), need.height()));
  }
}

void MainWindow::closeEvent(QCloseEvent* event) {
  // A job under way is cancelled; its work stops within one block.
  m_pending.clear();
  m_live_dirty = false;
  m_runner->stop();
  if (remembers()) {
    QSettings settings;
    settings.setValue("window/geometry", saveGeometry());
    settings.setValue("window/panels", m_figure->arrangement());
  }
  event->accept();
}

}  // namespace app
