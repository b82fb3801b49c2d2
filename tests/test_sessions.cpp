// Sessions in the window: a study saved and opened again is the same study,
// byte for byte; a file that cannot be read changes nothing; the title says
// which file and whether it differs; unsaved changes are asked about.
#include <sys/stat.h>
#include <unistd.h>

#include <QAction>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <nlohmann/json.hpp>
#include <numbers>

#include "app/main_window.h"
#include "app/sessions.h"
#include "panels/characteristic_panel.h"
#include "panels/csv_export.h"
#include "panels/figure_saves.h"
#include "panels/figure_view.h"
#include "panels/measurement_panel.h"
#include "panels/spectrum_panel.h"
#include "plot/cursor_tool.h"
#include "plot/navigation_toolbar.h"
#include "plot/plot_canvas.h"
#include "qt_helpers.h"
#include "study/session.h"

namespace {

QByteArray read(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

std::string study_of(app::MainWindow& w) {
  return study::session_text(study::session_of(w.document()));
}

// Opens a session and waits for its run to be plotted and its view set.
bool open_and_settle(app::MainWindow& w, const QString& path) {
  if (!w.sessions()->open(path)) return false;
  return convsim_test::settle(w) && QTest::qWaitFor([&] { return !w.isWindowModified(); }, 10000);
}

}  // namespace

class TestSessions : public QObject {
  Q_OBJECT

 private slots:
  void aSavedStudyOpensAsItWasSaved() {
    QTemporaryDir dir;
    const QString first = dir.filePath("regulator.convsim");
    const QString again = dir.filePath("again.convsim");
    {
      app::MainWindow w;
      w.show();
      convsim_test::choose(w, 4);
      convsim_test::enter(w, "alpha", "72");
      convsim_test::enter(w, "lload", "30");
      QVERIFY(convsim_test::simulate_and_plot(w));
      w.toolbar()->measureAction()->trigger();
      w.toolbar()->spectrumAction()->trigger();
      w.spectrumPanel()->chooseKey("v_s");
      w.spectrumPanel()->setOrders(25);
      w.toolbar()->wholePeriodsAction()->trigger();
      w.characteristicAction()->trigger();
      w.measurementPanel()->cursors()->placeAt(plot::CursorTool::a, 7.5);
      plot::View v = w.canvas()->view();
      v.x_lower = 5;
      v.x_upper = 25;
      w.canvas()->setView(v);
      QApplication::processEvents();
      QVERIFY(w.isWindowModified());
      QVERIFY(w.sessions()->saveTo(first));
      QVERIFY(!w.isWindowModified());
      QVERIFY2(w.windowTitle().startsWith("regulator.convsim[*]"), qPrintable(w.windowTitle()));
      QVERIFY(convsim_test::close_discarding(w));
    }
    app::MainWindow w;
    w.show();
    QVERIFY(open_and_settle(w, first));
    // The form, the figure and the panels as they were.
    QCOMPARE(w.selected().key, "ac-regulator");
    QCOMPARE(w.findChild<QLineEdit*>("alpha")->text(), QString("72"));
    QCOMPARE(w.simstate().s, 4);
    QCOMPARE(w.canvas()->view().x_lower, 5.0);
    QCOMPARE(w.canvas()->view().x_upper, 25.0);
    QVERIFY(w.toolbar()->spectrumAction()->isChecked());
    QCOMPARE(w.spectrumPanel()->chosenKey(), std::string("v_s"));
    QCOMPARE(w.spectrumPanel()->orders(), std::size_t(25));
    QVERIFY(w.characteristicAction()->isChecked());
    QCOMPARE(int(w.measurementPanel()->cursors()->cursor(plot::CursorTool::a).value_or(0)), 750);
    // Saved again, the same bytes.
    QVERIFY(w.sessions()->saveTo(again));
    QCOMPARE(read(again), read(first));
    QVERIFY(convsim_test::close_discarding(w));
  }

