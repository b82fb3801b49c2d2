// The spectrum view: opened and closed with F beside the waveforms, the
// series on offer, its table against the closed forms, and what it says
// when the window holds less than a period.
#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>
#include <cmath>
#include <numbers>

#include "panels/spectrum_panel.h"
#include "plot/cursor_tool.h"
#include "qt_helpers.h"

using convsim_test::simulated;
using panels::SpectrumPanel;

namespace {

struct Figure {
  convsim_test::ShownFigure f;
  std::unique_ptr<SpectrumPanel> spectrum;
};

Figure withSpectrum(const sim::SimState& state) {
  Figure fig{convsim_test::shown(state), nullptr};
  fig.spectrum = std::make_unique<SpectrumPanel>(fig.f.canvas.get(), fig.f.toolbar.get());
  return fig;
}

sim::SimState at(int type, int alpha) {
  sim::FormTexts form;
  form.alpha = std::to_string(alpha);
  return simulated(type, form);
}

double number(const QString& text) { return text.section(' ', 0, 0).toDouble(); }

}  // namespace

class TestSpectrum : public QObject {
  Q_OBJECT

 private slots:
  void keyFOpensAndClosesItBesideTheWaveforms() {
    auto fig = withSpectrum(simulated(1));
    QVERIFY(fig.spectrum->isHidden());
    fig.f.canvas->setFocus();
    QCOMPARE(fig.f.toolbar->spectrumAction()->shortcut(), QKeySequence(Qt::Key_F));
    fig.f.toolbar->spectrumAction()->trigger();
    QVERIFY(fig.spectrum->active() && !fig.spectrum->isHidden());
    QVERIFY(fig.f.canvas->isVisible());
    QVERIFY(fig.spectrum->spectrum().error.empty());
    fig.f.toolbar->spectrumAction()->trigger();
    QVERIFY(fig.spectrum->isHidden());
  }

