// What the window tells the user: the status line and the marked entry after
// SIMULATE, the figure's caption, progress with Cancel, and a layout that
// stays put.
#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QToolBar>
#include <QtTest>
#include <iostream>
#include <sstream>

#include "app/main_window.h"
#include "base/parallel.h"
#include "panels/caption_label.h"
#include "panels/figure_saves.h"
#include "panels/figure_view.h"
#include "panels/job.h"
#include "qt_helpers.h"

namespace {

// Presses Cancel on the progress dialog as soon as it is on screen.
class Canceller {
 public:
  // The timer belongs to this object, so the connection, whose lambda uses this object's members,
  // ends with it. The polling runs only while an event loop does, as when a test waits for a job.
  Canceller() {
    QObject::connect(&m_poll, &QTimer::timeout, [this] {
      for (auto* w : QApplication::topLevelWidgets()) {
        auto* d = qobject_cast<QProgressDialog*>(w);
        if (!d || !d->isVisible()) continue;
        for (auto* button : d->findChildren<QPushButton*>()) {
          // A click on a disabled button does nothing, so skipping it keeps the count to presses
          // that could take effect.
          if (button->text() != "Cancel" || !button->isEnabled()) continue;
          button->click();
          ++m_pressed;
        }
      }
    });
    // An interval of 0 fires on each pass of the event loop, so the dialog is caught early, before
    // a job has much time to finish.
    m_poll.start(0);
  }
  // May exceed 1, as the dialog can still be there at the next poll. The tests therefore ask only
  // for more than 0, which proves that there was a dialog to cancel.
  int pressed() const { return m_pressed; }

 private:
  QTimer m_poll;
  int m_pressed = 0;
};

// The order of the members matters: sink has to exist before old is set, because that initialiser
// also redirects std::cerr into it. The destructor's body runs before the members go, so the
// stream never points at a destroyed buffer.
struct Silenced {  // the failures' lines on stderr
  std::ostringstream sink;
  std::streambuf* old = std::cerr.rdbuf(sink.rdbuf());
  ~Silenced() { std::cerr.rdbuf(old); }
};

}  // namespace

class TestFeedback : public QObject {
  Q_OBJECT

 private:
  static void choose(app::MainWindow& w, int type) { convsim_test::choose(w, type); }
  static void enter(app::MainWindow& w, const char* entry, const QString& text) {
    convsim_test::enter(w, entry, text);
  }
  // Gives the message boxes that appeared as "title|text", or an empty string if there was none.
  // The closer is set up before the click so that a box cannot hold up the wait for the job.
  static QString simulate(app::MainWindow& w) {
    convsim_test::MessageBoxCloser closer;
    w.findChild<QPushButton*>("btn")->click();
    convsim_test::settle(w);
    return closer.take();
  }
  // A style sheet's colour reaches the palette when the widget is polished, so without that call
  // an old colour could be read.
  static QColor statusColour(app::MainWindow& w) {
    w.status()->ensurePolished();
    return w.status()->palette().color(QPalette::WindowText);
  }

 private slots:
  // Without a delay the progress dialog shows at once even for a short job; the tests that cancel
  // need it on screen to have a button to press.
  void initTestCase() { panels::set_progress_delay(0); }

