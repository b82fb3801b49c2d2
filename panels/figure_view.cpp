#include "panels/figure_view.h"

#include <QAction>
#include <QCloseEvent>
#include <QDockWidget>
#include <QFrame>
#include <QLabel>
#include <QMainWindow>
#include <QTimer>
#include <QVBoxLayout>
#include <functional>

#include "panels/characteristic_panel.h"
#include "panels/figure_saves.h"
#include "panels/measurement_panel.h"
#include "panels/spectrum_panel.h"
#include "panels/steady_state_panel.h"
#include "plot/cursor_tool.h"
#include "plot/navigation_toolbar.h"
#include "plot/plot_canvas.h"

namespace panels {
namespace {

// The panels ask for no more room than they need, so at the window's
// natural size the figure keeps its own; extra room still goes to them.
class PanelArea : public QMainWindow {
 public:
  explicit PanelArea(QWidget* parent) : QMainWindow(parent) {
    // A part of the window, not a window of its own (a main window always
    // starts as one).
    setWindowFlags(Qt::Widget);
    setDockOptions(AnimatedDocks | AllowNestedDocks | AllowTabbedDocks);
    setDocumentMode(true);
    setTabPosition(Qt::AllDockWidgetAreas, QTabWidget::North);
  }
  // As narrow as its panels allow, as tall as they ask.
  QSize sizeHint() const override {
    return {minimumSizeHint().width(), QMainWindow::sizeHint().height()};
  }
};

// A dock that says when the user closes it by its button.
class PanelDock : public QDockWidget {
 public:
  PanelDock(const QString& title, QWidget* parent, std::function<void()> closed)
      : QDockWidget(title, parent), m_closed(std::move(closed)) {}

 protected:
  void closeEvent(QCloseEvent* event) override {
    QDockWidget::closeEvent(event);
    if (event->isAccepted()) m_closed();
  }

