#include <QApplication>

#include "app/main_window.h"

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  app::MainWindow win;
  win.show();
  return application.exec();
}
