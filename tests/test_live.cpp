// Live exploration: sliders tied to the entries, each frame exactly what
// SIMULATE then PLOT give at the same values.
#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>
#include <cmath>

#include "app/main_window.h"
#include "panels/characteristic_panel.h"
#include "panels/figure_saves.h"
#include "panels/figure_view.h"
#include "panels/live_controls.h"
#include "qt_helpers.h"

using convsim_test::choose;
using convsim_test::enter;

namespace {

// Waits until no frame is under way or waiting.
bool frames_done(app::MainWindow& w) {
  return QTest::qWaitFor([&] { return !w.busy() && !w.livePending(); }, 60000);
}

// Waits until the characteristic's sweep has ended.
bool sweep_done(const panels::CharacteristicPanel* panel) {
  return QTest::qWaitFor([&] { return !panel->pending(); }, 30000);
}

// Whether one of the panel's labels starts with `text`.
bool panel_says(const QWidget* panel, const QString& text) {
  const auto labels = panel->findChildren<QLabel*>();
  return std::any_of(labels.begin(), labels.end(),
                     [&](const QLabel* label) { return label->text().startsWith(text); });
}

}  // namespace

class TestLive : public QObject {
  Q_OBJECT

 private slots:
  void aFrameIsSimulateThenPlot_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("entry");
    QTest::addColumn<int>("position");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("lload");
    QTest::newRow("half-wave alpha") << 1 << "alpha" << 90 << "90"
                                     << "0";
    QTest::newRow("bridge alpha with L") << 2 << "alpha" << 30 << "30"
                                         << "100";
    QTest::newRow("inverter m into overmodulation") << 3 << "m" << 150 << "1.5"
                                                    << "0";
    QTest::newRow("inverter switching frequency") << 3 << "sf" << 29 << "3000"
                                                  << "0";
    QTest::newRow("regulator alpha") << 4 << "alpha" << 120 << "120"
                                     << "50";
    QTest::newRow("chopper duty") << 5 << "m" << 250 << "0.25"
                                  << "0";
    QTest::newRow("half-wave L") << 1 << "lload" << 50 << "50"
                                 << "0";
    QTest::newRow("chopper E") << 5 << "eload" << 100 << "100"
                               << "5";
    QTest::newRow("bridge R") << 2 << "rload" << 24 << "2.5"
                              << "10";
    // The capacitor circuits' own entries, and the DC-DC converters' L and D.
    QTest::newRow("capacitor bridge C") << 8 << "cload" << 46 << "470"
                                        << "0";
    QTest::newRow("capacitor bridge Ls") << 8 << "lsource" << 15 << "1.5"
                                         << "0";
    QTest::newRow("boost duty") << 9 << "m" << 600 << "0.6"
                                << "1";
    QTest::newRow("boost L") << 9 << "lload" << 199 << "2"
                             << "1";
    QTest::newRow("buck-boost R") << 10 << "rload" << 19 << "20"
                                  << "1";
    QTest::newRow("six-pulse bridge C") << 11 << "cload" << 469 << "470"
                                        << "0";
  }
  void aFrameIsSimulateThenPlot() {
    QFETCH(int, type);
    QFETCH(QString, entry);
    QFETCH(int, position);
    QFETCH(QString, text);
    QFETCH(QString, lload);
    convsim_test::MessageBoxCloser closer;
    app::MainWindow w;
    w.show();
    choose(w, type);
    enter(w, "lload", lload);
    QVERIFY(convsim_test::simulate_and_plot(w));
    closer.take();
    w.exploreAction()->trigger();
    QSlider* slider = w.liveControls()->slider(entry.toStdString());
    QVERIFY(slider);
    QVERIFY(slider->isVisibleTo(w.liveControls()));
    QCOMPARE(slider->objectName(), entry + "_live");
    slider->setValue(position);
    QVERIFY(frames_done(w));
    // The slider sets the study's entry; the form's box shows it.
    QCOMPARE(QString::fromStdString(w.document().entry(entry.toStdString())), text);
    QCOMPARE(w.findChild<QLineEdit*>(entry)->text(), text);
    // What SIMULATE computes from the same form, sample for sample.
    sim::SimState ref;
    const sim::Outcome out = sim::simulate(ref, type, w.formTexts());
    QCOMPARE(int(out.kind), int(sim::Outcome::completed));
    QCOMPARE(int(w.simstate().s), type);
    QVERIFY(*w.simstate().time == *ref.time);
    for (int k = 1; k <= ref.slotCount(); ++k) {
      if (!ref.amplitude(k)) continue;
      QVERIFY2(*w.simstate().amplitude(k) == *ref.amplitude(k), qPrintable(QString::number(k)));
    }
    QCOMPARE(bool(w.simstate().load), bool(ref.load));
    // The figure shows it, the document's run on show (the very run, not a
    // copy of it), and no box came up.
    QCOMPARE(w.document().shownRun(), w.document().run());
    QCOMPARE(&w.canvas()->simulation(), &w.document().shown());
    QCOMPARE(closer.take(), QString());
    QVERIFY(w.findChild<QLabel*>("status")->text().startsWith("Live: "));
  }

  void entriesMoveTheirSliders() {
    app::MainWindow w;
    QSlider* alpha = w.liveControls()->slider("alpha");
    enter(w, "alpha", "60");
    QCOMPARE(alpha->value(), 60);
    // Not one of its steps: the slider stays where it was.
    enter(w, "alpha", "60.5");
    QCOMPARE(alpha->value(), 60);
    enter(w, "alpha", "abc");
    QCOMPARE(alpha->value(), 60);
    // The duty ratio's steps are finer than the modulation index's.
    choose(w, 5);
    QSlider* m = w.liveControls()->slider("m");
    enter(w, "m", "0.125");
    QCOMPARE(m->value(), 125);
    choose(w, 3);
    QVERIFY(!w.liveControls()->slider("alpha")->isVisibleTo(w.liveControls()));
    enter(w, "m", "2.5");
    QCOMPARE(m->value(), 250);
  }

  void aDragKeepsTheZoomAndDropsStaleFrames() {
    convsim_test::MessageBoxCloser closer;
    app::MainWindow w;
    w.show();
    QVERIFY(convsim_test::simulate_and_plot(w));
    w.exploreAction()->trigger();
    plot::View zoomed = w.canvas()->view();
    zoomed.x_lower = 10;
    zoomed.x_upper = 20;
    w.canvas()->setView(zoomed);
    int frames = 0;
    connect(w.canvas(), &plot::PlotCanvas::figureChanged, this, [&] { ++frames; });
    QSlider* alpha = w.liveControls()->slider("alpha");
    // Ten moves before the event loop runs: one frame, for the last.
    for (int a = 50; a < 60; ++a) alpha->setValue(a);
    QVERIFY(frames_done(w));
    QCOMPARE(frames, 1);
    QCOMPARE(w.simstate().settings.a, 59.0);
    QCOMPARE(w.canvas()->view().x_lower, 10.0);
    QCOMPARE(w.canvas()->view().x_upper, 20.0);
    // Home is the new figure's own.
    w.toolbar()->homeAction()->trigger();
    QVERIFY(w.canvas()->view().x_upper > 55);
  }

  void keysMoveTheSlider() {
    convsim_test::MessageBoxCloser closer;
    app::MainWindow w;
    w.show();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    QVERIFY(convsim_test::simulate_and_plot(w));
    w.exploreAction()->trigger();
    QSlider* alpha = w.liveControls()->slider("alpha");
    QTRY_VERIFY(alpha->hasFocus());
    QTest::keyClick(alpha, Qt::Key_Right);
    QTest::keyClick(alpha, Qt::Key_PageUp);
    QVERIFY(frames_done(w));
    QCOMPARE(w.findChild<QLineEdit*>("alpha")->text(), QString("55"));
    QCOMPARE(w.simstate().settings.a, 55.0);
  }

  // A slider moved while a job runs, then another converter chosen and
  // SIMULATE pressed: SIMULATE runs once, for the new converter, and the
  // move is not replayed as a frame (no PLOT without the button).
  void aMoveQueuedBeforeAnotherConverterIsDropped() {
    convsim_test::MessageBoxCloser closer;
    app::MainWindow w;
    w.show();
    QVERIFY(convsim_test::simulate_and_plot(w));
    w.exploreAction()->trigger();
    const sim::Series shown = w.canvas()->simulation().time;
    QTemporaryDir dir;
    QVERIFY(w.figureView()->saves()->saveWaveformsTo(dir.filePath("w.csv")));  // a job runs
    const bool job = w.busy();
    w.liveControls()->slider("alpha")->setValue(100);
    w.findChild<QRadioButton*>("rad4")->setChecked(true);
    w.findChild<QPushButton*>("btn")->click();
    QVERIFY(frames_done(w));
    QCOMPARE(w.simstate().s, sim::ac_regulator);
    QCOMPARE(w.simstate().settings.a, 100.0);
    if (job) QCOMPARE(w.canvas()->simulation().time, shown);  // not replotted
    QVERIFY(!w.status()->text().startsWith("Live"));
  }

  void characteristicMarksTheOperatingPointAndClicksChooseIt() {
    convsim_test::MessageBoxCloser closer;
    app::MainWindow w;
    w.show();
    QVERIFY(convsim_test::simulate_and_plot(w));
    w.characteristicAction()->trigger();
    panels::CharacteristicPanel* panel = w.characteristicPanel();
    QVERIFY(panel->isVisible());
    QVERIFY(sweep_done(panel));
    QCOMPARE(panel->characteristic().points.size(), std::size_t(181));
    QCOMPARE(panel->marker().value_or(-1), 45.0);
    // A drag moves the marker; the other settings are the same, so the
    // points stay (no new sweep).
    const auto* before = &panel->characteristic().points.front();
    w.exploreAction()->trigger();
    w.liveControls()->slider("alpha")->setValue(120);
    QVERIFY(QTest::qWaitFor([&] { return !w.busy() && !w.livePending(); }, 30000));
    QCOMPARE(panel->marker().value_or(-1), 120.0);
    QVERIFY(!panel->pending());
    QCOMPARE(&panel->characteristic().points.front(), before);
    // A click on the chart puts the nearest point's value in the form.
    QCustomPlot* chart = panel->chart();
    const int x = int(chart->xAxis->coordToPixel(90.2));
    const int y = int(chart->axisRect()->center().y());
    QTest::mouseClick(chart, Qt::LeftButton, {}, QPoint(x, y));
    QCOMPARE(w.findChild<QLineEdit*>("alpha")->text(), QString("90"));
    // The points and the chart save.
    QTemporaryDir dir;
    QString error;
    QVERIFY2(panel->saveCsv(dir.filePath("c.csv"), &error), qPrintable(error));
    QFile csv(dir.filePath("c.csv"));
    QVERIFY(csv.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(csv.readAll()).split('\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 3 + 181);  // two comments, the header, a row a point
    QVERIFY(lines[2].startsWith("Firing angle"));
    QVERIFY2(lines[2].contains("Mean voltage in V") && lines[2].contains("THD in %") &&
                 lines[2].contains("Mean current in A"),
             qPrintable(lines[2]));
    // The row of α = 90°: its mean, and the closed form's, 325.3 (1 + 0) / 2π.
    const QStringList row = lines[3 + 90].split(',');
    QCOMPARE(row[0], QString("90"));
    QNEAR(row.last().toDouble(), 230 * std::sqrt(2.0) / (2 * M_PI), 1e-9);
    QNEAR(row[1].toDouble(), row.last().toDouble(), 0.2);
    QVERIFY2(panel->saveChart(dir.filePath("c.png"), &error), qPrintable(error));
    QVERIFY(QImage(dir.filePath("c.png")).width() >= 800);
    convsim_test::keep(dir.filePath("c.png"), "characteristic.png");
    // The PDF holds the whole chart: every word, the axis's last tick label
    // (175) and the title's lines among them, lies within the page.
    QVERIFY2(panel->saveChart(dir.filePath("c.pdf"), &error), qPrintable(error));
    convsim_test::keep(dir.filePath("c.pdf"), "characteristic.pdf");
    const convsim_test::PdfPage page = convsim_test::pdf_page(dir.filePath("c.pdf"));
    QVERIFY(page.size.width() > 0);
    // The page has the PNG's proportions, at least 800 by 500: not the
    // panel's wide, short strip stretched.
    const QImage png(dir.filePath("c.png"));
    QVERIFY(png.height() >= 500);
    QNEAR(page.size.width() / page.size.height(), double(png.width()) / png.height(), 0.01);
    bool last_tick = false;
    for (const convsim_test::PdfWord& word : page.words) {
      QVERIFY2(word.box.right() <= page.size.width() + 0.5 && word.box.left() >= -0.5,
               qPrintable(word.text + " lies off the page"));
      last_tick |= word.text == "175";
    }
    QVERIFY(last_tick);
    convsim_test::keep(dir.filePath("c.csv"), "characteristic.csv");
    // Another setting changed: a new sweep.
    enter(w, "lload", "50");
    w.liveControls()->slider("alpha")->setValue(30);
    QVERIFY(QTest::qWaitFor([&] { return !w.busy() && !w.livePending(); }, 30000));
    QVERIFY(sweep_done(panel));
    QVERIFY(!std::isnan(panel->characteristic().points.front().i_mean));
    QVERIFY(panel->quantity()->findText("Mean load current (A)") >= 0);
  }

  void characteristicFollowsTheForm() {
    convsim_test::MessageBoxCloser closer;
    app::MainWindow w;
    w.show();
    QVERIFY(convsim_test::simulate_and_plot(w));
    w.characteristicAction()->trigger();
    panels::CharacteristicPanel* panel = w.characteristicPanel();
    // A new supply voltage typed, not simulated: the sweep takes it.
    enter(w, "peamp", "100");
    QVERIFY(sweep_done(panel));
    QCOMPARE(panel->characteristic().form.peamp, std::string("100"));
    QNEAR(panel->characteristic().points[90].v_mean, 100 * std::sqrt(2.0) / (2 * M_PI), 0.1);
    // Another converter chosen: its control variable, and the marker at the
    // form's duty ratio.
    enter(w, "m", "0.3");
    choose(w, 5);
    QVERIFY(sweep_done(panel));
    QCOMPARE(panel->characteristic().converter->key, "dc-chopper");
    QCOMPARE(panel->characteristic().points.size(), std::size_t(101));
    QCOMPARE(panel->marker().value_or(-1), 0.3);
    // The regulator's own curve (the RMS) replaces the chopper's mean, which
    // was never picked; a figure the user picks stays across converters.
    choose(w, 4);
    QVERIFY(sweep_done(panel));
    QCOMPARE(panel->quantity()->currentData().toString(), QString("v_o_rms"));
    panel->quantity()->setCurrentIndex(panel->quantity()->findData("thd"));
    choose(w, 3);
    QVERIFY(sweep_done(panel));
    QCOMPARE(panel->quantity()->currentData().toString(), QString("thd"));
    // A form that cannot be simulated says why instead of plotting.
    enter(w, "freq", "abc");
    choose(w, 1);
    QVERIFY(sweep_done(panel));
    QVERIFY(panel_says(panel, "No points"));
  }

  void characteristicRefusesSweepsOfLongSimulations() {
    convsim_test::MessageBoxCloser closer;
    app::MainWindow w;
    w.show();
    // A carrier whose teeth do not repeat every reference period: each point
    // runs over the simulation time, 3 million samples a series.
    choose(w, 3);
    enter(w, "sf", "1001");
    enter(w, "simtime", "3");
    QVERIFY(convsim_test::simulate_and_plot(w));
    w.characteristicAction()->trigger();
    panels::CharacteristicPanel* panel = w.characteristicPanel();
    QVERIFY(!panel->pending());
    QVERIFY(panel->characteristic().points.empty());
    QVERIFY(panel->findChild<QLabel*>() != nullptr);
    QVERIFY(panel_says(panel, "No sweep"));
  }
};

QTEST_MAIN(TestLive)
#include "test_live.moc"