  void aFileThatCannotBeReadChangesNothing_data() {
    QTest::addColumn<QByteArray>("content");  // empty: the path is made by the case
    QTest::addColumn<QString>("says");
    QTest::newRow("not JSON") << QByteArray("<html></html>") << "not JSON";
    QTest::newRow("newer version")
        << QByteArray(R"({"format": "convsim-session", "version": "3.1"})")
        << "this convsim reads version 1.x";
    QTest::newRow("missing key")
        << QByteArray(
               R"({"format": "convsim-session", "version": "1.0", "converter": "dc-chopper"})")
        << "no \u201centries\u201d";
    QTest::newRow("a folder") << QByteArray() << "it is a folder";
    QTest::newRow("a device") << QByteArray() << "not a regular file";
    QTest::newRow("unreadable") << QByteArray() << "ermission denied";
  }
  void aFileThatCannotBeReadChangesNothing() {
    QFETCH(QByteArray, content);
    QFETCH(QString, says);
    convsim_test::MessageBoxCloser closer;
    QTemporaryDir dir;
    QString path = dir.filePath("study.convsim");
    if (says.contains("folder")) {
      QVERIFY(QDir().mkdir(path));
    } else if (says.contains("regular")) {
      path = "/dev/null";
    } else {
      QFile f(path);
      QVERIFY(f.open(QIODevice::WriteOnly));
      f.write(content.isEmpty() ? QByteArray("{}") : content);
      f.close();
      if (says.contains("ermission")) {
        if (geteuid() == 0) QSKIP("root reads any file");
        QFile::setPermissions(path, QFileDevice::WriteOwner);
      }
    }
    app::MainWindow w;
    w.show();
    convsim_test::enter(w, "alpha", "30");
    const std::string before = study_of(w);
    const QString title = w.windowTitle();
    QVERIFY(!w.sessions()->open(path));
    QVERIFY2(w.status()->text().contains(says), qPrintable(w.status()->text()));
    QVERIFY(w.status()->text().contains("Could not open"));
    QCOMPARE(study_of(w), before);
    QCOMPARE(w.windowTitle(), title);
    QVERIFY(!w.busy());
    QVERIFY(convsim_test::close_discarding(w));
  }

  // The command line given the window's session writes what the window
  // writes: the visible samples' CSV and the characteristic's, byte for byte.
  void theCommandLineWritesWhatTheWindowWrites_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("from");  // ms; from == to: the whole run
    QTest::addColumn<double>("to");
    QTest::addColumn<QString>("over");
    QTest::newRow("half-wave, whole") << 1 << "lload"
                                      << "50" << 0.0 << 0.0 << "alpha";
    QTest::newRow("full-wave, zoomed") << 2 << "eload"
                                       << "100" << 12.34 << 31.0 << "alpha";
    QTest::newRow("inverter, zoomed") << 3 << "sf"
                                      << "1500" << 3.0 << 9.5 << "m";
    QTest::newRow("regulator, whole") << 4 << "alpha"
                                      << "120" << 0.0 << 0.0 << "alpha";
    QTest::newRow("chopper, zoomed") << 5 << "lload"
                                     << "5" << 20.0 << 20.5 << "D";
    QTest::newRow("three-phase bridge, whole") << 6 << "lload"
                                               << "20" << 0.0 << 0.0 << "alpha";
    QTest::newRow("three-phase bridge, zoomed") << 6 << "eload"
                                                << "200" << 7.0 << 47.0 << "alpha";
  }
  void theCommandLineWritesWhatTheWindowWrites() {
    QFETCH(int, type);
    QFETCH(QString, entry);
    QFETCH(QString, text);
    QFETCH(double, from);
    QFETCH(double, to);
    QFETCH(QString, over);
    QTemporaryDir dir;
    app::MainWindow w;
    w.show();
    convsim_test::choose(w, type);
    convsim_test::enter(w, qPrintable(entry), text);
    QVERIFY(convsim_test::simulate_and_plot(w));
    if (to > from) {
      plot::View v = w.canvas()->view();
      v.x_lower = from;
      v.x_upper = to;
      w.canvas()->setView(v);
    }
    w.characteristicAction()->trigger();
    w.toolbar()->measureAction()->trigger();
    w.toolbar()->spectrumAction()->trigger();
    QVERIFY(QTest::qWaitFor([&] { return !w.characteristicPanel()->pending(); }, 60000));
    const QString session = dir.filePath("s.convsim");
    QVERIFY(w.sessions()->saveTo(session));
    QString error;
    QVERIFY2(panels::save_visible_csv(*w.canvas(), dir.filePath("window.csv"), &error),
             qPrintable(error));
    QVERIFY2(w.characteristicPanel()->saveCsv(dir.filePath("window-sweep.csv"), &error),
             qPrintable(error));

    auto cli = [&](const QStringList& args) {
      QProcess p;
      p.start(CONVSIM_CLI, args);
      return p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit &&
             p.exitCode() == 0;
    };
    QVERIFY(cli({"run", "--session", session, "--csv", dir.filePath("cli.csv")}));
    QVERIFY(cli(
        {"sweep", "--session", session, "--over", over, "--csv", dir.filePath("cli-sweep.csv")}));
    const QByteArray window_csv = read(dir.filePath("window.csv"));
    QVERIFY(window_csv.size() > 100);
    QCOMPARE(read(dir.filePath("cli.csv")), window_csv);
    QCOMPARE(read(dir.filePath("cli-sweep.csv")), read(dir.filePath("window-sweep.csv")));

    // The report's numbers are the panels' for the spectrum's line.
    QVERIFY(cli({"report", "--session", session, "--out", dir.filePath("report.json")}));
    auto report = nlohmann::json::parse(read(dir.filePath("report.json")).toStdString());
    const QString line = w.spectrumPanel()->choices().at(w.spectrumPanel()->chosen()).name;
    QCOMPARE(QString::fromStdString(report["series"].get<std::string>()), line);
    bool found = false;
    for (const auto& row : w.measurementPanel()->report().rows) {
      if (row.name != line) continue;
      found = true;
      QCOMPARE(report["mean"].get<double>(), row.stats.mean);
      QCOMPARE(report["rms"].get<double>(), row.stats.rms);
      QCOMPARE(report["min"].get<double>(), row.stats.min);
      QCOMPARE(report["max"].get<double>(), row.stats.max);
    }
    // A derived line (the inverter's output) is not a figure's row.
    QVERIFY(found || type == 3);
    const analysis::Spectrum& spectrum = w.spectrumPanel()->spectrum();
    if (spectrum.code != analysis::SpectrumError::none) {
      // Less than a period in view: both say why, and there is nothing else.
      QCOMPARE(report["spectrum"]["error"].get<std::string>(), spectrum.error);
      QVERIFY(report["harmonics"].empty());
      QVERIFY(report["thd"].is_null());
    } else {
      QCOMPARE(report["harmonics"][0]["rms"].get<double>(),
               spectrum.amplitude(1) / std::numbers::sqrt2);
    }
    // THD where the panel gives it: an AC line's, not a DC-side one's.
    if (!report["thd"].is_null()) {
      QVERIFY(w.spectrumPanel()->merits().thd.has_value());
      QCOMPARE(report["thd"].get<double>(), *w.spectrumPanel()->merits().thd * 100);
    }
    QVERIFY(convsim_test::close_discarding(w));
  }