  void offersVoltagesButNotGatesOrAngles_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<QStringList>("names");
    QTest::newRow("half-wave") << 1 << QStringList{"INPUT VOLTAGE", "LOAD VOLTAGE"};
    QTest::newRow("inverter") << 3
                              << QStringList{"OUTPUT VOLTAGE (per unit)", "Reference 1",
                                             "Reference 2"};
    QTest::newRow("chopper") << 5 << QStringList{"LOAD VOLTAGE"};
  }

  void offersVoltagesButNotGatesOrAngles() {
    QFETCH(int, type);
    QFETCH(QStringList, names);
    auto fig = withSpectrum(simulated(type));
    QStringList offered;
    for (const auto& c : fig.spectrum->choices()) offered << c.name;
    QCOMPARE(offered, names);
  }

  // Over the three periods on show: the half-wave load at 45 degrees has
  // DC = Vm (1 + cos a) / (2 pi); the full-wave's at 0 degrees is analysed
  // against its own period (100 Hz), and as a DC output has no THD, only
  // ripple and form factors; the regulator at 0 degrees passes
  // the supply whole, THD 0, and has no form factor to show.
  void tableMatchesTheClosedForms() {
    const double vm = 230 * std::numbers::sqrt2, pi = std::numbers::pi;
    {
      auto fig = withSpectrum(at(1, 45));
      fig.spectrum->setActive(true);
      QCOMPARE(fig.spectrum->choices()[fig.spectrum->chosen()].name, QString("LOAD VOLTAGE"));
      QNEAR(number(fig.spectrum->value("DC (mean)")), vm * (1 + std::cos(pi / 4)) / (2 * pi),
            vm / 1000);
      QVERIFY(!fig.spectrum->value("Form factor").isEmpty());
      QVERIFY(fig.spectrum->value("Analysed").contains("3 whole periods"));
    }
    {
      auto fig = withSpectrum(at(2, 0));
      fig.spectrum->setActive(true);
      QCOMPARE(fig.spectrum->value("THD"), QString("not defined for a DC output"));
      QCOMPARE(fig.spectrum->value("Fundamental frequency"), QString("100 Hz"));
      QVERIFY(fig.spectrum->value("Analysed").contains("6 whole periods"));
      QNEAR(number(fig.spectrum->value("DC (mean)")), 2 * vm / pi, vm / 1000);
      // |sin| has its first ripple harmonic at 100 Hz: 4 Vm / (3 pi).
      QNEAR(fig.spectrum->spectrum().amplitude(1), 4 * vm / (3 * pi), vm / 1000);
      QVERIFY(!fig.spectrum->value("Ripple factor").isEmpty());
    }
    {
      auto fig = withSpectrum(at(4, 0));
      fig.spectrum->setActive(true);
      QCOMPARE(fig.spectrum->value("THD"), QString("0 %\n(h = 2 \u2026 40)"));
      QCOMPARE(fig.spectrum->value("DC (mean)"), QString("0 V"));
      QVERIFY(fig.spectrum->value("Form factor").isEmpty());
      fig.spectrum->setOrders(50);
      QVERIFY(fig.spectrum->value("THD").contains("h = 2 \u2026 50"));
    }
    {
      auto fig = withSpectrum(simulated(3));
      fig.spectrum->setActive(true);
      QNEAR(fig.spectrum->spectrum().amplitude(1), 0.8, 0.008);
      QVERIFY(!fig.spectrum->value("Weighted THD").isEmpty());
    }
  }

  void followsTheViewAndSaysWhenLessThanAPeriodIsShown() {
    auto fig = withSpectrum(simulated(1));
    fig.spectrum->setActive(true);
    plot::View v = fig.f.canvas->view();
    v.x_lower = 0;
    v.x_upper = 45;  // two whole periods and a bit
    fig.f.canvas->setView(v);
    QCOMPARE(fig.spectrum->spectrum().periods, 2L);
    v.x_upper = 15;
    fig.f.canvas->setView(v);
    QVERIFY2(fig.spectrum->message()->text().contains("less than one whole period") &&
                 fig.spectrum->message()->text().contains("20 ms"),
             qPrintable(fig.spectrum->message()->text()));
    QCOMPARE(fig.spectrum->table()->rowCount(), 0);  // nothing stale
    QCOMPARE(fig.spectrum->chart()->plottableCount(), 0);
    fig.f.canvas->home();
    QVERIFY(fig.spectrum->message()->text().isEmpty());
    QVERIFY(fig.spectrum->table()->rowCount() > 5);
  }

  void savesItsCsvAndChart() {
    auto fig = withSpectrum(at(1, 0));
    fig.spectrum->setActive(true);
    QTemporaryDir dir;
    QVERIFY(fig.spectrum->saveCsv(dir.filePath("s.csv")));
    QFile f(dir.filePath("s.csv"));
    QVERIFY(f.open(QIODevice::ReadOnly));
    QStringList comments;
    QString line;
    while ((line = QString::fromUtf8(f.readLine()).trimmed()).startsWith("#")) comments << line;
    QCOMPARE(comments.value(0), QString("# Spectrum of LOAD VOLTAGE"));
    QVERIFY2(comments.value(1).contains("Half-wave controlled rectifier: 230 V RMS, 50 Hz, firing "
                                        "angle 0\u00b0"),
             qPrintable(comments.value(1)));
    QVERIFY2(comments.value(2).contains("3 whole periods, 6 000 samples"),
             qPrintable(comments.value(2)));
    QCOMPARE(comments.value(3), QString("# Fundamental 50 Hz"));
    // The table's figures, as the window shows them, THD in % among them.
    QVERIFY(comments.contains("# DC (mean): " + fig.spectrum->value("DC (mean)")));
    QVERIFY(comments.contains("# Total RMS: " + fig.spectrum->value("Total RMS")));
    QCOMPARE(line, QString("Frequency in Hz,Order,Amplitude (peak) in V,Phase in degrees"));
    f.readLine();  // DC
    const QStringList first = QString(f.readLine()).trimmed().split(',');
    QCOMPARE(first[0].toDouble(), 50.0);
    QCOMPARE(first[1], QString("1"));
    QNEAR(first[2].toDouble(), 230 * std::numbers::sqrt2 / 2, 0.01);  // Vm / 2
    // Numbers in their shortest exact form: 50, not 50.000000000000000.
    QCOMPARE(first[0], QString("50"));
    QVERIFY(fig.spectrum->saveChart(dir.filePath("s.png")));
    convsim_test::keep(dir.filePath("s.png"), "spectrum.png");
    convsim_test::keep(dir.filePath("s.csv"), "spectrum.csv");
    const QImage chart(dir.filePath("s.png"));
    QVERIFY(chart.width() >= fig.spectrum->chart()->width() && chart.width() >= 800);
    QVERIFY(chart.height() >= 500);
    QString error;
    QVERIFY(!fig.spectrum->saveCsv("/nonexistent-dir/s.csv", &error));
    QVERIFY(!error.isEmpty());
  }

  // Whole periods (W) and the spectrum analyse the same samples: three
  // periods at 0.06 s and 50 Hz, sixty of the chopper at 1 kHz; W's mean and
  // RMS are the spectrum's DC and total RMS.
  void measureAndSpectrumTakeTheSameWholePeriods_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<long>("periods");
    QTest::newRow("half-wave") << 1 << 3L;
    QTest::newRow("regulator") << 4 << 3L;
    QTest::newRow("chopper") << 5 << 60L;
  }

  void measureAndSpectrumTakeTheSameWholePeriods() {
    QFETCH(int, type);
    QFETCH(long, periods);
    auto fig = withSpectrum(simulated(type));
    fig.f.toolbar->measureAction()->trigger();
    fig.f.toolbar->wholePeriodsAction()->trigger();
    fig.spectrum->setActive(true);
    const auto& report = fig.f.panel->report();
    QCOMPARE(report.window.periods, periods);
    const auto& s = fig.spectrum->spectrum();
    QCOMPARE(s.periods, periods);
    const auto* load = &report.rows.back();
    for (const auto& r : report.rows) {
      if (r.name == "LOAD VOLTAGE") load = &r;
    }
    QCOMPARE(load->stats.count, s.samples);
    QNEAR(load->stats.mean, s.dc, 1e-9 * s.peak);
    QNEAR(load->stats.rms, s.rms, 1e-9 * s.peak);
  }

  // Values that are rounding noise against the series' peak read 0, and
  // per-unit series carry no volt unit.
  void noiseReadsZeroAndPerUnitHasNoVolts() {
    auto fig = withSpectrum(simulated(3));
    fig.spectrum->setActive(true);
    fig.spectrum->choose(1);  // Reference 1
    QCOMPARE(fig.spectrum->choices()[1].name, QString("Reference 1"));
    QVERIFY2(!fig.spectrum->value("Fundamental peak").contains("V"),
             qPrintable(fig.spectrum->value("Fundamental peak")));
    QCOMPARE(fig.spectrum->value("DC (mean)"), QString("0"));
    fig.f.toolbar->measureAction()->trigger();
    fig.f.panel->cursors()->place(plot::CursorTool::a, 0);  // reference 2 at t = 0: -1e-16
    const auto* table = fig.f.panel->table();
    for (int r = 0; r < table->rowCount(); ++r) {
      if (table->item(r, 0)->text() != "Reference 2") continue;
      QCOMPARE(table->item(r, 1)->text(), QString("0"));
      QVERIFY(!table->item(r, 5)->text().contains("V"));  // RMS, per unit
    }
  }

  void logarithmicAmplitudeByKey() {
    auto fig = withSpectrum(simulated(3));
    fig.spectrum->setActive(true);
    QCOMPARE(fig.spectrum->chart()->yAxis->scaleType(), QCPAxis::stLinear);
    fig.spectrum->logAction()->trigger();
    QCOMPARE(fig.spectrum->chart()->yAxis->scaleType(), QCPAxis::stLogarithmic);
    QCOMPARE(fig.spectrum->logAction()->shortcut(), QKeySequence(Qt::Key_L));
  }
};

QTEST_MAIN(TestSpectrum)
#include "test_spectrum.moc"
