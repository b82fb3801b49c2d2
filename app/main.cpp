#include <QApplication>
#include <QCommandLineParser>
#include <QFileInfo>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "app/main_window.h"
#include "app/sessions.h"
#include "files/save.h"
#include "panels/figure_saves.h"
#include "panels/figure_view.h"
#include "sim/parse.h"
#include "study/window.h"

#ifndef CONVSIM_VERSION
#define CONVSIM_VERSION "unknown"
#endif

namespace {

// A headless export says only what it did and what failed: Qt's notes on
// the platform (no runtime folder, size hints the offscreen platform does
// not take) are not for its reader. Its errors still are.
void qt_errors_only(QtMsgType type, const QMessageLogContext&, const QString& text) {
  if (type == QtCriticalMsg || type == QtFatalMsg) {
    std::fprintf(stderr, "convsim: %s\n", qPrintable(text));
  }
}

// --export-figure, --help and --version need no display: the offscreen
// platform, chosen before the application starts.
void offscreen_unless_shown(int argc, char* argv[]) {
  for (int i = 1; i < argc; ++i) {
    for (const char* quiet : {"--export-figure", "--help", "-h", "--version", "-v"}) {
      const std::size_t n = std::strlen(quiet);
      if (std::strncmp(argv[i], quiet, n) == 0 && (argv[i][n] == '\0' || argv[i][n] == '=')) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        qInstallMessageHandler(qt_errors_only);
      }
    }
  }
}

// Opens the session in a window on no screen, and saves its figure
// as the window would once it is plotted and its view set. The exit status
// is 0 when saved, 1 when the run or the save failed, 2 for a session that
// cannot be read, an entry of it refused, or a view outside its run.
int export_figure(QApplication& application, const QString& session, const QString& out) {
  app::MainWindow win;
  // At its natural size, whatever size the window had when last closed: the
  // figure as the session's view gives it, the same on every machine.
  win.resize(win.naturalSize());
  win.show();  // laid out as on a screen; the offscreen platform shows nothing
  int code = 1;
  bool saving = false;
  // A place the figure cannot go (a folder, a device, a pipe, a read-only
  // file) is bad input, as for the command line; nothing is computed.
  if (const QString why = files::unsuitable_target(out); !why.isEmpty()) {
    std::fprintf(stderr, "convsim: --export-figure %s: %s; nothing was written\n", qPrintable(out),
                 qPrintable(why));
    return 2;
  }
  QObject::connect(win.sessions(), &app::Sessions::opened, &win, [&] {
    // What the session holds that this version does not know, as the
    // command line says it.
    if (const QStringList& keys = win.sessions()->ignoredKeys(); !keys.isEmpty()) {
      std::fprintf(stderr, "convsim: warning: %s: ignoring what this version does not know: %s\n",
                   qPrintable(session), qPrintable(keys.join(", ")));
    }
    // A view that holds none of the run would be empty axes: refused, as the
    // command line refuses it.
    const std::optional<study::Window>& span = win.document().span();
    if (span && study::samples_in(win.simstate(), *span).count() == 0) {
      std::fprintf(stderr,
                   "convsim: --session: its view (view.span): the span %s s to %s s holds no "
                   "sample of the run; nothing was written\n",
                   sim::format_number(span->from).c_str(), sim::format_number(span->to).c_str());
      code = 2;
      application.exit(code);
      return;
    }
    // A save that fails says why through the status line (failed()).
    saving = true;
    code = win.figureView()->saves()->saveFigureTo(out) ? 0 : 1;
    // exit(), not quit(): quit() first asks the window to close, and a study
    // left half-open would ask about its changes instead.
    application.exit(code);
  });
  // A session that cannot be read, or a run that fails, says so in the
  // status line and plots nothing.
  QObject::connect(&win, &app::MainWindow::failed, &win, [&](const QString& text) {
    // A run's failure is on standard error already, as the window says it.
    const bool unread = win.sessions()->path().isEmpty();
    if (unread || saving) std::fprintf(stderr, "convsim: %s\n", qPrintable(text));
    // An entry of the session at fault is bad input, as for the command line.
    code = unread || win.markedEntry() ? 2 : 1;
    application.exit(code);
  });
  QTimer::singleShot(0, &win, [&] { win.sessions()->open(session); });
  return application.exec();
}

}  // namespace

int main(int argc, char* argv[]) {
  offscreen_unless_shown(argc, argv);
  // The arguments as given: the application takes some for itself (Qt's
  // own -session would swallow ours).
  QStringList arguments;
  for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
  QApplication application(argc, argv);
  // Where the window's size, the panels' arrangement and the recent
  // sessions are remembered (~/.config/convsim/convsim.conf).
  QApplication::setOrganizationName("convsim");
  QApplication::setApplicationName("convsim");
  QApplication::setApplicationVersion(CONVSIM_VERSION);

  QCommandLineParser options;
  options.setApplicationDescription(
      "Simulates and plots the idealised waveforms of power-electronic converters.\n"
      "convsim-cli runs the same models without a window.");
  options.addHelpOption();
  options.addVersionOption();
  options.addPositionalArgument("session", "A session file (.convsim) to open.", "[FILE]");
  const QCommandLineOption export_option(
      "export-figure",
      "Save the figure of the session given by --session as OUT (.png or .pdf), as the window "
      "shows it, without opening a window.",
      "OUT");
  const QCommandLineOption session_option(
      "session", "The session to export, or alone, to open as FILE would be.", "FILE");
  options.addOption(export_option);
  options.addOption(session_option);
  options.process(arguments);  // --help and --version print and exit here

  if (options.isSet(export_option)) {
    if (!options.isSet(session_option)) {
      std::fprintf(stderr, "convsim: --export-figure needs --session FILE\n");
      return 2;
    }
    const QString out = options.value(export_option);
    const QString suffix = QFileInfo(out).suffix().toLower();
    if (suffix != "png" && suffix != "pdf") {
      std::fprintf(stderr, "convsim: --export-figure: %s should end in .png or .pdf\n",
                   qPrintable(out));
      return 2;
    }
    const int code = export_figure(application, options.value(session_option), out);
    std::fflush(nullptr);
    std::_Exit(code);
  }
  // --session alone opens the session, as a file named after the options does.
  QStringList files = options.positionalArguments();
  if (options.isSet(session_option)) files << options.value(session_option);
  if (files.size() > 1) {
    std::fprintf(stderr, "convsim: one session file at most (see convsim --help)\n");
    return 2;
  }

  app::MainWindow win;
  win.show();
  if (!files.isEmpty()) {
    const QString path = files.front();
    // Once the window is up, so a file that cannot be read is said in it.
    QTimer::singleShot(0, &win, [&win, path] { win.sessions()->open(path); });
  }
  const int code = application.exec();
  win.close();  // cancels a job still under way, however the loop ended
  // Closing has cancelled every job and every save has committed or failed:
  // nothing is left to write. Gigabytes of waveforms are not handed back
  // page by page, which took seconds; the system takes them at once.
  std::fflush(nullptr);
  std::_Exit(code);
}
