/*
 * Builds the window's menus in two stages, because the figure's tools come only with a figure.
 * build_menus fills File and Help at once and leaves a placeholder in View; fill_view_menu later
 * replaces it with the toolbar's own actions and the window's pages. The help boxes open through
 * inform, so the event loop goes on while they are up.
 */
#include "app/menus.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

#include "app/main_window.h"
#include "app/runs.h"
#include "app/sessions.h"
#include "panels/figure_saves.h"
#include "panels/figure_view.h"
#include "panels/steady_state_panel.h"
#include "plot/navigation_toolbar.h"

#ifndef CONVSIM_VERSION
#define CONVSIM_VERSION "unknown"
#endif

namespace app {

// The menu bar, the figure view and the sessions are used right away, so the window must have made
// all three before this call.
QMenu* build_menus(MainWindow& window) {
  QMenuBar* bar = window.menuBar();
  panels::FigureView* figure = window.figureView();
  QMenu* file = bar->addMenu("&File");
  // This separator marks a place: the session actions are added further down but inserted before
  // it, so New, Open and Save end up above the figure's files.
  QAction* figure_files = file->addSeparator();
  // saves() is asked for at each trigger and not here, as it can still be null while the menus are
  // built; the action then does nothing.
  QAction* save = file->addAction("&Save figure\u2026", &window, [figure] {
    if (figure->saves()) figure->saves()->saveFigure();
  });
  QAction* csv = file->addAction("&Export visible samples as CSV\u2026", &window, [figure] {
    if (figure->saves()) figure->saves()->saveWaveforms();
  });
  // Ctrl+S and Ctrl+Shift+S belong to the session's actions. Qt treats keys shared by two enabled
  // actions of one window as ambiguous and runs neither.
  save->setShortcut(QKeySequence("Ctrl+Alt+S"));
  csv->setShortcut(QKeySequence("Ctrl+Alt+E"));
  save->setEnabled(false);
  csv->setEnabled(false);
  file->addSeparator();
  QAction* run = file->addAction("Simulate and &plot", &window, &MainWindow::simulateAndPlot);
  run->setObjectName("simulate_and_plot");
  run->setShortcut(QKeySequence(Qt::Key_F5));
  for (QAction* a : {save, csv, run}) {
    a->setShortcutContext(Qt::WindowShortcut);
    window.addAction(a);
  }
  QObject::connect(figure, &panels::FigureView::created, &window, [save, csv] {
    save->setEnabled(true);
    csv->setEnabled(true);
  });
  // A disabled action ignores its shortcut too, so Ctrl+Alt+S does nothing while no figure is
  // shown.
  QObject::connect(figure, &panels::FigureView::figureShown, &window, [save, csv](bool on) {
    save->setEnabled(on);
    csv->setEnabled(on);
  });
  file->addSeparator();
  window.sessions()->addActions(file, figure_files);
  // Quit closes the window instead of ending the application, so closeEvent runs and can still
  // refuse.
  QAction* quit = file->addAction("&Quit", &window, &QWidget::close);
  quit->setShortcut(QKeySequence::Quit);
  quit->setShortcutContext(Qt::WindowShortcut);

  QMenu* view = bar->addMenu("&View");
  view->setObjectName("view_menu");
  view->addAction("The figure's tools appear here after the first PLOT.")->setEnabled(false);

  QMenu* help = bar->addMenu("&Help");
  QAction* keys = help->addAction("Figure &keys", &window, [&window] { show_keys(&window); });
  keys->setShortcut(QKeySequence::HelpContents);
  keys->setShortcutContext(Qt::WindowShortcut);
  // F1 works wherever the focus is in the window.
  window.addAction(keys);
  help->addAction("&About convsim", &window, [&window] { show_about(&window); });
  return view;
}

// The toolbar is used without a null check, so the figure must have been created first. clear()
// deletes the actions the menu owns, such as the steady state one, and only takes out the
// toolbar's, so a second call leaves no duplicates.
void fill_view_menu(MainWindow& window, QMenu* view) {
  panels::FigureView* figure = window.figureView();
  view->clear();
  plot::NavigationToolbar* bar = figure->toolbar();
  for (QAction* a : {bar->homeAction(), bar->backAction(), bar->forwardAction()}) {
    view->addAction(a);
  }
  view->addSeparator();
  view->addAction(bar->panAction());
  view->addAction(bar->zoomAction());
  view->addSeparator();
  for (QAction* a : {bar->measureAction(), bar->wholePeriodsAction(), bar->spectrumAction()}) {
    view->addAction(a);
  }
  // Whether the panel applies is decided at each click, since the converter can change after the
  // menu is filled.
  QAction* steady = view->addAction("&Steady state", &window, [&window, figure] {
    if (figure->steadyStatePanel()->applies()) {
      figure->setPage(figure->steadyStatePanel(), "Steady state", true);
    } else {
      window.say("The inverter drives no load of the form: it has no steady state to show.",
                 Tone::warning);
    }
  });
  steady->setObjectName("steady_state_action");
  view->addSeparator();
  view->addAction(window.exploreAction());
  view->addAction(window.characteristicAction());
}

// The table is written by hand and reads nothing from the actions: a shortcut changed in
// build_menus has to be changed here as well.
void show_keys(QWidget* parent) {
  inform(parent, "Figure keys",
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

// The two-argument arg() fills %1 and %2 in one pass, so a percent sign in the version text is not
// taken for a placeholder. qVersion() gives the Qt loaded at run time, not the one compiled
// against.
void show_about(QWidget* parent) {
  inform(parent, "About convsim",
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

}  // namespace app