 private:
  std::function<void()> m_closed;
};

}  // namespace

FigureView::FigureView(QWidget* host, JobRunner* runner)
    : QObject(host), m_host(host), m_runner(runner) {}

FigureView::~FigureView() {
  // The panels listen to the canvas: they go first.
  delete m_panels.data();
  delete m_toolbar_frame.data();
  delete m_canvas.data();
}

bool FigureView::show(std::shared_ptr<const sim::SimState> run, bool keep_view) {
  if (!run || !PlotCanvas::check(*run)) return false;  // throws when the data do not fit
  // The document says which run is on show before the figure and its
  // panels, which read it there, are told.
  if (m_document) m_document->setShown(run);
  // While the new run goes in, the view moves before the cursors are
  // placed on its grid: what the user set is said once it is all in.
  m_showing = true;
  if (!m_canvas) {
    make(std::move(run));
  } else {
    m_canvas->setSimulation(std::move(run), keep_view);
    if (m_canvas->isHidden()) {
      m_canvas->show();
      m_toolbar_frame->show();
      emit figureShown(true);
    }
  }
  showSteadyState();
  m_showing = false;
  emit choicesChanged();
  return true;
}

void FigureView::clear() {
  if (!shown()) return;
  // Every panel closes as its own toggle closes it.
  auto off = [](QAction* action) {
    if (action->isChecked()) action->trigger();
  };
  off(m_toolbar->measureAction());
  off(m_toolbar->spectrumAction());
  for (const Page& page : m_pages) page.toggle->setChecked(false);
  panelToggled(m_steady, {}, false);
  m_canvas->hide();
  m_toolbar_frame->hide();
  m_panels->hide();
  emit figureShown(false);
  emit panelsChanged();
}

void FigureView::make(std::shared_ptr<const sim::SimState> run) {
  m_canvas = PlotCanvas::create(std::move(run), m_host);
  m_toolbar_frame = new QFrame(m_host);
  m_toolbar_frame->setObjectName("toolbar_frame");
  auto* rows = new QVBoxLayout(m_toolbar_frame);
  rows->setContentsMargins(0, 0, 0, 0);
  rows->setSpacing(2);
  m_toolbar = new NavigationToolbar(m_canvas, m_toolbar_frame);
  m_saves = new FigureSaves(m_canvas, m_toolbar, m_runner, m_host);
  rows->addWidget(m_toolbar);
  // Two lines, whatever it says, so nothing under it moves.
  m_caption = new CaptionLabel(2, m_toolbar_frame);
  m_caption->setObjectName("figure_caption");
  m_caption->setContentsMargins(6, 0, 6, 0);
  rows->addWidget(m_caption);

  m_panels = new PanelArea(m_host);
  m_panels->setObjectName("panels");
  m_panels->hide();
  // Docks made from now on take the places they had last time.
  if (!m_arrangement.isEmpty()) m_panels->restoreState(m_arrangement);
  m_measurements = new MeasurementPanel(m_canvas, m_toolbar, m_panels);
  m_measurements->hide();
  m_spectrum = new SpectrumPanel(m_canvas, m_toolbar, m_panels);
  m_spectrum->hide();
  m_steady = new SteadyStatePanel(m_canvas, m_panels);
  m_steady->hide();
  m_characteristic = new CharacteristicPanel(m_canvas, m_panels);
  m_characteristic->hide();
  // It sweeps the study's converter with the study's other settings.
  if (m_document) m_characteristic->setDocument(m_document);
  connect(m_measurements, &MeasurementPanel::activeChanged, this,
          [this](bool on) { panelToggled(m_measurements, "Measurements", on); });
  connect(m_measurements, &MeasurementPanel::needsRoom, this, &FigureView::panelsChanged);
  connect(m_spectrum, &SpectrumPanel::activeChanged, this,
          [this](bool on) { panelToggled(m_spectrum, "Spectrum", on); });
  // Whatever the user sets on the figure is the study's: said once it changed.
  auto say_choices = [this] {
    if (!m_showing) emit choicesChanged();
  };
  connect(m_canvas, &PlotCanvas::viewChanged, this, say_choices);
  connect(m_measurements->cursors(), &CursorTool::changed, this, say_choices);
  connect(m_spectrum, &SpectrumPanel::choicesChanged, this, say_choices);
  connect(m_toolbar->wholePeriodsAction(), &QAction::toggled, this, say_choices);
  connect(this, &FigureView::panelsChanged, this, say_choices);
  auto said = [this](const QString& text, bool failed) {
    emit status(text, failed ? Tone::error : Tone::normal);
  };
  connect(m_toolbar, &NavigationToolbar::status, this, said);
  connect(m_saves, &FigureSaves::status, this, said);
  connect(m_spectrum, &SpectrumPanel::status, this, said);
  connect(m_characteristic, &CharacteristicPanel::status, this, said);
  connect(m_measurements, &MeasurementPanel::hint, this,
          [this](const QString& text) { emit status(text, Tone::warning); });
  emit created();
}

void FigureView::setPage(QWidget* page, const QString& title, bool on) {
  if (m_panels) panelToggled(page, title, on);
}

void FigureView::showSteadyState() {
  // A load with inductance or back-EMF opens it; a converter that drives no
  // load closes it; a resistive load leaves it as the user left it (View >
  // Steady state opens it). Opened where it was not, it comes to the front;
  // already open, it stays where it is.
  const bool open = isOpen(m_steady);
  const bool on = m_canvas->simulation().load != nullptr || (open && m_steady->applies());
  if (on != open) panelToggled(m_steady, "Steady state", on);
}

bool FigureView::isOpen(QWidget* page) const {
  QDockWidget* dock = dockOf(page);
  return dock && !dock->isHidden();
}

QDockWidget* FigureView::dockOf(QWidget* page) const {
  const auto it = m_docks.find(page);
  return it == m_docks.end() ? nullptr : it->second;
}

QByteArray FigureView::arrangement() const {
  return m_panels ? m_panels->saveState() : m_arrangement;
}

void FigureView::restoreArrangement(const QByteArray& state) {
  m_arrangement = state;
  if (m_panels) m_panels->restoreState(state);
}

std::optional<study::Window> FigureView::span() const {
  if (!m_canvas) return std::nullopt;
  const View v = m_canvas->view();
  const View& home = m_canvas->history().homeView();
  if (v.x_lower == home.x_lower && v.x_upper == home.x_upper) return std::nullopt;
  return study::Window{to_s(v.x_lower), to_s(v.x_upper)};
}

study::Cursors FigureView::cursors() const {
  study::Cursors c;
  if (!m_canvas) return c;
  const auto& t = m_canvas->time();
  const auto a = m_measurements->cursors()->cursor(CursorTool::a);
  const auto b = m_measurements->cursors()->cursor(CursorTool::b);
  if (a && *a < t.size()) c.a = t[*a];
  if (b && *b < t.size()) c.b = t[*b];
  return c;
}

void FigureView::setDocument(study::Document* document) {
  m_document = document;
  connect(this, &FigureView::choicesChanged, this, &FigureView::capture);
  document->listen([guard = QPointer<FigureView>(this)](study::Document::Part part) {
    using Part = study::Document::Part;
    if (!guard || guard->m_capturing) return;
    if (part == Part::span || part == Part::cursors || part == Part::panels) guard->applyDocument();
  });
}

void FigureView::addPage(QWidget* page, const std::string& name, const QString& title,
                         QAction* toggle) {
  m_pages.push_back({page, name, toggle});
  connect(toggle, &QAction::toggled, this, [this, page, title](bool on) {
    setPage(page, title, on);
    capture();
  });
  connect(this, &FigureView::pageClosed, toggle, [page, toggle](QWidget* closed) {
    if (closed == page) toggle->setChecked(false);
  });
}

void FigureView::capture() {
  if (!m_document || m_capturing || !m_canvas) return;
  m_capturing = true;
  // Other panels' choices (the characteristic's figure) are theirs to set.
  study::PanelChoices p = m_document->panels();
  p.open.clear();
  addChoices(p);
  for (const Page& page : m_pages) {
    if (page.toggle->isChecked()) p.open.insert(page.name);
  }
  m_document->setSpan(span());
  m_document->setCursors(cursors());
  m_document->setPanels(p);
  m_capturing = false;
}

void FigureView::applyDocument() {
  if (!m_canvas) return;
  m_capturing = true;
  const study::PanelChoices p = m_document->panels();
  apply(m_document->span(), m_document->cursors(), p);
  for (const Page& page : m_pages) page.toggle->setChecked(p.open.count(page.name) > 0);
  m_capturing = false;
  capture();
}

void FigureView::addChoices(study::PanelChoices& p) const {
  if (!m_canvas) return;
  p.spectrum_line = m_spectrum->chosenKey();
  p.thd_orders = m_spectrum->orders();
  p.log_scale = m_spectrum->logarithmic();
  p.whole_periods = m_toolbar->wholePeriodsAction()->isChecked();
  if (isOpen(m_measurements)) p.open.insert("measure");
  if (isOpen(m_spectrum)) p.open.insert("spectrum");
  if (isOpen(m_steady)) p.open.insert("steady");
}

void FigureView::apply(const std::optional<study::Window>& span, const study::Cursors& cursors,
                       const study::PanelChoices& p) {
  if (!m_canvas) return;
  auto toggle = [](QAction* action, bool on) {
    if (action->isChecked() != on) action->trigger();
  };
  toggle(m_toolbar->measureAction(), p.open.count("measure") > 0);
  toggle(m_toolbar->spectrumAction(), p.open.count("spectrum") > 0);
  toggle(m_toolbar->wholePeriodsAction(), p.whole_periods);
  if (p.open.count("steady") && m_steady->applies()) panelToggled(m_steady, "Steady state", true);
  m_spectrum->chooseKey(p.spectrum_line);
  m_spectrum->setOrders(p.thd_orders);
  m_spectrum->setLogarithmic(p.log_scale);
  if (span && span->to > span->from) {
    View v = m_canvas->view();
    v.x_lower = to_ms(span->from);
    v.x_upper = to_ms(span->to);
    m_canvas->setView(v);
  }
  if (cursors.a) m_measurements->cursors()->placeAt(CursorTool::a, to_ms(*cursors.a));
  if (cursors.b) m_measurements->cursors()->placeAt(CursorTool::b, to_ms(*cursors.b));
}

void FigureView::panelToggled(QWidget* panel, const QString& title, bool on) {
  QDockWidget* dock = dockOf(panel);
  if (!dock && !on) return;
  if (!dock) {
    // A dock's close button turns its tool off, as the toolbar's toggle does.
    dock = new PanelDock(title, m_panels, [this, panel] {
      if (panel == m_measurements) {
        m_toolbar->measureAction()->setChecked(false);
      } else if (panel == m_spectrum) {
        m_toolbar->spectrumAction()->setChecked(false);
      } else if (panel == m_steady) {
        panelToggled(m_steady, {}, false);
      } else {
        panelToggled(panel, {}, false);
        emit pageClosed(panel);
      }
    });
    dock->setObjectName(panel->objectName() + "_dock");
    dock->setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable |
                      QDockWidget::DockWidgetFloatable);
    dock->setAllowedAreas(Qt::AllDockWidgetAreas);
    dock->setWidget(panel);
    panel->show();
    // Where the user put it the last time, if there was one; at first in
    // one of two columns side by side, the readings (Measure, Steady
    // state) in one and the spectrum and the host's pages in the other: a
    // tab beside a panel open in its own column, else a column of its own.
    if (m_arrangement.isEmpty() || !m_panels->restoreDockWidget(dock)) {
      auto left = [this](QWidget* page) { return page == m_measurements || page == m_steady; };
      QDockWidget* mine = nullptr;
      for (const auto& [page, d] : m_docks) {
        if (!d->isHidden() && !d->isFloating() && left(page) == left(panel)) mine = d;
      }
      m_panels->addDockWidget(Qt::BottomDockWidgetArea, dock, Qt::Horizontal);
      if (mine) m_panels->tabifyDockWidget(mine, dock);
    }
    m_docks[panel] = dock;
  }
  if (on) {
    dock->show();
    dock->raise();
    // A dock put back into its tab group comes to the front once the group's
    // tab bar has it.
    QTimer::singleShot(0, dock, [dock] {
      if (!dock->isHidden()) dock->raise();
    });
  } else {
    dock->hide();
  }
  bool any = false;
  for (const auto& [page, d] : m_docks) any = any || !d->isHidden();
  m_panels->setVisible(any);
  emit panelsChanged();
}

}  // namespace panels
