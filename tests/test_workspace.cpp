// The workspace: jobs that nothing re-enters, one figure view kept across
// PLOTs, one source of the visible samples, and a window that fits the
// screen with its form standing still.
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>
#include <iostream>
#include <sstream>

#include "app/main_window.h"
#include "panels/csv_export.h"
#include "panels/figure_saves.h"
#include "panels/figure_view.h"
#include "panels/job.h"
#include "panels/spectrum_panel.h"
#include "panels/table_copy.h"
#include "plot/cursor_tool.h"
#include "qt_helpers.h"
#include "sim/converter.h"

namespace {

using convsim_test::choose;
using convsim_test::enter;

QPushButton* button(app::MainWindow& w, const char* name) {
  return w.findChild<QPushButton*>(name);
}
QRect placeOf(app::MainWindow& w, const char* name) {
  auto* widget = w.findChild<QWidget*>(name);
  return QRect(widget->mapTo(&w, QPoint(0, 0)), widget->size());
}

}  // namespace

class TestWorkspace : public QObject {
  Q_OBJECT

 private slots:
  // The progress dialog comes up at once: it is not modal, so the window
  // still takes clicks, its menus and a close request while it is up.
  void initTestCase() { panels::set_progress_delay(0); }

  // Each row: an action taken while a job runs. The action is queued or
  // goes ahead where it cannot touch what the job reads; nothing crashes
  // (this runs under AddressSanitizer too), the figure stays alive, and the
  // status line says what became of the action.
  void actionsDuringAJob_data() {
    QTest::addColumn<QString>("job");
    QTest::addColumn<QString>("action");
    for (const char* job : {"csv", "simulate"}) {
      for (const char* action : {"plot", "simulate", "choose-type", "spectrum-save", "close"}) {
        QTest::newRow(qPrintable(QString("%1-during-%2").arg(action, job))) << job << action;
      }
    }
  }

  void actionsDuringAJob() {
    QFETCH(QString, job);
    QFETCH(QString, action);
    convsim_test::MessageBoxCloser closer;
    QTemporaryDir dir;
    const QString csv = dir.filePath("w.csv");
    app::MainWindow w;
    w.show();
    choose(w, 3);
    enter(w, "simtime", "0.5");  // 500 000 samples a line
    QVERIFY(convsim_test::simulate_and_plot(w));
    w.toolbar()->spectrumAction()->trigger();
    QPointer<plot::PlotCanvas> canvas = w.canvas();
    const sim::Series before = w.simstate().time;

    if (job == "csv") {
      QVERIFY(w.figureView()->saves()->saveWaveformsTo(csv));
    } else {
      enter(w, "simtime", "0.6");
      button(w, "btn")->click();
    }
    QVERIFY(w.busy());
    QTRY_VERIFY(w.findChild<QWidget*>("progress") &&
                w.findChild<QWidget*>("progress")->isVisible());
    QVERIFY(!QGuiApplication::modalWindow());
    QVERIFY(w.findChild<QMenuBar*>("menus")->isEnabled());

    if (action == "plot") {
      button(w, "btn1")->click();
      QVERIFY2(w.status()->text().startsWith("PLOT queued"), qPrintable(w.status()->text()));
      QCOMPARE(w.canvas(), canvas.data());
    } else if (action == "simulate") {
      button(w, "btn")->click();
      button(w, "btn")->click();  // twice: queued once
      QVERIFY2(w.status()->text().startsWith("SIMULATE queued"), qPrintable(w.status()->text()));
    } else if (action == "choose-type") {
      choose(w, 4);
      QCOMPARE(w.selected().key, "ac-regulator");
    } else if (action == "spectrum-save") {
      // It reads the spectrum on show, not the job's data: it goes ahead.
      QString error;
      QVERIFY2(w.spectrumPanel()->saveCsv(dir.filePath("s.csv"), &error), qPrintable(error));
    } else if (action == "close") {
      QVERIFY(convsim_test::close_discarding(w));
      QVERIFY(!w.busy());  // cancelled and joined within close()
      if (job == "csv") QVERIFY(!QFile::exists(csv));
      QCOMPARE(w.simstate().time, before);
      return;
    }
    QVERIFY(convsim_test::settle(w));
    QVERIFY(canvas);  // the figure is alive and the same
    QCOMPARE(w.canvas(), canvas.data());
    if (job == "csv") QVERIFY(QFile::exists(csv));
    if (job == "simulate") {
      QCOMPARE(w.simstate().time->size(), std::size_t(600000));
      QCOMPARE(w.simstate().s, sim::sine_pwm_inverter);  // the type chosen at the press
    }
    if (action == "plot") {
      // The queued PLOT ran after the job, with what it left.
      QCOMPARE(w.canvas()->simulation().time, w.simstate().time);
    }
  }

