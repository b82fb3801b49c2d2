// Renders the window offscreen after SIMULATE and PLOT and saves it as a PNG,
// to look at what a user sees:  snapshot OUT.png TYPE [ENTRY=TEXT ...] [xview=FROM:TO]
// (FROM and TO in ms zoom the time axis) [measure=A:B] (cursors at A and B ms,
// statistics over whole periods) [spectrum] [explore] [characteristic] [maximised].
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <cstdio>

#include "app/main_window.h"
#include "panels/characteristic_panel.h"
#include "panels/measurement_panel.h"
#include "plot/cursor_tool.h"
#include "plot/navigation_toolbar.h"
#include "plot/plot_canvas.h"

// Drives the real main window from the command line as a user would, then grabs it to an image.
// Arguments are scanned in several passes, so their effect follows a fixed order: form entries
// first, then simulation and plotting, then zoom, cursors, extra panels and maximising. Each stage
// relies on the one before, since the canvas and toolbar that later passes use are tested for null
// and their options skipped without them. The exit status is 2 for too few arguments, 1 when the
// image cannot be saved and 0 otherwise.
int main(int argc, char* argv[]) {
  // Qt reads the platform when QApplication is constructed, so this must come first; a value
  // already in the environment wins.
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  if (argc < 3) {
    std::fprintf(stderr, "usage: snapshot OUT.png TYPE [ENTRY=TEXT ...]\n");
    return 2;
  }
  app::MainWindow win;
  win.findChild<QRadioButton*>(QString("rad") + argv[2])->setChecked(true);
  for (int i = 3; i < argc; ++i) {
    const QString arg = argv[i];
    // Without an equals sign eq is -1, and left(-1) gives the whole argument, so a bare word is
    // looked up as a widget name too.
    const auto eq = arg.indexOf('=');
    if (auto* e = win.findChild<QLineEdit*>(arg.left(eq))) e->setText(arg.mid(eq + 1));
    // Combo boxes are matched by their item data, not by the text shown; an unmatched value gives
    // index -1, which clears the selection.
    if (auto* c = win.findChild<QComboBox*>(arg.left(eq)))
      c->setCurrentIndex(c->findData(arg.mid(eq + 1)));
    if (arg == "steady") win.findChild<QCheckBox*>("steady")->setChecked(true);
  }
  win.show();
  QTimer dismiss;
  // A modal message box would otherwise wait for a click that never comes; the timer keeps firing
  // inside the box's own event loop and accepts it.
  QObject::connect(&dismiss, &QTimer::timeout, [] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) box->accept();
  });
  dismiss.start(5);
  win.simulate();
  while (win.busy()) QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  // Plotting waits until busy() turns false, so that it has the finished run to draw.
  win.plt1();
  for (int i = 3; i < argc; ++i) {
    const QString arg = argv[i];
    if (!arg.startsWith("xview=") || !win.canvas()) continue;
    const QStringList range = arg.mid(6).split(':');
    // Starting from the current view keeps its other limits: xview=5:15 changes just the time
    // axis, to 5 and 15 ms.
    plot::View v = win.canvas()->view();
    v.x_lower = range.value(0).toDouble();
    v.x_upper = range.value(1).toDouble();
    win.canvas()->setView(v);
  }
  for (int i = 3; i < argc; ++i) {
    const QString arg = argv[i];
    if (!arg.startsWith("measure=") || !win.toolbar()) continue;
    const QStringList at = arg.mid(8).split(':');
    win.toolbar()->measureAction()->trigger();
    win.toolbar()->wholePeriodsAction()->trigger();
    plot::CursorTool* cursors = win.measurementPanel()->cursors();
    cursors->placeAt(plot::CursorTool::a, at.value(0).toDouble());
    cursors->placeAt(plot::CursorTool::b, at.value(1).toDouble());
  }
  for (int i = 3; i < argc; ++i) {
    if (QString(argv[i]) == "spectrum" && win.toolbar()) win.toolbar()->spectrumAction()->trigger();
    if (QString(argv[i]) == "explore") win.exploreAction()->trigger();
    if (QString(argv[i]) == "characteristic") {
      win.characteristicAction()->trigger();
      QApplication::processEvents();
      // Waits for the sweep to finish, so that the grab does not catch a half-filled chart.
      while (win.characteristicPanel()->pending()) {
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
      }
    }
    // A figure of the characteristic, by (the start of) its name.
    if (QString(argv[i]).startsWith("plot=")) {
      auto* box = win.findChild<QComboBox*>("characteristic_quantity");
      for (int k = 0; box && k < box->count(); ++k) {
        // There is no break, so with several matching names the last one stays selected.
        if (box->itemText(k).startsWith(QString(argv[i]).mid(5))) box->setCurrentIndex(k);
      }
    }
  }
  for (int i = 3; i < argc; ++i) {
    const QString arg = argv[i];
    if (arg == "maximised") win.showMaximized();
  }
  // Lets queued layout and paint work run before sizes are read and the window is grabbed.
  QApplication::processEvents();
  QApplication::processEvents();
  std::fprintf(stderr, "size %dx%d, minimum %dx%d\n", win.width(), win.height(),
               win.minimumSizeHint().width(), win.minimumSizeHint().height());
  if (auto* content = win.findChild<QWidget*>("content")) {
    std::fprintf(stderr, "content %dx%d, its minimum %dx%d\n", content->width(), content->height(),
                 content->minimumSizeHint().width(), content->minimumSizeHint().height());
  }
  if (auto* panels = win.findChild<QWidget*>("panels")) {
    std::fprintf(stderr, "panels %dx%d at %d,%d, visible %d, minimum %dx%d\n", panels->width(),
                 panels->height(), panels->x(), panels->y(), int(panels->isVisible()),
                 panels->minimumSizeHint().width(), panels->minimumSizeHint().height());
    auto* content = win.findChild<QWidget*>("content");
    // indexOf gives -1 when the panels are not in the content's layout.
    std::fprintf(stderr, "in the grid: %d, parent %s\n", content->layout()->indexOf(panels),
                 qPrintable(panels->parentWidget()->objectName()));
  }
  return win.grab().save(argv[1]) ? 0 : 1;
}
