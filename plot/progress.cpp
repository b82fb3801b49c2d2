/*
 * Work goes to a std::thread while a local event loop keeps the calling thread responsive; the
 * worker's queued quit ends that loop, and only then is the thread joined and its exception
 * rethrown.
 */
#include "plot/progress.h"

#include <QEventLoop>
#include <QProgressDialog>
#include <exception>
#include <system_error>
#include <thread>

namespace plot {
namespace {

int delay_ms = 333;

}  // namespace

int progress_delay() { return delay_ms; }
void set_progress_delay(int ms) { delay_ms = ms; }

void run_with_progress(QWidget* parent, const QString& label,
                       const std::function<void(const std::atomic<bool>& cancel)>& work) {
  std::atomic<bool> cancel{false};
  std::exception_ptr error;
  QEventLoop loop;
  std::thread worker;
  try {
    worker = std::thread([&] {
      try {
        work(cancel);
      } catch (...) {
        error = std::current_exception();
      }
      // Queued, so the quit is delivered on the loop's thread and waits in its queue if the work
      // ends before exec() starts; a direct call that early would be lost and exec() would never
      // return.
      QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
  } catch (const std::system_error&) {
    work(cancel);  // no thread to be had: the window waits
    return;
  }
  {
    QProgressDialog dialog(label, "Cancel", 0, 0, parent);
    dialog.setWindowTitle("Please wait");
    dialog.setWindowModality(Qt::WindowModal);
    dialog.setMinimumDuration(delay_ms);
    dialog.setAutoReset(false);
    dialog.setAutoClose(false);
    QObject::connect(&dialog, &QProgressDialog::canceled, &dialog, [&] {
      cancel = true;
      dialog.setLabelText("Cancelling\u2026");
    });
    dialog.setValue(0);  // starts the clock of minimumDuration
    loop.exec();
  }
  worker.join();
  if (error) std::rethrow_exception(error);
}

}  // namespace plot