  // A SIMULATE queued behind another completes into the box the first
  // opened, if it is still up: one "Simulation Completed" box, not two
  // stacked on each other.
  void aQueuedSimulateOpensNoSecondBox() {
    app::MainWindow w;
    w.show();
    choose(w, 3);
    enter(w, "simtime", "0.5");
    button(w, "btn")->click();
    QVERIFY(w.busy());
    enter(w, "simtime", "0.6");
    button(w, "btn")->click();
    QVERIFY2(w.status()->text().startsWith("SIMULATE queued"), qPrintable(w.status()->text()));
    QVERIFY(
        QTest::qWaitFor([&] { return !w.busy() && w.simstate().time->size() == 600000; }, 120000));
    QTest::qWait(50);
    int boxes = 0;
    for (auto* box : w.findChildren<QMessageBox*>()) {
      if (box->isVisible() && box->text() == "Simulation Completed") ++boxes;
    }
    QCOMPARE(boxes, 1);
    for (auto* box : w.findChildren<QMessageBox*>()) box->accept();
  }

  // CSV rows, statistics and spectrum take the same samples for any view:
  // edges on a sample (0.65 ms on the 10 us grid is sample 65), between
  // samples, at Home and beyond the ends.
  void visibleSamplesAreTheSameForEveryTool_data() {
    QTest::addColumn<double>("from");  // ms
    QTest::addColumn<double>("to");
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("last");
    QTest::newRow("edges-on-samples") << 0.65 << 40.65 << 65 << 4066;
    QTest::newRow("edges-between-samples") << 0.655 << 40.655 << 66 << 4066;
    QTest::newRow("home") << 0.0 << 59.99 << 0 << 6000;
    QTest::newRow("beyond-the-ends") << -10.0 << 100.0 << 0 << 6000;
  }

  void visibleSamplesAreTheSameForEveryTool() {
    QFETCH(double, from);
    QFETCH(double, to);
    QFETCH(int, first);
    QFETCH(int, last);
    const sim::SimState state = convsim_test::simulated(1);
    auto fig = convsim_test::shown(state);
    panels::SpectrumPanel spectrum(fig.canvas.get(), fig.toolbar.get());
    fig.panel->setActive(true);
    spectrum.setActive(true);
    plot::View v = fig.canvas->view();
    v.x_lower = from;
    v.x_upper = to;
    fig.canvas->setView(v);
    const plot::VisibleSamples seen = fig.canvas->visibleSamples();
    QCOMPARE(int(seen.first), first);
    QCOMPARE(int(seen.last), last);
    const panels::CsvTable table = panels::visible_table(*fig.canvas);
    QCOMPARE(table.first, seen.first);
    QCOMPARE(table.last, seen.last);
    QCOMPARE(fig.panel->report().rows.front().stats.count, seen.count());
    // The spectrum starts at the first visible sample.
    const QString analysed = spectrum.value("Analysed");
    const double start_ms = plot::to_ms((*state.time)[seen.first]);
    QVERIFY2(analysed.startsWith(QString::number(start_ms, 'g', 6) + " \u2013"),
             qPrintable(analysed));
  }

