// Faults a new user met in the window, one row each: what they did, and
// what the window must then show.
#include <QAction>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QtTest>
#include <cmath>
#include <functional>
#include <optional>

#include "app/main_window.h"
#include "app/sessions.h"
#include "panels/caption_label.h"
#include "panels/figure_view.h"
#include "panels/live_controls.h"
#include "panels/measurement_panel.h"
#include "panels/spectrum_panel.h"
#include "plot/navigation_toolbar.h"
#include "plot/plot_canvas.h"
#include "qt_helpers.h"
#include "study/session.h"

Q_DECLARE_METATYPE(std::function<void(app::MainWindow&)>)

namespace {

using Steps = std::function<void(app::MainWindow&)>;
using convsim_test::choose;
using convsim_test::simulate_and_plot;

// The three-phase inverter's spectrum is on LINE VOLTAGE AB; the half-wave
// rectifier's run, plotted next, has no such line: its own output is
// offered, and every PLOT after it works.
void inverter_spectrum_then_half_wave(app::MainWindow& w) {
  choose(w, 7);
  QVERIFY(simulate_and_plot(w));
  w.toolbar()->spectrumAction()->trigger();
  QCOMPARE(w.spectrumPanel()->chosenKey(), std::string("v_ab"));
  choose(w, 1);
  for (int plot = 0; plot < 2; ++plot) {
    QVERIFY(simulate_and_plot(w));
    QVERIFY2(!w.status()->text().contains("no line"), qPrintable(w.status()->text()));
    QCOMPARE(w.canvas()->title()->text().trimmed(),
             QString("SINGLE PHASE CONTROLLED RECTIFIER-HALF CONTROLLER"));
    QVERIFY2(w.caption()->text().contains("Half-wave"), qPrintable(w.caption()->text()));
    QCOMPARE(w.spectrumPanel()->chosenKey(), std::string("v_o"));
    QVERIFY(w.spectrumPanel()->spectrum().error.empty());
    // The half-wave output at 45°, resistive: Vm (1 + cos α) / 2π.
    const double mean = 230 * std::sqrt(2.0) * (1 + std::cos(M_PI / 4)) / (2 * M_PI);
    QVERIFY2(std::fabs(w.spectrumPanel()->spectrum().dc - mean) < 0.5,
             qPrintable(QString::number(w.spectrumPanel()->spectrum().dc)));
  }
}

// Opening a session is not an edit: no * while it loads or after, and a
// close meanwhile asks nothing.
void opening_is_not_an_edit(app::MainWindow& w) {
  QTemporaryDir dir;
  const QString path = dir.filePath("study.convsim");
  study::Session s;
  s.converter = &sim::known_converter("ac-regulator");
  s.form.alpha = "60";
  s.span = study::Window{0.01, 0.03};
  s.cursors.a = 0.015;
  s.panels.open = {"measure", "spectrum"};
  s.panels.spectrum_line = "v_o";
  {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QByteArray::fromStdString(study::session_text(s)));
  }
  QVERIFY(w.sessions()->open(path));
  QVERIFY(!w.isWindowModified());
  QVERIFY(!w.sessions()->modified());
  QVERIFY(QTest::qWaitFor([&] { return !w.busy() && w.canvas(); }, 60000));
  QTest::qWait(50);
  QVERIFY(!w.isWindowModified());
  QCOMPARE(w.spectrumPanel()->chosenKey(), std::string("v_o"));
  const std::optional<double> a = w.document().cursors().a;
  QVERIFY(a && std::fabs(*a - 0.015) < 1e-9);
}

// Ctrl+E opens Explore; pressed again it keeps it open, in front.
void explore_key_opens_and_keeps(app::MainWindow& w) {
  {
    convsim_test::MessageBoxCloser closer;  // "Simulation Completed"
    QVERIFY(simulate_and_plot(w));
  }
  w.activateWindow();
  QTRY_COMPARE(QApplication::activeWindow(), &w);
  for (int press = 0; press < 2; ++press) {
    QWidget* focus = QApplication::focusWidget();
    QTest::keyClick(focus ? focus : &w, Qt::Key_E, Qt::ControlModifier);
    QVERIFY(w.exploreAction()->isChecked());
    QTRY_VERIFY(w.liveControls()->isVisible());
  }
}

// With the docks arranged as a last session left them (Measure and Spectrum
// in one tab group), the panel asked for comes to the front.
void a_restored_panel_comes_to_the_front(app::MainWindow& w) {
  QByteArray arrangement;
  {
    app::MainWindow before;
    before.show();
    convsim_test::enter(before, "lload", "20");  // Steady state opens with the figure
    QVERIFY(simulate_and_plot(before));
    before.toolbar()->measureAction()->trigger();
    before.toolbar()->spectrumAction()->trigger();
    arrangement = before.figureView()->arrangement();
    QVERIFY(convsim_test::close_discarding(before));
  }
  w.figureView()->restoreArrangement(arrangement);
  convsim_test::enter(w, "lload", "20");
  QVERIFY(simulate_and_plot(w));
  w.toolbar()->measureAction()->trigger();
  QTRY_VERIFY(w.measurementPanel()->isVisible());
  w.toolbar()->spectrumAction()->trigger();
  QTRY_VERIFY(w.spectrumPanel()->isVisible());
}