  // convsim --export-figure renders a session's view with no display: the
  // same picture the window saves.
  void aFigureWithoutAWindow() {
    QTemporaryDir dir;
    const QString session = dir.filePath("s.convsim");
    {
      app::MainWindow w;
      w.show();
      convsim_test::enter(w, "lload", "40");
      QVERIFY(convsim_test::simulate_and_plot(w));
      plot::View v = w.canvas()->view();
      v.x_lower = 10;
      v.x_upper = 30;
      w.canvas()->setView(v);
      QVERIFY(w.sessions()->saveTo(session));
      QVERIFY(w.figureView()->saves()->saveFigureTo(dir.filePath("window.png")));
      QVERIFY(convsim_test::close_discarding(w));
    }
    QByteArray errors;
    auto convsim = [&](const QStringList& args) {
      QProcess p;
      // No XDG_RUNTIME_DIR: Qt would have a word to say about it.
      QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
      env.remove("XDG_RUNTIME_DIR");
      p.setProcessEnvironment(env);
      p.start(CONVSIM_APP, args);
      const bool ended = p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit;
      errors = p.readAllStandardError();
      return ended ? p.exitCode() : -1;
    };
    QCOMPARE(convsim({"--export-figure", dir.filePath("out.png"), "--session", session}), 0);
    // Done, it says nothing: Qt's notes on the platform are not the reader's.
    QCOMPARE(errors, QByteArray());
    const QImage exported(dir.filePath("out.png"));
    const QImage window(dir.filePath("window.png"));
    QVERIFY(!exported.isNull());
    QCOMPARE(exported.size(), window.size());
    QCOMPARE(exported, window);
    QCOMPARE(convsim({"--export-figure", dir.filePath("out.pdf"), "--session", session}), 0);
    QVERIFY(read(dir.filePath("out.pdf")).startsWith("%PDF"));
    // A session that cannot be read, a suffix that is neither: status 2, no file.
    QCOMPARE(convsim({"--export-figure", dir.filePath("bad.png"), "--session",
                      dir.filePath("none.convsim")}),
             2);
    QCOMPARE(convsim({"--export-figure", dir.filePath("bad.gif"), "--session", session}), 2);
    QVERIFY(!QFile::exists(dir.filePath("bad.png")) && !QFile::exists(dir.filePath("bad.gif")));
    // A view that holds none of the run (5 s to 6 s of 0.06 s): refused as
    // the command line refuses it, not saved as empty axes.
    auto write_session = [&](const QString& name, const study::Session& s) {
      QFile file(dir.filePath(name));
      return file.open(QIODevice::WriteOnly) &&
             file.write(QByteArray::fromStdString(study::session_text(s))) > 0;
    };
    study::Session late = study::read_session(read(session).toStdString()).session;
    late.span = study::Window{5, 6};
    QVERIFY(write_session("late.convsim", late));
    QCOMPARE(convsim({"--export-figure", dir.filePath("late.png"), "--session",
                      dir.filePath("late.convsim")}),
             2);
    QVERIFY(!QFile::exists(dir.filePath("late.png")));
    QVERIFY2(errors.contains("holds no sample of the run"), errors.constData());
    // An entry the form refuses is bad input too: status 2, as the command
    // line gives.
    study::Session refused = late;
    refused.span.reset();
    refused.form.alpha = "sixty";
    QVERIFY(write_session("refused.convsim", refused));
    QCOMPARE(convsim({"--export-figure", dir.filePath("refused.png"), "--session",
                      dir.filePath("refused.convsim")}),
             2);
    QVERIFY(!QFile::exists(dir.filePath("refused.png")));
    // A key this version does not know: exported, with one warning naming
    // it, as the command line gives.
    nlohmann::json newer = nlohmann::json::parse(read(session).toStdString());
    newer["later_feature"] = 1;
    {
      QFile file(dir.filePath("newer.convsim"));
      QVERIFY(file.open(QIODevice::WriteOnly) &&
              file.write(QByteArray::fromStdString(newer.dump(2))) > 0);
    }
    QCOMPARE(convsim({"--export-figure", dir.filePath("newer.png"), "--session",
                      dir.filePath("newer.convsim")}),
             0);
    QVERIFY(QFile::exists(dir.filePath("newer.png")));
    QVERIFY2(errors.startsWith("convsim: warning: ") && errors.count('\n') == 1 &&
                 errors.contains("ignoring what this version does not know: later_feature"),
             errors.constData());
    // A pipe is no place for a figure: bad input, nothing computed.
    QVERIFY(::mkfifo(QFile::encodeName(dir.filePath("pipe.png")).constData(), 0600) == 0);
    QCOMPARE(convsim({"--export-figure", dir.filePath("pipe.png"), "--session", session}), 2);
    QVERIFY2(errors.contains("nothing was written"), errors.constData());
  }