  // PLOT puts a new simulation into the figure on show: the open panels
  // stay open, the spectrum keeps its line, cursors inside the new span stay.
  void plotKeepsPanelsChoicesAndCursors() {
    convsim_test::MessageBoxCloser closer;
    app::MainWindow w;
    w.show();
    QVERIFY(convsim_test::simulate_and_plot(w));
    w.toolbar()->measureAction()->trigger();
    w.toolbar()->spectrumAction()->trigger();
    w.spectrumPanel()->choose(0);  // INPUT VOLTAGE
    QCOMPARE(w.spectrumPanel()->choices()[0].name, QString("INPUT VOLTAGE"));
    w.measurementPanel()->cursors()->placeAt(plot::CursorTool::a, 12.5);
    w.measurementPanel()->cursors()->placeAt(plot::CursorTool::b, 55);
    choose(w, 2);
    enter(w, "simtime", "0.04");
    button(w, "btn")->click();
    QVERIFY(convsim_test::settle(w));
    w.plt1();
    auto* panels = w.figureView()->panels();
    QVERIFY(panels->isVisible());
    QVERIFY(w.figureView()->isOpen(w.measurementPanel()));
    QVERIFY(w.figureView()->isOpen(w.spectrumPanel()));
    QVERIFY(w.measurementPanel()->active() && w.spectrumPanel()->active());
    QCOMPARE(w.spectrumPanel()->choices()[w.spectrumPanel()->chosen()].name,
             QString("INPUT VOLTAGE"));
    QCOMPARE(w.canvas()->title()->text(),
             QString("SINGLE PHASE CONTROLLED RECTIFIER-FULL CONTROLLER "));
    const auto a = w.measurementPanel()->cursors()->cursor(plot::CursorTool::a);
    QVERIFY(a.has_value());
    QCOMPARE(int(*a), 1250);  // 12.5 ms is still inside 0 .. 40 ms
    QVERIFY(!w.measurementPanel()->cursors()->cursor(plot::CursorTool::b));  // 55 ms is not
    QCOMPARE(w.measurementPanel()->report().rows.size(), std::size_t(3));
    // Closing both gives the room back.
    w.toolbar()->measureAction()->trigger();
    w.toolbar()->spectrumAction()->trigger();
    QVERIFY(!panels->isVisible());
  }

