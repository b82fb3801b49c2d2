#include "plot/figure_view.h"

#include <QAction>
#include <QFrame>
#include <QLabel>
#include <QTabWidget>
#include <QVBoxLayout>

#include "plot/measurement_panel.h"
#include "plot/navigation_toolbar.h"
#include "plot/plot_canvas.h"
#include "plot/spectrum_panel.h"
#include "plot/steady_state_panel.h"

namespace plot {
namespace {

// The panels ask for no more room than they need, so at the window's
// natural size the figure keeps its own; extra room still goes to them.
class PanelArea : public QTabWidget {
 public:
  using QTabWidget::QTabWidget;
  QSize sizeHint() const override { return minimumSizeHint(); }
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

bool FigureView::show(const sim::SimState& state, bool keep_view) {
  if (!PlotCanvas::check(state)) return false;  // throws when the data do not fit
  if (!m_canvas) {
    make(state);
  } else {
    m_canvas->setSimulation(state, keep_view);
  }
  showSteadyState();
  return true;
}

void FigureView::make(const sim::SimState& state) {
  m_canvas = PlotCanvas::create(state, m_host);
  m_toolbar_frame = new QFrame(m_host);
  m_toolbar_frame->setObjectName("toolbar_frame");
  auto* rows = new QVBoxLayout(m_toolbar_frame);
  rows->setContentsMargins(0, 0, 0, 0);
  rows->setSpacing(2);
  m_toolbar = new NavigationToolbar(m_canvas, m_toolbar_frame, m_runner);
  rows->addWidget(m_toolbar);
  // Two lines, whatever it says, so nothing under it moves.
  m_caption = new CaptionLabel(2, m_toolbar_frame);
  m_caption->setObjectName("figure_caption");
  m_caption->setContentsMargins(6, 0, 6, 0);
  rows->addWidget(m_caption);

  m_panels = new PanelArea(m_host);
  m_panels->setObjectName("panels");
  m_panels->setDocumentMode(true);
  m_panels->setTabsClosable(true);
  m_panels->hide();
  m_measurements = new MeasurementPanel(m_canvas, m_toolbar, m_panels);
  m_measurements->hide();
  m_spectrum = new SpectrumPanel(m_canvas, m_toolbar, m_panels);
  m_spectrum->hide();
  m_steady = new SteadyStatePanel(m_canvas, m_panels);
  m_steady->hide();
  connect(m_measurements, &MeasurementPanel::activeChanged, this,
          [this](bool on) { panelToggled(m_measurements, "Measurements", on); });
  connect(m_measurements, &MeasurementPanel::needsRoom, this, &FigureView::panelsChanged);
  connect(m_spectrum, &SpectrumPanel::activeChanged, this,
          [this](bool on) { panelToggled(m_spectrum, "Spectrum", on); });
  // A tab's close button turns its tool off, as the toolbar's toggle does.
  connect(m_panels, &QTabWidget::tabCloseRequested, this, [this](int index) {
    QWidget* page = m_panels->widget(index);
    if (page == m_measurements) m_toolbar->measureAction()->setChecked(false);
    if (page == m_spectrum) m_toolbar->spectrumAction()->setChecked(false);
    if (page == m_steady) panelToggled(m_steady, {}, false);
    if (page != m_measurements && page != m_spectrum && page != m_steady) {
      panelToggled(page, {}, false);
      emit pageClosed(page);
    }
  });
  auto said = [this](const QString& text, bool failed) {
    emit status(text, failed ? Tone::error : Tone::normal);
  };
  connect(m_toolbar, &NavigationToolbar::status, this, said);
  connect(m_spectrum, &SpectrumPanel::status, this, said);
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
  const bool open = m_panels->indexOf(m_steady) >= 0;
  const bool on = m_canvas->simulation().load != nullptr || (open && m_steady->applies());
  if (on != open) panelToggled(m_steady, "Steady state", on);
}

void FigureView::panelToggled(QWidget* panel, const QString& title, bool on) {
  const int at = m_panels->indexOf(panel);
  if (on && at < 0) {
    m_panels->addTab(panel, title);
    m_panels->setCurrentWidget(panel);
  } else if (!on && at >= 0) {
    m_panels->removeTab(at);
    panel->hide();
  } else if (on) {
    m_panels->setCurrentWidget(panel);
  }
  m_panels->setVisible(m_panels->count() > 0);
  emit panelsChanged();
}

}  // namespace plot