// File > New takes the figure and its panels away with the old study.
void new_clears_the_figure(app::MainWindow& w) {
  QVERIFY(simulate_and_plot(w));
  w.toolbar()->measureAction()->trigger();
  QTRY_VERIFY(w.measurementPanel()->isVisible());
  w.findChild<QAction*>("session_new")->trigger();
  for (auto* box : w.findChildren<QMessageBox*>()) {
    if (box->isVisible() && box->windowTitle() == "Unsaved changes") {
      box->button(QMessageBox::Discard)->click();
    }
  }
  QTRY_VERIFY(!w.canvas()->isVisible());
  QVERIFY(!w.measurementPanel()->isVisible());
  QVERIFY(!w.exploreAction()->isEnabled());
  QCOMPARE(w.simstate().s, sim::none);
  w.plt1();
  QVERIFY2(w.status()->text().contains("Nothing to plot"), qPrintable(w.status()->text()));
  // The next run brings the figure back, without the panels it had.
  QVERIFY(simulate_and_plot(w));
  QVERIFY(w.canvas()->isVisible());
  QVERIFY(w.exploreAction()->isEnabled());
  QVERIFY(!w.measurementPanel()->isVisible());
}

// Closing with unsaved changes while SIMULATE runs: the job stops before
// the question is asked, so no box of its own comes over it; Cancel keeps
// the window as it was, Discard closes it at once.
void closing_during_a_job_asks_alone(app::MainWindow& w) {
  choose(w, 3);
  convsim_test::enter(w, "simtime", "5");  // 5 million samples a line
  w.simulate();
  QVERIFY(w.busy());
  w.close();
  QVERIFY(!w.busy());
  auto question = [&]() -> QMessageBox* {
    for (auto* box : w.findChildren<QMessageBox*>()) {
      if (box->isVisible() && box->windowTitle() == "Unsaved changes") return box;
    }
    return nullptr;
  };
  QVERIFY(question());
  QTest::qWait(200);
  for (auto* box : w.findChildren<QMessageBox*>()) {
    QVERIFY2(!box->isVisible() || box == question(), qPrintable(box->text()));
  }
  question()->button(QMessageBox::Cancel)->click();
  QTRY_VERIFY(!question());
  QVERIFY(w.isVisible());
  QCOMPARE(w.simstate().s, sim::none);
  QCOMPARE(w.formTexts().simtime, std::string("5"));
}

// A drag: the caption keeps saying what the figure shows, never that
// SIMULATE is wanted, before, while and after each frame.
void a_drag_keeps_the_caption(app::MainWindow& w) {
  QVERIFY(simulate_and_plot(w));
  w.exploreAction()->trigger();
  QSlider* alpha = w.liveControls()->slider("alpha");
  QVERIFY(alpha);
  for (int a = 50; a < 56; ++a) {
    alpha->setValue(a);
    QVERIFY2(!w.caption()->text().contains("SIMULATE"), qPrintable(w.caption()->text()));
    QTest::qWait(5);
    QVERIFY2(!w.caption()->text().contains("SIMULATE"), qPrintable(w.caption()->text()));
  }
  QVERIFY(QTest::qWaitFor([&] { return !w.busy() && !w.livePending(); }, 60000));
  QVERIFY2(w.caption()->text().contains("firing angle 55"), qPrintable(w.caption()->text()));
}

}  // namespace

class TestTrialFaults : public QObject {
  Q_OBJECT

 private slots:
  void behavesAfterTheSteps_data() {
    QTest::addColumn<Steps>("steps");
    QTest::newRow("inverter spectrum, then half-wave PLOT")
        << Steps(inverter_spectrum_then_half_wave);
    QTest::newRow("a session opened is not modified") << Steps(opening_is_not_an_edit);
    QTest::newRow("Ctrl+E twice keeps Explore open") << Steps(explore_key_opens_and_keeps);
    QTest::newRow("a restored panel comes to the front")
        << Steps(a_restored_panel_comes_to_the_front);
    QTest::newRow("New clears the figure and panels") << Steps(new_clears_the_figure);
    QTest::newRow("closing during a job asks alone") << Steps(closing_during_a_job_asks_alone);
    QTest::newRow("a drag keeps the caption") << Steps(a_drag_keeps_the_caption);
  }

  void behavesAfterTheSteps() {
    QFETCH(Steps, steps);
    app::MainWindow w;
    w.show();
    steps(w);
    QVERIFY(convsim_test::close_discarding(w));
  }
};

QTEST_MAIN(TestTrialFaults)
#include "test_trial_faults.moc"