  // At its natural size the whole window fits a 1366 x 768 screen (the
  // tests' screen) with a title bar's room, for every converter: with
  // Measure alone under the form the figure keeps its 600 x 500; with
  // Measure and Spectrum both open they sit side by side across the window,
  // each read at once, the spectrum's chart at least 180 px tall, the figure
  // its width, and the form and buttons where they were.
  void bothPanelsFitTheSmallScreen_data() {
    QTest::addColumn<int>("index");
    for (std::size_t i = 0; i < sim::converters().size(); ++i) {
      QTest::newRow(sim::converters()[i]->key) << static_cast<int>(i);
    }
  }
  void bothPanelsFitTheSmallScreen() {
    QFETCH(int, index);
    convsim_test::MessageBoxCloser closer;
    app::MainWindow w;
    w.show();
    w.document().setConverter(*sim::converters()[index]);
    convsim_test::enter(w, "lload", "50");
    QVERIFY(convsim_test::simulate_and_plot(w));
    auto place = [&](const char* name) {
      auto* widget = w.findChild<QWidget*>(name);
      return QRect(widget->mapTo(&w, QPoint(0, 0)), widget->size());
    };
    const QRect form = place("mighty"), btn = place("btn"), btn1 = place("btn1");
    w.toolbar()->measureAction()->trigger();
    QApplication::processEvents();
    w.resize(w.sizeHint());
    QApplication::processEvents();
    QVERIFY(w.canvas()->width() >= plot::figure_width);
    QVERIFY(w.canvas()->height() >= plot::figure_height);
    w.toolbar()->spectrumAction()->trigger();
    QApplication::processEvents();
    QVERIFY(w.sizeHint().width() <= 1366);
    w.resize(w.sizeHint().width(), 768 - 40);  // a title bar's room
    QApplication::processEvents();
    auto* scroll = w.findChild<QScrollArea*>("content_scroll");
    QVERIFY(!scroll->verticalScrollBar()->isVisible());
    QVERIFY(!scroll->horizontalScrollBar()->isVisible());
    QVERIFY(w.canvas()->width() >= plot::figure_width);
    const QRect measure = place("measurement_panel"), spectrum = place("spectrum_panel");
    QVERIFY(w.measurementPanel()->isVisible() && w.spectrumPanel()->isVisible());
    QVERIFY2(!measure.intersects(spectrum) && measure.top() < spectrum.bottom() &&
                 spectrum.top() < measure.bottom(),
             "side by side");
    for (const QRect& r : {measure, spectrum}) QVERIFY(w.rect().contains(r));
    QVERIFY(w.findChild<QWidget*>("spectrum_chart")->height() >= 180);
    QCOMPARE(place("mighty"), form);
    QCOMPARE(place("btn"), btn);
    QCOMPARE(place("btn1"), btn1);
    // Smaller than that, the content scrolls: every control stays reachable
    // and the title stays whole.
    w.resize(1024, 640);
    QApplication::processEvents();
    QCOMPARE(w.size(), QSize(1024, 640));
    QVERIFY(scroll->horizontalScrollBar()->maximum() > 0 ||
            scroll->verticalScrollBar()->maximum() > 0);
    auto* title = w.findChild<QLabel*>("a_title");
    QVERIFY(title->width() >= title->sizeHint().width());
    scroll->ensureWidgetVisible(w.findChild<QWidget*>("spectrum_table"));
    QApplication::processEvents();
    auto* table = w.findChild<QWidget*>("spectrum_table");
    const QRect seen(table->mapTo(scroll->viewport(), QPoint(0, 0)), table->size());
    QVERIFY(scroll->viewport()->rect().intersects(seen));
  }

  // The form and the buttons stay put when the status line, the caption or
  // the panels change.
  void formStaysPutWhenTextsGrow() {
    convsim_test::MessageBoxCloser closer;
    app::MainWindow w;
    w.show();
    QVERIFY(convsim_test::simulate_and_plot(w));
    QApplication::processEvents();
    const QRect form = placeOf(w, "mighty"), btn = placeOf(w, "btn"), btn1 = placeOf(w, "btn1");
    const QRect fig = placeOf(w, "canvas");
    // A long failure: the status line wraps to several lines.
    std::ostringstream sink;
    auto* old = std::cerr.rdbuf(sink.rdbuf());
    enter(w, "alpha", QString(200, 'x'));
    button(w, "btn")->click();
    QVERIFY(convsim_test::settle(w));
    std::cerr.rdbuf(old);
    // The caption grows too: the form no longer matches the figure.
    enter(w, "peamp", "231");
    choose(w, 4);
    w.toolbar()->measureAction()->trigger();
    QApplication::processEvents();
    QVERIFY(w.caption()->text().contains("Not what the form says"));
    QCOMPARE(placeOf(w, "mighty"), form);
    QCOMPARE(placeOf(w, "btn"), btn);
    QCOMPARE(placeOf(w, "btn1"), btn1);
    QCOMPARE(placeOf(w, "canvas"), fig);
  }

