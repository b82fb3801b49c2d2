// The panels as docks: open together, arranged side by side or tabbed or
// floating, the form standing still, and the arrangement kept across
// starts.
#include <QDockWidget>
#include <QGroupBox>
#include <QMainWindow>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include "app/main_window.h"
#include "panels/figure_view.h"
#include "panels/job.h"
#include "panels/live_controls.h"
#include "panels/measurement_panel.h"
#include "panels/spectrum_panel.h"
#include "panels/steady_state_panel.h"
#include "plot/cursor_tool.h"
#include "plot/navigation_toolbar.h"
#include "plot/plot_canvas.h"
#include "qt_helpers.h"

namespace {

QRect placeIn(QWidget* widget, QWidget* window) {
  return QRect(widget->mapTo(window, QPoint(0, 0)), widget->size());
}

// Opens Measure, Spectrum, Steady state (a load with inductance opens it)
// and Explore.
void openFour(app::MainWindow& w) {
  convsim_test::enter(w, "lload", "50");
  QVERIFY(convsim_test::simulate_and_plot(w));
  w.toolbar()->measureAction()->trigger();
  w.toolbar()->spectrumAction()->trigger();
  w.exploreAction()->trigger();
  QApplication::processEvents();
}

}  // namespace

class TestDocks : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { panels::set_progress_delay(0); }

  // Four panels open at 1366 x 768: each in a dock of its own, each whole
  // in the window when brought to the front, and the form where it was
  // before any opened.
  void fourPanelsOpenAtOnceOnTheSmallScreen() {
    convsim_test::MessageBoxCloser closer;
    app::MainWindow w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    auto* form = w.findChild<QGroupBox*>("mighty");
    const QRect form_before = placeIn(form, &w);
    openFour(w);
    panels::FigureView* view = w.figureView();
    const QList<QWidget*> pages{w.measurementPanel(), w.spectrumPanel(), view->steadyStatePanel(),
                                w.liveControls()};
    const QRect screen = w.screen()->availableGeometry();
    QVERIFY(w.frameGeometry().width() <= screen.width());
    QVERIFY(w.frameGeometry().height() <= screen.height());
    for (QWidget* page : pages) {
      QVERIFY2(view->isOpen(page), qPrintable(page->objectName()));
      QDockWidget* dock = view->dockOf(page);
      QCOMPARE(dock->objectName(), page->objectName() + "_dock");
      dock->raise();
      QApplication::processEvents();
      QVERIFY2(page->isVisible(), qPrintable(page->objectName()));
      const QRect at = placeIn(dock, &w);
      QVERIFY2(w.rect().contains(at), qPrintable(page->objectName()));
      QVERIFY(at.height() >= page->minimumSizeHint().height());
    }
    QCOMPARE(placeIn(form, &w), form_before);
    // Side by side: two panels seen at once.
    view->panels()->splitDockWidget(view->dockOf(w.measurementPanel()),
                                    view->dockOf(w.liveControls()), Qt::Horizontal);
    QApplication::processEvents();
    QVERIFY(w.measurementPanel()->isVisible() && w.liveControls()->isVisible());
    QCOMPARE(placeIn(form, &w), form_before);
  }

  // A dock's close button turns its tool off, as the toolbar's toggle does.
  void closingADockTurnsItsToolOff() {
    convsim_test::MessageBoxCloser closer;
    app::MainWindow w;
    w.show();
    openFour(w);
    panels::FigureView* view = w.figureView();
    view->dockOf(w.spectrumPanel())->close();
    QVERIFY(!w.toolbar()->spectrumAction()->isChecked());
    QVERIFY(!view->isOpen(w.spectrumPanel()));
    view->dockOf(w.liveControls())->close();
    QVERIFY(!w.exploreAction()->isChecked());
    view->dockOf(w.measurementPanel())->close();
    view->dockOf(view->steadyStatePanel())->close();
    QApplication::processEvents();
    QVERIFY(!view->panels()->isVisible());  // the room goes back
  }

  // What the user sets on the figure and its panels is the document's, and
  // the document given to another window sets them there: the study moves
  // whole from one window to the next.
  void theDocumentHoldsWhatThePanelsShow() {
    convsim_test::MessageBoxCloser closer;
    app::MainWindow w;
    w.show();
    openFour(w);
    w.spectrumPanel()->chooseKey("v_s");
    w.spectrumPanel()->setOrders(50);
    w.spectrumPanel()->setLogarithmic(true);
    w.toolbar()->wholePeriodsAction()->trigger();
    w.measurementPanel()->cursors()->placeAt(plot::CursorTool::a, 12.5);
    plot::View v = w.canvas()->view();
    v.x_lower = 10;
    v.x_upper = 30;
    w.canvas()->setView(v);
    const study::Document& doc = w.document();
    const study::PanelChoices& p = doc.panels();
    QCOMPARE(p.spectrum_line, std::string("v_s"));
    QCOMPARE(p.thd_orders, std::size_t(50));
    QVERIFY(p.log_scale && p.whole_periods);
    QVERIFY((p.open == std::set<std::string>{"measure", "spectrum", "steady", "explore"}));
    QVERIFY(doc.span().has_value());
    QCOMPARE(doc.span()->from, 0.010);
    QCOMPARE(doc.span()->to, 0.030);
    QCOMPARE(doc.cursors().a.value_or(-1), 0.0125);
    QVERIFY(!doc.cursors().b);

    app::MainWindow other;
    other.show();
    convsim_test::enter(other, "lload", "50");
    QVERIFY(convsim_test::simulate_and_plot(other));
    other.document().setPanels(p);
    other.document().setSpan(doc.span());
    other.document().setCursors(doc.cursors());
    QApplication::processEvents();
    QVERIFY(other.toolbar()->measureAction()->isChecked());
    QVERIFY(other.toolbar()->spectrumAction()->isChecked());
    QVERIFY(other.exploreAction()->isChecked());
    QCOMPARE(other.spectrumPanel()->chosenKey(), std::string("v_s"));
    QCOMPARE(other.spectrumPanel()->orders(), std::size_t(50));
    QVERIFY(other.spectrumPanel()->logarithmic());
    QVERIFY(other.toolbar()->wholePeriodsAction()->isChecked());
    QCOMPARE(other.canvas()->view().x_lower, 10.0);
    QCOMPARE(other.canvas()->view().x_upper, 30.0);
    QCOMPARE(int(other.measurementPanel()->cursors()->cursor(plot::CursorTool::a).value_or(0)),
             1250);
    QVERIFY(other.document().panels() == p);
  }

  // Where the program remembers, the next window has the same size and
  // its docks where the user left them, whichever open first.
  void theArrangementIsKeptAcrossStarts() {
    QTemporaryDir dir;
    QSettings::setDefaultFormat(QSettings::IniFormat);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir.path());
    QCoreApplication::setOrganizationName("convsim-test");
    QCoreApplication::setApplicationName("docks");
    convsim_test::MessageBoxCloser closer;
    QSize size;
    {
      app::MainWindow w;
      w.show();
      openFour(w);
      w.resize(w.width() - 40, w.height() - 30);
      size = w.size();
      w.figureView()->dockOf(w.spectrumPanel())->setFloating(true);
      QApplication::processEvents();
      QVERIFY(convsim_test::close_discarding(w));
    }
    {
      app::MainWindow w;
      w.show();
      QVERIFY(QTest::qWaitForWindowExposed(&w));
      QCOMPARE(w.size(), size);
      openFour(w);
      QVERIFY(w.figureView()->dockOf(w.spectrumPanel())->isFloating());
      QVERIFY(!w.figureView()->dockOf(w.measurementPanel())->isFloating());
      w.close();
    }
    QCoreApplication::setOrganizationName(QString());
  }
};

QTEST_MAIN(TestDocks)
#include "test_docks.moc"
