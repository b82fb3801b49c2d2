// The supply side in the window: its rows in the Steady state panel, and
// the Class A limits over the supply current's spectrum.
#include <qcustomplot.h>

#include <QComboBox>
#include <QLabel>
#include <QtTest>

#include "app/main_window.h"
#include "panels/figure_view.h"
#include "panels/steady_state_panel.h"
#include "qt_helpers.h"
#include "study/supply.h"

using convsim_test::choose;
using convsim_test::enter;

namespace {

template <class T>
T* plottable(QCustomPlot* chart, const char* name) {
  for (int i = 0; i < chart->plottableCount(); ++i) {
    if (chart->plottable(i)->objectName() == name) return qobject_cast<T*>(chart->plottable(i));
  }
  return nullptr;
}

}  // namespace

class TestSupplyWindow : public QObject {
  Q_OBJECT

 private slots:
  // A 1 kW dimmer (52.9 Ω at 230 V, a trace of inductance) at 90°: it
  // fails orders from 15 on, and its spectrum shows which.
  void dimmerFailsClassA() {
    convsim_test::MessageBoxCloser closer;
    app::MainWindow w;
    w.show();
    choose(w, 4);
    enter(w, "alpha", "90");
    enter(w, "rload", "52.9");
    enter(w, "lload", "0.001");
    w.findChild<QCheckBox*>("steady")->setChecked(true);
    QVERIFY(convsim_test::simulate_and_plot(w));
    auto* table = w.figureView()->steadyStatePanel();
    QVERIFY2(table->value("IEC 61000-3-2 Class A").startsWith("fail at h = 15"),
             qPrintable(table->value("IEC 61000-3-2 Class A")));
    QCOMPARE(table->value("What the verdict is"),
             QString("an idealised check of the computed steady state, not a compliance test"));
    // Order by order: h = 3 within its 2.30 A, h = 15 beyond its 0.15 A.
    QVERIFY2(table->value("h = 3").contains("of 2.3 A") && !table->value("h = 3").contains("fails"),
             qPrintable(table->value("h = 3")));
    QVERIFY2(table->value("h = 15").endsWith("(fails)"), qPrintable(table->value("h = 15")));

    w.toolbar()->spectrumAction()->trigger();
    auto* series = w.findChild<QComboBox*>("spectrum_series");
    auto* chart = w.findChild<QCustomPlot*>("spectrum_chart");
    series->setCurrentIndex(series->findText("SUPPLY CURRENT"));
    QVERIFY(QTest::qWaitFor([&] { return plottable<QCPGraph>(chart, "class_a_limits"); }, 30000));
    auto* limits = plottable<QCPGraph>(chart, "class_a_limits");
    QCOMPARE(limits->data()->size(), 39);
    // h = 3's limit, 2.30 A RMS, as a peak.
    QCOMPARE(limits->data()->at(1)->key, 3.0);
    QVERIFY(qAbs(limits->data()->at(1)->value - 2.30 * std::sqrt(2.0)) < 1e-9);
    auto* failing = plottable<QCPBars>(chart, "class_a_failing");
    QVERIFY(failing && failing->data()->size() > 0);
    QCOMPARE(failing->data()->at(0)->key, 15.0);
    if (const QString folder = qEnvironmentVariable("CONVSIM_KEEP_FILES"); !folder.isEmpty()) {
      w.grab().save(folder + "/supply_spectrum.png");
    }
    // Not over a voltage.
    series->setCurrentIndex(series->findText("LOAD VOLTAGE"));
    QVERIFY(QTest::qWaitFor([&] { return !plottable<QCPGraph>(chart, "class_a_limits"); }, 30000));
  }

  // From rest, the span on show holds the start's transient; the red bars
  // are still the orders the table's verdict (the steady state's) fails.
  void spectrumColoursFollowTheTablesVerdict() {
    convsim_test::MessageBoxCloser closer;
    app::MainWindow w;
    w.show();
    choose(w, 4);
    enter(w, "alpha", "90");
    enter(w, "rload", "20");
    enter(w, "lload", "10");  // from rest, h = 13 is within its limit on show
    enter(w, "simtime", "0.04");
    QVERIFY(convsim_test::simulate_and_plot(w));
    const auto side = study::supply_side(w.simstate());
    QVERIFY(side && side->class_a.verdict == analysis::Verdict::fail);
    w.toolbar()->spectrumAction()->trigger();
    auto* series = w.findChild<QComboBox*>("spectrum_series");
    auto* chart = w.findChild<QCustomPlot*>("spectrum_chart");
    series->setCurrentIndex(series->findText("SUPPLY CURRENT"));
    QVERIFY(QTest::qWaitFor([&] { return plottable<QCPBars>(chart, "class_a_failing"); }, 30000));
    QList<int> red;
    auto* failing = plottable<QCPBars>(chart, "class_a_failing");
    for (int i = 0; i < failing->data()->size(); ++i) {
      red << static_cast<int>(failing->data()->at(i)->key);
    }
    QList<int> verdict;
    for (int h : side->class_a.failing()) verdict << h;
    QCOMPARE(red, verdict);
    // The dots are the steady state's exact harmonics, the table's; the
    // panel says which is which.
    auto* exact = plottable<QCPGraph>(chart, "steady_harmonics");
    QVERIFY(exact && exact->data()->size() > 0);
    for (auto it = exact->data()->constBegin(); it != exact->data()->constEnd(); ++it) {
      const auto h = static_cast<std::size_t>(it->key);
      QVERIFY(qAbs(it->value - side->harmonics[h]) <= 1e-9 * side->i_peak);
    }
    const QString note = w.findChild<QLabel*>("spectrum_message")->text();
    QVERIFY2(note.contains("Bars: the samples on show. Dots: the steady state's harmonics, exact"),
             qPrintable(note));
  }
};

QTEST_MAIN(TestSupplyWindow)
#include "test_supply_window.moc"
