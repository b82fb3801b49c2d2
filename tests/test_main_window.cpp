#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QtTest>
#include <iostream>
#include <sstream>

#include "app/main_window.h"
#include "plot/navigation_toolbar.h"
#include "plot/plot_canvas.h"

namespace {

// Everything written to std::cerr while it lives.
class CaptureStderr {
 public:
  CaptureStderr() : m_old(std::cerr.rdbuf(m_buffer.rdbuf())) {}
  ~CaptureStderr() { std::cerr.rdbuf(m_old); }
  std::string text() const { return m_buffer.str(); }

 private:
  std::ostringstream m_buffer;
  std::streambuf* m_old;
};

}  // namespace

class TestMainWindow : public QObject {
  Q_OBJECT

 private:
  // Clicks a button and closes any message box it opens; returns the box's
  // "title|text", or an empty string when none appeared.
  static QString clickAndDismiss(QAbstractButton* button) {
    QString shown;
    QTimer poll;
    poll.setInterval(5);
    connect(&poll, &QTimer::timeout, [&] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        shown = box->windowTitle() + "|" + box->text();
        box->accept();
      }
    });
    poll.start();
    QTest::mouseClick(button, Qt::LeftButton);
    return shown;
  }

  template <class T>
  static T* find(const QWidget& w, const char* name) {
    T* child = w.findChild<T*>(name);
    if (!child) qWarning("no widget named %s", name);
    return child;
  }

 private slots:
  void startsWithTheDefaults() {
    app::MainWindow w;
    QCOMPARE(w.windowTitle(), QString("Simulation of Power Converters"));
    const char* names[] = {"peamp", "freq", "simtime", "sf", "m", "alpha"};
    const char* texts[] = {"230", "50", "0.06", "1000", "0.8", "45"};
    int previousY = -1;
    w.show();
    for (int i = 0; i < 6; ++i) {
      auto* entry = find<QLineEdit>(w, names[i]);
      QVERIFY(entry);
      QCOMPARE(entry->text(), QString(texts[i]));
      // Shown top to bottom in this order.
      const int y = entry->mapTo(&w, QPoint(0, 0)).y();
      QVERIFY2(y > previousY, names[i]);
      previousY = y;
    }
    QCOMPARE(w.selected(), 1);
    QVERIFY(find<QRadioButton>(w, "rad1")->isChecked());
    QCOMPARE(find<QRadioButton>(w, "rad5")->text(), QString("DC Chopper"));
    QCOMPARE(find<QGroupBox>(w, "mighty")->title(), QString("Simulation Parameters"));
    QCOMPARE(find<QGroupBox>(w, "contypes")->title(),
             QString("Types of Converters (Select One, Simulate and Plot)"));
    QCOMPARE(find<QGroupBox>(w, "res")->title(), QString("Plot Area"));
    QCOMPARE(find<QPushButton>(w, "btn")->text(), QString("SIMULATE"));
    QCOMPARE(find<QPushButton>(w, "btn1")->text(), QString("PLOT"));
    auto* banner = find<QLabel>(w, "a_title");
    QCOMPARE(banner->text(), QString("SIMULATION OF POWER CONVERTERS"));
    QVERIFY(banner->font().bold() && banner->font().italic());
    QCOMPARE(banner->font().pointSize(), 16);
    QCOMPARE(w.simstate().s, 0);
  }

  void simulateConfirmsAndStores() {
    app::MainWindow w;
    QCOMPARE(clickAndDismiss(find<QPushButton>(w, "btn")),
             QString("Simulation|Simulation Completed"));
    QCOMPARE(w.simstate().s, 1);
    QCOMPARE(w.simstate().time->size(), std::size_t(6000));
    QVERIFY(!QApplication::overrideCursor());
  }

  void badInputShowsNoBoxAndSaysWhyOnStderr() {
    app::MainWindow w;
    find<QLineEdit>(w, "alpha")->setText("4.5");
    CaptureStderr err;
    QCOMPARE(clickAndDismiss(find<QPushButton>(w, "btn")), QString());
    QCOMPARE(w.simstate().s, 0);
    QVERIFY2(err.text().find("\"Firing Angle in Degrees\": \"4.5\" is not a whole number") !=
                 std::string::npos,
             err.text().c_str());
    QVERIFY(!QApplication::overrideCursor());
    // The window is still usable: mend the field and simulate again.
    find<QLineEdit>(w, "alpha")->setText("45");
    QCOMPARE(clickAndDismiss(find<QPushButton>(w, "btn")),
             QString("Simulation|Simulation Completed"));
  }

  void storedTypeIsTheOneChosenWhenPressed() {
    app::MainWindow w;
    find<QRadioButton>(w, "rad2")->setChecked(true);
    clickAndDismiss(find<QPushButton>(w, "btn"));
    find<QRadioButton>(w, "rad4")->setChecked(true);
    QCOMPARE(w.selected(), 4);
    QCOMPARE(w.simstate().s, 2);
  }

  void chopperShowsNoBox() {
    app::MainWindow w;
    find<QRadioButton>(w, "rad5")->setChecked(true);
    QCOMPARE(clickAndDismiss(find<QPushButton>(w, "btn")), QString());
    QCOMPARE(w.simstate().s, 5);
  }

  void tabVisitsTheFormInScreenOrder() {
    app::MainWindow w;
    w.show();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    find<QLineEdit>(w, "peamp")->setFocus();
    QStringList visited;
    for (int i = 0; i < 8; ++i) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      visited << QApplication::focusWidget()->objectName();
    }
    QCOMPARE(visited, QStringList({"freq", "simtime", "sf", "m", "alpha", "rad1", "btn", "btn1"}));
    // Arrow keys move the choice; Space presses the focused button.
    auto* rad1 = find<QRadioButton>(w, "rad1");
    rad1->setFocus();
    QTest::keyClick(rad1, Qt::Key_Down);
    QCOMPARE(w.selected(), 2);
    auto* btn = find<QPushButton>(w, "btn");
    btn->setFocus();
    QString shown;
    QTimer::singleShot(50, [&] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        shown = box->text();
        box->accept();
      }
    });
    QTest::keyClick(btn, Qt::Key_Space);
    QCOMPARE(shown, QString("Simulation Completed"));
    QCOMPARE(w.simstate().s, 2);
  }

  void plotBeforeSimulateDoesNothing() {
    app::MainWindow w;
    QTest::mouseClick(find<QPushButton>(w, "btn1"), Qt::LeftButton);
    QVERIFY(!w.findChild<plot::PlotCanvas*>());
    QVERIFY(!w.findChild<plot::NavigationToolbar*>());
  }

  void plotDrawsTheStoredTypeOverThePlotArea() {
    app::MainWindow w;
    w.show();
    find<QRadioButton>(w, "rad2")->setChecked(true);
    clickAndDismiss(find<QPushButton>(w, "btn"));
    find<QRadioButton>(w, "rad4")->setChecked(true);  // chosen after SIMULATE: no effect
    QTest::mouseClick(find<QPushButton>(w, "btn1"), Qt::LeftButton);
    auto* canvas = w.findChild<plot::PlotCanvas*>("canvas");
    QVERIFY(canvas);
    QCOMPARE(canvas->title()->text(),
             QString("SINGLE PHASE CONTROLLED RECTIFIER-FULL CONTROLLER "));
    QVERIFY(canvas->isVisible());
    const QRect area = find<QGroupBox>(w, "res")->geometry();
    QVERIFY(canvas->geometry().contains(area));
    auto* toolbar = w.findChild<plot::NavigationToolbar*>("toolbar");
    QVERIFY(toolbar && toolbar->isVisible());
    QVERIFY(toolbar->mapTo(&w, QPoint(0, 0)).y() >= canvas->geometry().bottom());
  }

  void inverterSimulatesAndPlotsItsThreePanels() {
    app::MainWindow w;
    find<QRadioButton>(w, "rad3")->setChecked(true);
    find<QLineEdit>(w, "peamp")->setText("not read");
    QCOMPARE(clickAndDismiss(find<QPushButton>(w, "btn")),
             QString("Simulation|Simulation Completed"));
    QCOMPARE(w.simstate().time->size(), std::size_t(60000));
    QTest::mouseClick(find<QPushButton>(w, "btn1"), Qt::LeftButton);
    QVERIFY(w.canvas());
    QCOMPARE(w.canvas()->panelCount(), 3);
    QCOMPARE(w.canvas()->graphs(2).front()->name(), QString("PWM FOR SWITCHES S3 AND S4"));
  }

  void eachPlotReplacesTheLastAndChopperKeepsIt() {
    app::MainWindow w;
    w.show();
    clickAndDismiss(find<QPushButton>(w, "btn"));
    QTest::mouseClick(find<QPushButton>(w, "btn1"), Qt::LeftButton);
    QPointer<plot::PlotCanvas> first = w.canvas();
    QTest::mouseClick(find<QPushButton>(w, "btn1"), Qt::LeftButton);
    QVERIFY(!first);  // the earlier canvas is gone, not hidden
    QCOMPARE(w.findChildren<plot::PlotCanvas*>().size(), 1);
    QCOMPARE(w.findChildren<plot::NavigationToolbar*>().size(), 1);

    QPointer<plot::PlotCanvas> shown = w.canvas();
    find<QRadioButton>(w, "rad5")->setChecked(true);
    clickAndDismiss(find<QPushButton>(w, "btn"));
    QTest::mouseClick(find<QPushButton>(w, "btn1"), Qt::LeftButton);
    QVERIFY(shown);
    QCOMPARE(w.canvas(), shown.data());
    QCOMPARE(w.findChildren<plot::PlotCanvas*>().size(), 1);
  }
};

QTEST_MAIN(TestMainWindow)
#include "test_main_window.moc"
