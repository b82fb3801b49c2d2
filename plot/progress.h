#pragma once

#include <QString>
#include <atomic>
#include <functional>

class QWidget;

namespace plot {

// Runs `work` on a worker thread while this thread goes on handling events,
// so the window repaints. Once the work has run for `delay_ms`, a modal
// progress dialog with Cancel appears over `parent`; Cancel sets the flag the
// work is given, which it should watch. Returns when the work has returned;
// an exception it throws is thrown again here. Where no thread can be
// started, the work runs here and now.
void run_with_progress(QWidget* parent, const QString& label,
                       const std::function<void(const std::atomic<bool>& cancel)>& work);

// How long work may run before the progress dialog appears, in ms (about a
// third of a second unless set; tests set 0).
int progress_delay();
void set_progress_delay(int ms);

}  // namespace plot
