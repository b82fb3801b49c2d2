/*
 * Builds the row of actions that drives one PlotCanvas and keeps the button states in step with
 * it. Home, Back and Forward call the canvas directly, and its historyChanged signal comes back to
 * refresh(). Pan and Zoom go through choose(), which turns their check states into the canvas
 * mode, while Measure's toggled handler clears that mode from the other side. Pointer text flows
 * straight from the canvas into the readout label.
 */
#include "plot/navigation_toolbar.h"

#include <QAction>
#include <QLabel>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "plot/icons.h"
#include "plot/plot_canvas.h"

namespace plot {
NavigationToolbar::NavigationToolbar(PlotCanvas* canvas, QWidget* parent)
    : QWidget(parent), m_canvas(canvas), m_bar(new QToolBar(this)) {
  setObjectName("toolbar");
  auto* rows = new QVBoxLayout(this);
  rows->setContentsMargins(0, 0, 0, 0);
  rows->setSpacing(0);
  rows->addWidget(m_bar);
  // Icons, with the name and key in each tooltip, so that one row holds
  // every tool at the figure's width.
  m_bar->setToolButtonStyle(Qt::ToolButtonIconOnly);
  m_bar->setIconSize(QSize(18, 18));

  // Each action is a child of the toolbar, which therefore owns it even though add() also
  // registers it with the canvas. The text isn't drawn in the icon-only bar, but add() reuses it
  // as the button's accessible name.
  auto make = [&](Icon which, const QString& text) { return new QAction(icon(which), text, this); };
  m_home = add(make(Icon::home, "Home"), "Home: back to the first view",
               {QKeySequence(Qt::Key_H), QKeySequence(Qt::Key_Home)});
  m_back = add(make(Icon::back, "Back"), "Back to the previous view",
               {QKeySequence(Qt::Key_C), QKeySequence(Qt::Key_Backspace),
                QKeySequence(Qt::ALT | Qt::Key_Left)});
  m_forward = add(make(Icon::forward, "Forward"), "Forward to the next view",
                  {QKeySequence(Qt::Key_V), QKeySequence(Qt::ALT | Qt::Key_Right)});
  m_bar->addSeparator();
  m_pan = add(make(Icon::pan, "Pan"),
              "Pan: drag to move the view; the wheel zooms time, Shift+wheel the values",
              {QKeySequence(Qt::Key_P)});
  m_zoom = add(make(Icon::zoom, "Zoom"), "Zoom to rectangle: drag a rectangle to zoom into",
               {QKeySequence(Qt::Key_O)});
  m_pan->setCheckable(true);
  m_zoom->setCheckable(true);
  m_bar->addSeparator();
  // Their keys belong to the window (File menu), so they work wherever the
  // focus is.
  m_save = add(make(Icon::save, "Save"), "Save the figure as PNG or PDF (Ctrl+Alt+S)", {});
  m_csv = add(make(Icon::csv, "CSV"),
              "CSV: save the samples in the visible time window (Ctrl+Alt+E)", {});
  m_bar->addSeparator();
  m_measure = add(make(Icon::measure, "Measure"),
                  "Measure: click for cursor A, Shift+click or right-click for cursor B, arrow "
                  "keys step A (Shift: B); statistics of the visible window",
                  {QKeySequence(Qt::Key_M)});
  m_measure->setCheckable(true);
  m_whole = add(make(Icon::whole_periods, "Whole periods"),
                "Whole periods: cut the statistics window to a whole number of periods",
                {QKeySequence(Qt::Key_W)});
  m_whole->setCheckable(true);
  // Measure starts unchecked and toggled fires only on a change, so the initial disabled state has
  // to be set by hand.
  m_whole->setEnabled(false);
  m_spectrum = add(make(Icon::spectrum, "Spectrum"),
                   "Spectrum: harmonics, THD and figures of merit of the visible whole periods",
                   {QKeySequence(Qt::Key_F)});
  m_spectrum->setCheckable(true);
  // Null until here, so the add() calls above append in order; an action added later would land
  // before this separator and leave the readout last.
  m_tools_end = m_bar->addSeparator();
  m_readout = new QLabel(this);
  m_readout->setObjectName("readout");
  m_readout->setContentsMargins(6, 0, 6, 0);
  // Reserves room for a typical long reading, so the label doesn't resize with every pointer move.
  m_readout->setMinimumWidth(
      m_readout->fontMetrics().horizontalAdvance("t = -00.0000 ms   y = -000.00 V"));
  m_bar->addWidget(m_readout);

  connect(m_home, &QAction::triggered, m_canvas, &PlotCanvas::home);
  connect(m_back, &QAction::triggered, m_canvas, &PlotCanvas::back);
  connect(m_forward, &QAction::triggered, m_canvas, &PlotCanvas::forward);
  // triggered, unlike toggled, stays silent on setChecked(), so unchecking Pan or Zoom from code
  // never re-enters choose().
  connect(m_pan, &QAction::triggered, this, [this] { choose(m_pan); });
  connect(m_zoom, &QAction::triggered, this, [this] { choose(m_zoom); });
  // toggled also fires when choose() unchecks Measure, so Whole periods is disabled then too; it
  // keeps its own check mark meanwhile.
  connect(m_measure, &QAction::toggled, m_whole, &QAction::setEnabled);
  connect(m_measure, &QAction::toggled, this, [this](bool on) {
    if (!on || (!m_pan->isChecked() && !m_zoom->isChecked())) return;
    // These calls don't run choose(), so the canvas mode must be reset explicitly below, or
    // dragging would still pan or zoom with both buttons up.
    m_pan->setChecked(false);
    m_zoom->setChecked(false);
    m_canvas->setMode(PlotCanvas::Mode::none);
    emit status("Measure: click a panel for cursor A, Shift+click for B; pan and zoom are off.",
                false);
  });
  connect(m_canvas, &PlotCanvas::historyChanged, this, &NavigationToolbar::refresh);
  connect(m_canvas, &PlotCanvas::pointerMoved, m_readout, &QLabel::setText);
  // The canvas set up its history before the connections above existed, so the first state is read
  // here.
  refresh();
}

QAction* NavigationToolbar::add(QAction* a, const QString& tip, const QList<QKeySequence>& keys) {
  a->setShortcuts(keys);
  // Keys act while the figure (or this toolbar) has the focus, so they
  // never take letters typed into the form.
  a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  // The shortcut context counts from the widgets holding the action: this covers focus in the
  // canvas, and insertion into the bar covers the toolbar.
  m_canvas->addAction(a);
  QStringList names;
  for (const auto& k : keys) names << k.toString(QKeySequence::NativeText);
  a->setToolTip(QString("%1 (%2)").arg(tip, names.join(", ")));
  m_bar->insertAction(m_tools_end ? m_tools_end : nullptr, a);
  if (auto* button = m_bar->widgetForAction(a)) {
    // Tab can reach the button, but a click leaves the focus where it was, for example on the
    // figure.
    button->setFocusPolicy(Qt::TabFocus);
    button->setAccessibleName(a->text());
  }
  return a;
}

void NavigationToolbar::refresh() {
  m_back->setEnabled(m_canvas->history().canBack());
  m_forward->setEnabled(m_canvas->history().canForward());
}

void NavigationToolbar::choose(QAction* mode) {
  // Pan, Zoom and Measure's clicks exclude each other; pressing the active
  // one turns it off.
  QAction* other = mode == m_pan ? m_zoom : m_pan;
  // Qt flips the check state before emitting triggered, so this is the new state. With Zoom
  // active, pressing Pan arrives here with both checked; Zoom and Measure are then cleared and the
  // mode becomes pan. Pressing Pan again skips this block and ends in none.
  if (mode->isChecked()) {
    other->setChecked(false);
    m_measure->setChecked(false);
  }
  m_canvas->setMode(m_pan->isChecked()    ? PlotCanvas::Mode::pan
                    : m_zoom->isChecked() ? PlotCanvas::Mode::zoom
                                          : PlotCanvas::Mode::none);
  // The status line follows the mode.
  emit status(m_pan->isChecked() ? QString("Pan: drag a panel to move the view; P turns it off.")
              : m_zoom->isChecked()
                  ? QString("Zoom: drag a rectangle on a panel to zoom into it; O turns it off.")
                  : QString("Pan and zoom are off: the wheel still zooms about the pointer."),
              false);
}

bool NavigationToolbar::cursorsPlaced() const {
  const QCPLayer* layer = m_canvas->layer("cursors");
  // An item's visible() reports its own flag, not its layer's, so a hidden layer must be ruled out
  // first. Saving a file without cursors hides just the layer.
  if (!layer || !layer->visible()) return false;
  for (const QCPLayerable* item : layer->children()) {
    if (item->visible()) return true;
  }
  return false;
}

}  // namespace plot