  // However long a message (a long word, a path, the caption of 10^8
  // samples), it wraps or is elided within its place: the window, the
  // figure, the form and the buttons keep their places and sizes, and no
  // scroll bar appears.
  void longMessagesNeverWidenTheWindow_data() {
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("text");
    const QString path = "/home/someone/" + QString(300, 'p') + "/waveforms.csv";
    const QString words =
        QString("No spectrum: less than one whole period is on show. ").repeated(8);
    const QString caption =
        "Shown: Sin PWM single phase inverter: reference 50 Hz, modulation index 0.8, switching "
        "1000 Hz (carrier 2000 Hz), 100 s; 100 000 000 samples a line, drawn as the envelope of "
        "each pixel column. Not what the form says: Simulation Time in secs, Modulation Index.";
    for (const char* label :
         {"status", "spectrum_message", "characteristic_message", "measure_summary", "caption"}) {
      QTest::addRow("%s-path", label) << label << path;
      QTest::addRow("%s-words", label) << label << words;
      QTest::addRow("%s-caption", label) << label << caption;
    }
  }

  void longMessagesNeverWidenTheWindow() {
    QFETCH(QString, label);
    QFETCH(QString, text);
    convsim_test::MessageBoxCloser closer;
    app::MainWindow w;
    w.show();
    QVERIFY(convsim_test::simulate_and_plot(w));
    w.toolbar()->measureAction()->trigger();
    w.toolbar()->spectrumAction()->trigger();
    w.characteristicAction()->trigger();
    QApplication::processEvents();
    auto* scroll = w.findChild<QScrollArea*>("content_scroll");
    const QSize window = w.size(), content = scroll->widget()->size();
    const QRect form = placeOf(w, "mighty"), btn = placeOf(w, "btn"), btn1 = placeOf(w, "btn1");
    const QRect fig = placeOf(w, "canvas");
    const bool hscroll = scroll->horizontalScrollBar()->isVisible();

    auto* target = label == "caption" ? w.caption() : w.findChild<QLabel*>(label);
    QVERIFY2(target, qPrintable(label));
    target->setText(text);
    target->show();
    QApplication::processEvents();
    QApplication::processEvents();

    QCOMPARE(w.size(), window);
    QCOMPARE(scroll->widget()->width(), content.width());
    QCOMPARE(scroll->horizontalScrollBar()->isVisible(), hscroll);
    QCOMPARE(placeOf(w, "mighty"), form);
    QCOMPARE(placeOf(w, "btn"), btn);
    QCOMPARE(placeOf(w, "btn1"), btn1);
    QCOMPARE(placeOf(w, "canvas").size(), fig.size());
    QVERIFY(target->width() <= scroll->viewport()->width());
  }

  // Table cells copy as tab-separated rows, as spreadsheets paste them.
  void tablesCopyTheirCells() {
    QTableWidget table(2, 2);
    table.setHorizontalHeaderLabels({"Series", "Mean"});
    table.setItem(0, 0, new QTableWidgetItem("INPUT VOLTAGE"));
    table.setItem(0, 1, new QTableWidgetItem("0 V"));
    table.setItem(1, 0, new QTableWidgetItem("LOAD VOLTAGE"));
    table.setItem(1, 1, new QTableWidgetItem("88.37 V"));
    panels::make_copyable(table);
    QCOMPARE(panels::selected_text(table),
             QString("Series\tMean\nINPUT VOLTAGE\t0 V\nLOAD VOLTAGE\t88.37 V\n"));
    table.setRangeSelected(QTableWidgetSelectionRange(1, 0, 1, 1), true);
    QCOMPARE(panels::selected_text(table), QString("LOAD VOLTAGE\t88.37 V\n"));
    table.show();
    table.setFocus();
    QVERIFY(QTest::qWaitForWindowActive(&table));
    QTest::keySequence(&table, QKeySequence::Copy);
    QCOMPARE(QApplication::clipboard()->text(), QString("LOAD VOLTAGE\t88.37 V\n"));
  }

