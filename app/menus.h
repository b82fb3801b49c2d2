#pragma once

class QAction;
class QMenu;
class QWidget;

namespace app {

class MainWindow;

// The menu bar: File (the figure's files, Simulate and plot, Quit), View
// (the figure's tools once there is a figure; see fill_view_menu) and Help.
// Returns the View menu.
QMenu* build_menus(MainWindow& window);

// The figure's tools and the window's pages in the View menu, with their keys.
void fill_view_menu(MainWindow& window, QMenu* view);

// Help > Figure keys (F1) and Help > About: boxes that return at once.
void show_keys(QWidget* parent);
void show_about(QWidget* parent);

}  // namespace app
