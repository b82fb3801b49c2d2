#include <QApplication>
#include <QCommandLineParser>
#include <QTimer>
#include <cstdio>
#include <cstdlib>

#include "app/main_window.h"
#include "app/sessions.h"

#ifndef CONVSIM_VERSION
#define CONVSIM_VERSION "unknown"
#endif

int main(int argc, char* argv[]) {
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
  options.process(application);  // --help and --version print and exit here
  if (options.positionalArguments().size() > 1) {
    std::fprintf(stderr, "convsim: one session file at most (see convsim --help)\n");
    return 2;
  }

  app::MainWindow win;
  win.show();
  if (!options.positionalArguments().isEmpty()) {
    const QString path = options.positionalArguments().front();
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