  // A row with "error" does not complete and marks the entry at fault. A row with "warning"
  // completes and marks nothing, since the run was made and is only doubtful.
  void statusLineSaysWhatHappened_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("says");    // part of the status line
    QTest::addColumn<QString>("marked");  // entry marked, or empty
    QTest::addColumn<QString>("tone");    // normal, warning or error
    QTest::addColumn<bool>("completes");
    // With no entry named, the form keeps its initial texts: 0.06 s at 10 µs a sample is 6000
    // samples.
    QTest::newRow("success") << 1 << ""
                             << ""
                             << "Half-wave controlled rectifier: 6 000 samples over 0.06 s."
                             << ""
                             << "normal" << true;
    QTest::newRow("rms-decimal-full-wave")
        << 2 << "peamp"
        << "23.5"
        << "Not simulated: \"RMS Value of Sine Wave\": \"23.5\" is not a whole number"
        << "peamp"
        << "error" << false;
    QTest::newRow("freq-text") << 4 << "freq"
                               << "fifty"
                               << "\"Supply Frequency in Hz\""
                               << "freq"
                               << "error" << false;
    QTest::newRow("alpha-point") << 1 << "alpha"
                                 << "4.5"
                                 << "\"Firing Angle in Degrees\""
                                 << "alpha"
                                 << "error" << false;
    QTest::newRow("time-text") << 3 << "simtime"
                               << "soon"
                               << "\"Simulation Time in secs\""
                               << "simtime"
                               << "error" << false;
    QTest::newRow("modulation-text") << 3 << "m"
                                     << "high"
                                     << "\"Modulation Index\""
                                     << "m"
                                     << "error" << false;
    // A zero reads well as a number, so it gets past the check of the text and is refused for its
    // meaning, with a message of its own.
    QTest::newRow("switching-zero") << 3 << "sf"
                                    << "0"
                                    << "switching frequency is 0 Hz"
                                    << "sf"
                                    << "error" << false;
    QTest::newRow("supply-zero") << 2 << "freq"
                                 << "0"
                                 << "supply frequency is 0 Hz"
                                 << "freq"
                                 << "error" << false;
    QTest::newRow("chopper-duty") << 5 << "m"
                                  << "most"
                                  << "\"Modulation Index\""
                                  << "m"
                                  << "error" << false;
    // Four hundred nines are a well-formed whole number, so the message has to speak of the range
    // and not of the form.
    QTest::newRow("whole-out-of-range") << 1 << "peamp" << QString(400, '9') << "is out of range"
                                        << "peamp"
                                        << "error" << false;
    // This converter takes a million samples for each second, so 1000 s asks for a thousand
    // million samples a line. The refusal marks the time, the entry to make smaller.
    QTest::newRow("memory-refusal") << 3 << "simtime"
                                    << "1000"
                                    << "of memory is available"
                                    << "simtime"
                                    << "error" << false;
    QTest::newRow("no-samples") << 1 << "simtime"
                                << "-5"
                                << "so there are no samples"
                                << ""
                                << "warning" << true;
    // Samples 10 µs apart can follow at most 50 kHz, half their rate, and 60 kHz is above that.
    QTest::newRow("aliasing") << 1 << "freq"
                              << "60000"
                              << "so the waveforms alias"
                              << ""
                              << "warning" << true;
    // The carrier runs at twice the switching frequency, so 300 kHz gives 600 kHz, above the 500
    // kHz that samples 1 µs apart can follow.
    QTest::newRow("carrier-aliasing") << 3 << "sf"
                                      << "300000"
                                      << "carrier frequency"
                                      << ""
                                      << "warning" << true;
    // The usual conversions accept "nan" and "inf" as numbers, so these rows need the check for a
    // finite value and not just for readable text.
    QTest::newRow("modulation-nan") << 3 << "m"
                                    << "nan"
                                    << "\"Modulation Index\": \"nan\" is not a finite number"
                                    << "m"
                                    << "error" << false;
    QTest::newRow("modulation-inf") << 3 << "m"
                                    << "inf"
                                    << "is not a finite number"
                                    << "m"
                                    << "error" << false;
    // A double ends near 1.8e308, so this text is a proper decimal number that overflows when it
    // is read.
    QTest::newRow("time-beyond-double") << 1 << "simtime"
                                        << "1e400"
                                        << "is not a finite number"
                                        << "simtime"
                                        << "error" << false;
    QTest::newRow("alpha-negative") << 2 << "alpha"
                                    << "-30"
                                    << "it conducts as at 0\u00b0"
                                    << ""
                                    << "warning" << true;
  }

  void statusLineSaysWhatHappened() {
    QFETCH(int, type);
    QFETCH(QString, entry);
    QFETCH(QString, text);
    QFETCH(QString, says);
    QFETCH(QString, marked);
    QFETCH(QString, tone);
    QFETCH(bool, completes);
    app::MainWindow w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    choose(w, type);
    // Done after the choice of type, so that the text goes into the form as it stands for that
    // converter.
    if (!entry.isEmpty()) enter(w, qPrintable(entry), text);
    // Starts only now so that it holds what SIMULATE writes and nothing from the set-up. The
    // comparison below is with the whole of it, so a failure must write exactly one line.
    Silenced quiet;
    const QString box = simulate(w);
    QCOMPARE(box, completes ? QString("Simulation|Simulation Completed") : QString());
    QVERIFY2(w.status()->text().contains(says), qPrintable(w.status()->text()));
    if (!completes) {
      // The same line as on stderr.
      QCOMPARE(w.status()->text().toStdString() + "\n", quiet.sink.str());
    }
    QCOMPARE(w.markedEntry() ? w.markedEntry()->objectName() : QString(), marked);
    // The window's own focus widget is asked for, which is known even if the window is not the
    // active one on the desktop.
    if (!marked.isEmpty()) QCOMPARE(w.focusWidget(), w.markedEntry());
    const QColor colour = statusColour(w);
    // Bounds instead of exact shades: an error has to be clearly red, and a warning has to lean to
    // red over blue with enough green to be told from it. Only the normal tone is compared
    // exactly.
    if (tone == "error") QVERIFY(colour.red() > 150 && colour.green() < 80);
    if (tone == "warning") QVERIFY(colour.red() > colour.blue() && colour.green() > 50);
    if (tone == "normal") QCOMPARE(colour, QColor("black"));
  }

  void markGoesWhenEditedOrOnTheNextSuccess() {
    app::MainWindow w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    Silenced quiet;
    enter(w, "alpha", "4.5");
    simulate(w);
    QCOMPARE(w.markedEntry()->objectName(), QString("alpha"));
    QVERIFY(!w.markedEntry()->styleSheet().isEmpty());
    auto* alpha = w.findChild<QLineEdit*>("alpha");
    // A key press counts as the user's edit and takes the mark away at once, with no new SIMULATE:
    // "4.5" has become "4." and nothing has judged it yet.
    QTest::keyClick(alpha, Qt::Key_Backspace);  // editing clears the mark
    QVERIFY(!w.markedEntry());
    QVERIFY(alpha->styleSheet().isEmpty());

    enter(w, "peamp", "x");
    // The angle is put right in the same step, so the voltage is the only entry left to refuse and
    // the mark has to move to it.
    enter(w, "alpha", "45");
    simulate(w);
    QCOMPARE(w.markedEntry()->objectName(), QString("peamp"));
    enter(w, "peamp", "230");  // set, not typed: the mark stays until a success
    QVERIFY(w.markedEntry());
    simulate(w);
    QVERIFY(!w.markedEntry());
  }

  void captionSaysWhatIsShownAndWhenTheFormDiffers() {
    app::MainWindow w;
    w.show();
    simulate(w);
    w.plt1();
    QLabel* caption = w.caption();
    QVERIFY(caption);
    const QString shown = caption->text();
    QVERIFY2(shown.contains("Half-wave controlled rectifier: 230 V RMS, 50 Hz, firing angle 45"),
             qPrintable(shown));
    QVERIFY(!shown.contains("Not what the form says"));

    // No SIMULATE in between: the caption follows the form by itself. Going back to 45 takes the
    // note away again, so the form is compared with the run shown and not merely flagged as
    // edited.
    enter(w, "alpha", "90");
    QVERIFY2(caption->text().contains("Not what the form says now") &&
                 caption->text().contains("Firing Angle in Degrees"),
             qPrintable(caption->text()));
    enter(w, "alpha", "45");
    QVERIFY(!caption->text().contains("Not what the form says"));
    enter(w, "sf", "7");  // not read by this type
    QVERIFY(!caption->text().contains("Not what the form says"));
    // The caption must now name the other converter, although the figure still shows the
    // rectifier's run.
    choose(w, 3);
    QVERIFY(caption->text().contains("Sin PWM Single Phase Inverter"));
    simulate(w);  // a newer run, not yet plotted
    QVERIFY2(caption->text().contains("press PLOT"), qPrintable(caption->text()));
    w.plt1();
    caption = w.caption();  // a new figure, a new caption
    // The 7 typed earlier counts now, because this converter reads it: a switching frequency of 7
    // Hz has a carrier of 2 × 7 = 14 Hz.
    QVERIFY2(caption->text().contains("switching 7 Hz (carrier 14 Hz)"),
             qPrintable(caption->text()));
    QVERIFY(!caption->text().contains("PLOT"));
  }

  void cancelledSimulateKeepsTheStoredSimulationAndTheFigure() {
    app::MainWindow w;
    w.show();
    simulate(w);
    w.plt1();
    // A copy of the state to compare with. The times are compared as pointers below, so the same
    // array has to be in place, not just equal numbers.
    const sim::SimState before = w.simstate();
    // A QPointer turns null when its object is destroyed, so the comparison further down also
    // fails if the canvas was deleted and replaced.
    QPointer<plot::PlotCanvas> figure = w.canvas();
    choose(w, 3);
    enter(w, "simtime", "5");  // 5 million samples a line, on one thread: long enough to cancel
    // The cap holds for the whole process. Lifting it in a destructor matters because a failing
    // QVERIFY or QCOMPARE returns from the test at once, and later tests would otherwise stay on
    // one thread.
    struct OneThread {
      OneThread() { base::thread_cap() = 1; }
      ~OneThread() { base::thread_cap() = 0; }
    } one_thread;
    Canceller cancel;
    QCOMPARE(simulate(w), QString());  // no "Simulation Completed"
    // An empty result alone could also come from a refused run; a press shows that the job was
    // started and then cancelled.
    QVERIFY(cancel.pressed() > 0);
    QCOMPARE(w.simstate().s, before.s);
    QCOMPARE(w.simstate().time, before.time);
    QVERIFY(w.simstate().amplitudes == before.amplitudes);
    QCOMPARE(w.canvas(), figure.data());
    QVERIFY2(w.status()->text().contains("cancelled"), qPrintable(w.status()->text()));
  }

  void cancelledCsvLeavesNoFile() {
    app::MainWindow w;
    w.show();
    choose(w, 3);
    // Two seconds give two million rows, enough for the save to be still running when Cancel is
    // pressed. The Canceller is made only after SIMULATE, which has to complete for there to be
    // something to save.
    enter(w, "simtime", "2");
    simulate(w);
    w.plt1();
    QTemporaryDir dir;
    const QString path = dir.filePath("w.csv");
    Canceller cancel;
    QVERIFY(w.figureView()->saves()->saveWaveformsTo(path));  // started
    QVERIFY(convsim_test::settle(w));
    QVERIFY(cancel.pressed() > 0);
    QVERIFY(!QFile::exists(path));
    // Hidden files are listed too, so a partly written temporary file left in the folder would
    // fail the test.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
    QVERIFY(w.status()->text().contains("no file was written"));
  }

  void csvSaysRowsSizeAndPath() {
    app::MainWindow w;
    w.show();
    simulate(w);
    w.plt1();
    QTemporaryDir dir;
    QVERIFY(w.figureView()->saves()->saveWaveformsTo(dir.filePath("w.csv")));
    QVERIFY(convsim_test::settle(w));
    const QString says = w.status()->text();
    QVERIFY2(says.contains("6 000 rows") && says.contains("MB") && says.contains("w.csv"),
             qPrintable(says));
    // Made before the save that fails, so that its message box is closed and its text kept for the
    // check.
    convsim_test::MessageBoxCloser closer;
    // True even for a folder that does not exist: it says only that the save has started. The
    // failure comes later, in the message box and on the status line.
    QVERIFY(w.figureView()->saves()->saveWaveformsTo("/nonexistent-dir/w.csv"));
    QVERIFY(convsim_test::settle(w));
    QVERIFY(closer.take().contains("No such file or directory"));
    QVERIFY2(w.status()->text().contains("No such file or directory"),
             qPrintable(w.status()->text()));
  }

  void measureMovesNeitherFormNorButtons() {
    app::MainWindow w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    simulate(w);
    w.plt1();
    QApplication::processEvents();
    // Positions are taken relative to the window, because a widget's own position is relative to
    // its parent and would not show that the parent had moved.
    auto at = [&](const char* name) {
      auto* widget = w.findChild<QWidget*>(name);
      return QRect(widget->mapTo(&w, QPoint(0, 0)), widget->size());
    };
    const QRect btn = at("btn"), btn1 = at("btn1"), form = at("mighty");
    w.toolbar()->measureAction()->trigger();
    // A change of layout takes effect when events are handled; without this the old positions
    // would be compared with themselves.
    QApplication::processEvents();
    QCOMPARE(at("btn"), btn);
    QCOMPARE(at("btn1"), btn1);
    QCOMPARE(at("mighty"), form);
    // The second trigger switches Measure off again, so closing the panel must leave the buttons
    // in place as well.
    w.toolbar()->measureAction()->trigger();
    QApplication::processEvents();
    QCOMPARE(at("btn"), btn);
    QCOMPARE(at("btn1"), btn1);
  }

  void figureHasItsSizeAtTheNaturalSizeAndGrowsWithTheWindow() {
    app::MainWindow w;
    w.show();
    simulate(w);
    w.plt1();
    w.resize(w.sizeHint());
    QApplication::processEvents();
    QCOMPARE(w.canvas()->size(), QSize(plot::figure_width, plot::figure_height));
    // The canvas has to take up the whole gain, 200 by 100 pixels, so none of it goes to the form
    // or the toolbar.
    w.resize(w.width() + 200, w.height() + 100);
    QApplication::processEvents();
    QCOMPARE(w.canvas()->size(), QSize(plot::figure_width + 200, plot::figure_height + 100));
  }

  void entriesShowTenDigits() {
    app::MainWindow w;
    w.show();
    auto* e = w.findChild<QLineEdit*>("peamp");
    e->setText("0123456789");
    // In a field too narrow for the text, QLineEdit scrolls to keep the cursor in view, and the
    // cursor then sits at less than the text's full width.
    e->setCursorPosition(10);
    // Unscrolled, the cursor sits after the whole text.
    QVERIFY(e->inputMethodQuery(Qt::ImCursorRectangle).toRect().center().x() >=
            e->fontMetrics().horizontalAdvance("0123456789"));
  }

  void toolbarIsOneRowAndEveryToolTakesTab() {
    app::MainWindow w;
    w.show();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    simulate(w);
    w.plt1();
    QApplication::processEvents();
    QToolBar* bar = w.toolbar()->bar();
    const QList<QAction*> tools = {w.toolbar()->homeAction(), w.toolbar()->panAction(),
                                   w.toolbar()->csvAction(), w.toolbar()->measureAction()};
    // Negative until a first button has been seen; from then on each button is compared with the
    // one before it.
    int y = -1;
    for (QAction* a : tools) {
      QWidget* button = bar->widgetForAction(a);
      // A tool that does not fit goes into the toolbar's overflow and its button is hidden, so
      // this also checks that the row is wide enough.
      QVERIFY(button && button->isVisible());
      QVERIFY(button->focusPolicy() & Qt::TabFocus);
      QVERIFY(a->toolTip().contains("(") && a->toolTip().contains(")"));  // names its key
      if (y >= 0) QCOMPARE(button->y(), y);
      y = button->y();
    }
  }

  // The status line follows the mode: what a drag does while Zoom or Pan is
  // on, and no word of either once it is off.
  void statusLineFollowsTheMode() {
    app::MainWindow w;
    w.show();
    simulate(w);
    w.plt1();
    w.toolbar()->zoomAction()->trigger();
    QVERIFY2(w.status()->text().startsWith("Zoom:"), qPrintable(w.status()->text()));
    w.toolbar()->zoomAction()->trigger();
    QVERIFY2(!w.status()->text().startsWith("Zoom"), qPrintable(w.status()->text()));
    QVERIFY2(w.status()->text().contains("off"), qPrintable(w.status()->text()));
    w.toolbar()->panAction()->trigger();
    QVERIFY2(w.status()->text().startsWith("Pan:"), qPrintable(w.status()->text()));
    // Pan is still on here: Measure has to replace its text without Pan being switched off first.
    w.toolbar()->measureAction()->trigger();
    QVERIFY2(w.status()->text().startsWith("Measure:"), qPrintable(w.status()->text()));
  }
};

// Supplies main() with a QApplication. The moc output is included after it because the Q_OBJECT
// class is defined in a source file and not in a header.
QTEST_MAIN(TestFeedback)
#include "test_feedback.moc"