  void unsavedChangesAreAskedAbout() {
    app::MainWindow w;
    w.show();
    QCOMPARE(w.windowTitle(), QString("Simulation of Power Converters"));
    QVERIFY(!w.isWindowModified());
    convsim_test::enter(w, "alpha", "30");
    QVERIFY(w.isWindowModified());
    QVERIFY(w.windowTitle().startsWith("Untitled[*]"));
    // New asks; Cancel keeps everything.
    QAction* fresh = w.findChild<QAction*>("session_new");
    auto answer = [&](QMessageBox::StandardButton button) {
      for (auto* box : w.findChildren<QMessageBox*>()) {
        if (box->isVisible() && box->windowTitle() == "Unsaved changes") {
          box->button(button)->click();
          return true;
        }
      }
      return false;
    };
    fresh->trigger();
    QVERIFY(answer(QMessageBox::Cancel));
    QCOMPARE(w.findChild<QLineEdit*>("alpha")->text(), QString("30"));
    fresh->trigger();
    QVERIFY(answer(QMessageBox::Discard));
    QCOMPARE(w.findChild<QLineEdit*>("alpha")->text(), QString("45"));
    QVERIFY(!w.isWindowModified());
    // Closing asks too; Cancel keeps the window open.
    convsim_test::enter(w, "alpha", "60");
    w.close();
    QVERIFY(answer(QMessageBox::Cancel));
    QVERIFY(w.isVisible());
    // Back to what was saved: nothing to ask.
    convsim_test::enter(w, "alpha", "45");
    QVERIFY(!w.isWindowModified());
    w.close();
    QVERIFY(!w.isVisible());
  }
};

QTEST_MAIN(TestSessions)
#include "test_sessions.moc"