  // The job's progress says how far it got and, once it can tell, how long
  // is left; a job reports what its work threw.
  void progressTextAndJobErrors() {
    QCOMPARE(panels::progress_text(-1, std::nullopt), QString());
    QCOMPARE(panels::progress_text(0.426, std::nullopt), QString("42 %"));
    QCOMPARE(panels::progress_text(0.5, 3.2), QString("50 % \u2013 about 3 s left"));
    QCOMPARE(panels::progress_text(0.1, 600), QString("10 % \u2013 about 10 min left"));
    // A failed allocation is said in words.
    QCOMPARE(panels::in_words(std::bad_alloc(), "the spectrum of this view"),
             QString("not enough memory for the spectrum of this view"));
    QCOMPARE(panels::in_words(std::runtime_error("the disk is full"), "the CSV file"),
             QString("the disk is full"));
    panels::Job job("Failing", [](const base::Control&) { throw std::runtime_error("no room"); });
    QSignalSpy done(&job, &panels::Job::finished);
    job.start();
    QVERIFY(done.wait(5000));
    QVERIFY(!job.running());
    QVERIFY(job.error());
    // A stop asked for reaches the work through its token.
    std::atomic<bool> saw_stop{false};
    panels::Job long_job("Waiting", [&](const base::Control& c) {
      while (!c.stopped()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      saw_stop = true;
    });
    QSignalSpy ended(&long_job, &panels::Job::finished);
    long_job.start();
    long_job.cancel();
    QVERIFY(ended.wait(5000));
    QVERIFY(saw_stop);
  }

  // A long window's statistics are worked out by a job; once it is done they
  // are those of one pass over the same samples.
  void longWindowStatisticsComeFromAJob() {
    const sim::SimState state = convsim_test::simulated(3, [] {
      sim::FormTexts form;
      form.simtime = "1.5";  // 1.5 million samples a line
      return form;
    }());
    auto fig = convsim_test::shown(state);
    fig.panel->setActive(true);
    QVERIFY(fig.panel->pending());
    QVERIFY(QTest::qWaitFor([&] { return !fig.panel->pending(); }, 60000));
    const plot::VisibleSamples v = fig.canvas->visibleSamples();
    const auto& rows = fig.panel->report().rows;
    // The figure's five lines, then the output worked out from the gates.
    QCOMPARE(rows.size(), std::size_t(6));
    QCOMPARE(rows.back().name, QString("OUTPUT VOLTAGE (per unit)"));
    for (int k = 1; k <= 5; ++k) {
      const auto one = analysis::series_stats(*state.amplitude(k), v.first, v.last);
      const auto& got = rows[std::size_t(k - 1)].stats;
      QCOMPARE(got.count, one.count);
      QCOMPARE(got.max, one.max);
      QNEAR(got.mean, one.mean, 1e-12);
    }
  }

  // By keyboard alone: Tab from PLOT reaches the figure, whose keys open
  // the panels, and F1 lists the keys.
  void keyboardReachesTheFigureAndItsKeys() {
    convsim_test::MessageBoxCloser closer;
    app::MainWindow w;
    w.show();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    button(w, "btn")->click();
    QVERIFY(convsim_test::settle(w));
    closer.take();
    auto* plot = button(w, "btn1");
    plot->setFocus();
    QTest::keyClick(plot, Qt::Key_Space);
    QVERIFY(w.canvas());
    QVERIFY2(QApplication::focusWidget() == plot,
             qPrintable(QApplication::focusWidget() ? QApplication::focusWidget()->objectName()
                                                    : QString("no focus")));
    QTest::keyClick(plot, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(w.canvas()));
    QTest::keyClick(w.canvas(), Qt::Key_M);
    QTest::keyClick(w.canvas(), Qt::Key_F);
    QVERIFY(w.measurementPanel()->active() && w.spectrumPanel()->active());
    QTest::keyClick(w.canvas(), Qt::Key_F1);
    QVERIFY(QTest::qWaitFor([&] { return closer.take().startsWith("Figure keys|"); }, 2000));
  }
};

QTEST_MAIN(TestWorkspace)
#include "test_workspace.moc"
