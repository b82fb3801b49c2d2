#include <QApplication>
#include <cstdio>
#include <cstdlib>

#include "app/main_window.h"

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  // Where the window's size and the panels' arrangement are remembered
  // (~/.config/convsim/convsim.conf).
  QApplication::setOrganizationName("convsim");
  QApplication::setApplicationName("convsim");
  app::MainWindow win;
  win.show();
  const int code = application.exec();
  win.close();  // cancels a job still under way, however the loop ended
  // Closing has cancelled every job and every save has committed or failed:
  // nothing is left to write. Gigabytes of waveforms are not handed back
  // page by page, which took seconds; the system takes them at once.
  std::fflush(nullptr);
  std::_Exit(code);
}
