#include "app/main_window.h"

#include <QAction>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QSettings>
#include <QVBoxLayout>
#include <algorithm>

#include "app/form_view.h"
#include "app/menus.h"
#include "app/sessions.h"
#include "app/status_line.h"
#include "panels/caption_label.h"
#include "panels/characteristic_panel.h"
#include "panels/figure_view.h"
#include "panels/job.h"
#include "panels/live_controls.h"
#include "plot/figure_layout.h"
#include "plot/plot_canvas.h"
#include "study/caption.h"

namespace app {
namespace {

// The figure's height, px, as far as the panels under it may shrink it:
// room for three panels' axes and legends.
constexpr int figure_least_height = 300;

}  // namespace

MainWindow::MainWindow(QWidget* parent) : QWidget(parent), m_runner(new panels::JobRunner(this)) {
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
  m_grid->setVerticalSpacing(4);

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
  // Extra room goes to the figure and the panels, so the form and the
  // buttons stay where they are whatever opens or changes.
  m_grid->setColumnStretch(2, 1);
  m_grid->setRowStretch(4, 1);

  // The form and the document follow each other: an edit goes into the
  // document, and a document changed otherwise (a study opened, a point of
  // the characteristic chosen) goes onto the form.
  m_form = new FormView(m_content, m_grid, this);
  m_document.setForm(m_form->texts());
  m_document.setConverter(m_form->converter());
  connect(m_form, &FormView::changed, this, [this] { m_document.setForm(m_form->texts()); });
  connect(m_form, &FormView::converterChanged, this,
          [this](const sim::ConverterSpec* c) { m_document.setConverter(*c); });
  m_document.listen([this](study::Document::Part part) {
    using Part = study::Document::Part;
    if (part == Part::form) m_form->setTexts(m_document.form());
    if (part == Part::converter) m_form->setConverter(m_document.converter());
    if (part == Part::form || part == Part::converter) updateCaption();
    // A new study shows no run: its figure goes too.
    if (part == Part::shown && m_figure && !m_document.shown().converter()) m_figure->clear();
  });
  connect(m_form, &FormView::refused, this,
          [this](const QString& text) { say(text, Tone::error); });

  auto button = [this](const char* text, const char* name, int column) {
    auto* b = new QPushButton(text, m_content);
    b->setObjectName(name);
    b->setFont(verdana_bold());
    m_grid->addWidget(b, 2, column, Qt::AlignCenter);
    return b;
  };
  QPushButton* btn = button("SIMULATE", "btn", 0);
  QPushButton* btn1 = button("PLOT", "btn1", 1);
  connect(btn, &QPushButton::clicked, this, &MainWindow::simulate);
  connect(btn1, &QPushButton::clicked, this, &MainWindow::plt1);

  // What the last action did, across the form's columns.
  m_status = new StatusLine(m_content);
  m_grid->addWidget(m_status, 3, 0, 1, 2);
  say("Choose a converter, press SIMULATE, then PLOT.", Tone::normal);

  // Tab follows the screen: the entries top to bottom, the choice of
  // converter (arrow keys move within it), its load, then the two buttons.
  std::vector<QWidget*> order = m_form->tabOrder();
  order.push_back(btn);
  order.push_back(btn1);
  for (std::size_t i = 0; i + 1 < order.size(); ++i) setTabOrder(order[i], order[i + 1]);

  m_figure = new panels::FigureView(m_content, m_runner);
  m_figure->setDocument(&m_document);
  connect(m_figure, &panels::FigureView::created, this, &MainWindow::placeFigure);
  connect(m_figure, &panels::FigureView::panelsChanged, this, &MainWindow::growToFit);
  connect(m_figure, &panels::FigureView::status, this, &MainWindow::say);

  m_runs = new Runs(m_document, m_form, m_runner, m_figure, this);
  connect(m_runs, &Runs::said, this, &MainWindow::say);
  connect(m_runs, &Runs::changed, this, &MainWindow::updateCaption);

  // The sliders: a page of the panel area, once there is a figure to follow.
  m_live = new LiveControls(m_document, m_content);
  m_live->hide();
  m_live->setConverter(m_document.converter());
  connect(m_form, &FormView::converterChanged, this, [this](const sim::ConverterSpec* c) {
    m_runs->dropLiveMove();
    m_live->setConverter(*c);
  });
  connect(m_live, &LiveControls::moved, m_runs, &Runs::liveMoved);
  // The entry moved first and the caption heard of it: now it is a drag.
  connect(m_live, &LiveControls::moved, this, &MainWindow::updateCaption);
  m_explore = pageAction("&Explore settings live", "explore", "Ctrl+E");
  m_explore->setToolTip("Explore: drag the settings and watch the figure follow (Ctrl+E)");
  m_characteristic_action =
      pageAction("Control &characteristic", "characteristic_action", "Ctrl+K");

  m_sessions = new Sessions(m_document, m_runs, this);
  connect(m_sessions, &Sessions::said, this, [this](const QString& text, bool failed) {
    say(text, failed ? Tone::error : Tone::warning);
  });
  m_view_menu = build_menus(*this);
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

MainWindow::~MainWindow() {
  // The figure's tools may still have a job reading the waveforms.
  m_runner->stop();
  // The figure and its panels keep the document's listeners: they go while
  // it is still here.
  delete m_scroll;
}

bool MainWindow::remembers() { return !QCoreApplication::organizationName().isEmpty(); }

QAction* MainWindow::pageAction(const QString& text, const char* name, const char* keys) {
  const QKeySequence sequence(keys);
  // The menu entry toggles the page and shows its keys; the keys open it,
  // and once it is open bring it to the front with the keyboard in it: a
  // second press never closes it.
  auto* action = new QAction(text + '\t' + sequence.toString(QKeySequence::NativeText), this);
  action->setObjectName(name);
  action->setCheckable(true);
  action->setEnabled(false);  // until there is a figure
  addAction(action);
  auto* key = new QAction(this);
  key->setObjectName(QString(name) + "_key");
  key->setShortcut(sequence);
  key->setShortcutContext(Qt::WindowShortcut);
  connect(key, &QAction::triggered, this, [this, action] {
    if (!action->isEnabled()) return;
    if (!action->isChecked()) {
      action->setChecked(true);
    } else {
      focusPage(action);
    }
  });
  addAction(key);
  return action;
}

void MainWindow::focusPage(QAction* action) {
  if (action == m_explore) {
    m_figure->setPage(m_live, "Explore", true);
    if (m_live->firstSlider()) m_live->firstSlider()->setFocus();
  } else if (action == m_characteristic_action && characteristicPanel()) {
    m_figure->setPage(characteristicPanel(), "Characteristic", true);
    characteristicPanel()->setFocus();
  }
}

QSize MainWindow::naturalSize() const {
  QSize natural = m_content->sizeHint();
  natural.rheight() += m_menus->sizeHint().height();
  return natural;
}

QSize MainWindow::sizeHint() const {
  QSize natural = naturalSize();
  if (const QScreen* s = screen()) natural = natural.boundedTo(s->availableGeometry().size());
  return natural;
}

QLineEdit* MainWindow::markedEntry() const { return m_form->marked(); }
bool MainWindow::busy() const { return m_runner->busy(); }
QLabel* MainWindow::status() const { return m_status; }
plot::PlotCanvas* MainWindow::canvas() const { return m_figure->canvas(); }
plot::NavigationToolbar* MainWindow::toolbar() const { return m_figure->toolbar(); }
panels::MeasurementPanel* MainWindow::measurementPanel() const {
  return m_figure->measurementPanel();
}
panels::SpectrumPanel* MainWindow::spectrumPanel() const { return m_figure->spectrumPanel(); }
panels::CaptionLabel* MainWindow::caption() const { return m_figure->caption(); }
panels::CharacteristicPanel* MainWindow::characteristicPanel() const {
  return m_figure->characteristicPanel();
}

void MainWindow::say(const QString& text, Tone tone) {
  m_status->say(text, tone);
  if (tone == Tone::error) emit failed(text);
}

void MainWindow::placeFigure() {
  placePanels();
  m_figure->canvas()->setMinimumHeight(figure_least_height);
  // The canvas covers the plot area's frame from now on; the frame's size
  // would hold the figure's cells at their natural height.
  findChild<QWidget*>("res")->hide();
  m_figure->canvas()->show();
  m_figure->toolbarFrame()->show();
  // Tab goes from PLOT to the figure, whose keys then work.
  setTabOrder(findChild<QWidget*>("btn1"), m_figure->canvas());

  connect(m_characteristic_action, &QAction::toggled, characteristicPanel(),
          &panels::CharacteristicPanel::setActive);
  m_figure->addPage(m_live, "explore", "Explore", m_explore);
  m_figure->addPage(characteristicPanel(), "characteristic", "Characteristic",
                    m_characteristic_action);
  // The sliders take the keyboard as they open.
  connect(m_explore, &QAction::toggled, this, [this](bool on) {
    if (on && m_live->firstSlider()) m_live->firstSlider()->setFocus();
  });
  m_explore->setEnabled(true);
  m_characteristic_action->setEnabled(true);
  connect(m_figure, &panels::FigureView::figureShown, this, [this](bool on) {
    findChild<QWidget*>("res")->setVisible(!on);
    m_explore->setEnabled(on);
    m_characteristic_action->setEnabled(on);
  });
  fill_view_menu(*this, m_view_menu);
  growToFit();
}

void MainWindow::updateCaption() {
  panels::CaptionLabel* label = caption();
  if (!label || !canvas()) return;
  // What the figure on show was drawn from.
  const sim::SimState& shown = m_document.shown();
  study::Caption c =
      study::figure_caption(shown, simstate(), m_document.converter(), m_document.form());
  // While the figure follows the sliders the form is a frame ahead of it at
  // most: it says what it shows, not that SIMULATE is wanted.
  if (c.stale && m_runs->following() && shown.converter() == &m_document.converter()) {
    c = study::figure_caption(shown, shown, m_document.converter(), shown.settings.form);
  }
  label->setStyleSheet(c.stale ? "color: #8a5a00; font-weight: bold;" : "color: #333333;");
  label->setCaption(QString::fromStdString(c.text));
}

void MainWindow::placePanels() {
  QWidget* panels = m_figure->panels();
  if (!panels) return;
  QWidget* canvas = m_figure->canvas();
  QWidget* toolbar = m_figure->toolbarFrame();
  // The panels sit under the form, beside the figure, while they fit its
  // columns. Wider (two columns of panels side by side), they go across the
  // window under the form and the figure. Where the screen is too short for
  // that under a figure of its full height, the figure ends level with the
  // form instead, its toolbar beside the buttons and the status line, and
  // the panels have the room under them.
  m_grid->removeWidget(panels);
  m_grid->removeWidget(canvas);
  m_grid->removeWidget(toolbar);
  // The form's columns as wide, and its first row as tall, as their own
  // widgets ask, whatever the panels made them.
  int column_width[2] = {0, 0}, form_height = 0;
  for (int i = 0; i < m_grid->count(); ++i) {
    int row = 0, column = 0, rows = 0, columns = 0;
    m_grid->getItemPosition(i, &row, &column, &rows, &columns);
    if (row < 1 || column >= 2) continue;
    const QSize hint = m_grid->itemAt(i)->sizeHint();
    if (columns == 1) column_width[column] = std::max(column_width[column], hint.width());
    if (row == 1 && rows == 1) form_height = std::max(form_height, hint.height());
  }
  const int form_width = column_width[0] + m_grid->horizontalSpacing() + column_width[1];
  const bool across = !panels->isHidden() && panels->minimumSizeHint().width() > form_width;
  canvas->setMaximumHeight(QWIDGETSIZE_MAX);
  if (across) {
    m_grid->addWidget(canvas, 1, 2, 4, 1);
    m_grid->addWidget(toolbar, 5, 2);
    m_grid->addWidget(panels, 6, 0, 1, 3);
    m_grid->activate();
    const QSize frame = frameGeometry().size() - size();
    const int least = m_content->minimumSizeHint().height() + m_menus->sizeHint().height();
    const QScreen* s = screen();
    if (!s || least + frame.height() <= s->availableGeometry().height()) return;
    m_grid->removeWidget(panels);
    m_grid->removeWidget(canvas);
    m_grid->removeWidget(toolbar);
    // As tall as the form, so that the room left goes to the panels and
    // the buttons under the form stay where they were.
    canvas->setMaximumHeight(std::max(form_height, canvas->minimumHeight()));
    m_grid->addWidget(canvas, 1, 2);
    m_grid->addWidget(toolbar, 2, 2, 2, 1);
    m_grid->addWidget(panels, 4, 0, 2, 3);
  } else {
    m_grid->addWidget(canvas, 1, 2, 4, 1);
    m_grid->addWidget(toolbar, 5, 2);
    m_grid->addWidget(panels, 4, 0, 2, 2);
  }
}

void MainWindow::growToFit() {
  placePanels();
  // Beyond the screen the content scrolls. The rows above the panels keep
  // their heights, so nothing else moves.
  m_grid->activate();
  QSize need = m_content->sizeHint();
  need.rheight() += m_menus->sizeHint().height();
  // The frame (title bar and borders) stays on the screen too.
  const QSize frame = frameGeometry().size() - size();
  if (const QScreen* s = screen()) need = need.boundedTo(s->availableGeometry().size() - frame);
  if (height() < need.height() || width() < need.width()) {
    resize(std::max(width(), need.width()), std::max(height(), need.height()));
  }
}

void MainWindow::closeEvent(QCloseEvent* event) {
  // Unsaved changes: the window asks, and closes itself once answered. A
  // job under way is cancelled first, so that nothing it ends with (its
  // box) comes over the question.
  const bool stopped = busy() && m_sessions->modified();
  if (stopped) {
    m_runs->stop();
    say(!m_document.simstate().converter()
            ? "Cancelled, to close the window: nothing was simulated."
            : "Cancelled, to close the window: the stored simulation is the one before.",
        Tone::warning);
  }
  if (!m_sessions->mayClose()) {
    // The window stays; the job it stopped to ask stays stopped.
    if (stopped) {
      say(!m_document.simstate().converter()
              ? "The window stays open; the job under way was stopped to ask: nothing was "
                "simulated."
              : "The window stays open; the job under way was stopped to ask: the stored "
                "simulation is the one before.",
          Tone::warning);
    }
    event->ignore();
    return;
  }
  // A job under way is cancelled; its work stops within one block.
  m_runs->stop();
  if (remembers()) {
    QSettings settings;
    settings.setValue("window/geometry", saveGeometry());
    settings.setValue("window/panels", m_figure->arrangement());
  }
  event->accept();
}

}  // namespace app
