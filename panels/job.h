#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <chrono>
#include <exception>
#include <functional>
#include <optional>
#include <stop_token>
#include <thread>

#include "base/parallel.h"
#include "panels/plot_names.h"

class QTimer;
class QWidget;

namespace panels {

// Long work on a thread of its own: it is handed a stop token and a meter
// (base::Control), runs while the event loop goes on, and ends with
// finished() on the thread that started it. Nothing waits for it in a nested
// event loop. Whatever the work reads it should own (shared pointers to the
// waveforms), since the window goes on changing while it runs.
class Job : public QObject {
  Q_OBJECT

 public:
  using Work = std::function<void(const base::Control&)>;

  Job(const QString& label, Work work, QObject* parent = nullptr);
  // Asks the work to stop and waits for it: it stops within one block of
  // parallel_for, a few milliseconds.
  ~Job() override;

  const QString& label() const { return m_label; }
  void start();
  void cancel();
  bool running() const { return m_running; }
  bool cancelRequested() const { return m_stop.stop_requested(); }
  // Done over expected, 0 to 1, or negative while unknown.
  double fraction() const { return m_meter.fraction(); }
  // Seconds left, once enough is done to tell.
  std::optional<double> remaining() const;
  // What the work threw, if it threw; read it after finished().
  std::exception_ptr error() const { return m_error; }

 signals:
  void finished();

 private:
  void done();

  QString m_label;
  Work m_work;
  std::stop_source m_stop;
  base::Meter m_meter;
  std::thread m_thread;
  std::chrono::steady_clock::time_point m_started;
  std::exception_ptr m_error;
  bool m_running = false;
};

// What an exception says, in words a user reads: an allocation that failed
// is "not enough memory for <task>", never "std::bad_alloc".
QString in_words(const std::exception& e, const QString& task);

// Why a job failed, in words (as in_words for `task`; "cancelled" when it
// was stopped); empty when it did not fail.
QString failure_in_words(const Job& job, const QString& task);

// Lets go of a job whose result is no longer wanted: it is asked to stop,
// goes once its work has returned, and `job` is null.
void retire(Job*& job);

// Work for the latest request only, as a panel that follows a moving view
// wants it: each request supersedes the one before (a job under way is let
// go), the job starts once requests have rested `rest_ms`, and `done` runs,
// on this thread, for the latest one alone.
class LatestJob : public QObject {
  Q_OBJECT

 public:
  explicit LatestJob(QObject* parent, int rest_ms = 150);

  void request(const QString& label, Job::Work work, std::function<void(const Job&)> done);
  // Forgets the request waiting and lets go of a job under way.
  void drop();
  // A request is waiting or being worked out.
  bool pending() const { return m_job != nullptr || m_work != nullptr; }

 private:
  void start();

  QTimer* m_rest;
  QString m_label;
  Job::Work m_work;
  std::function<void(const Job&)> m_done;
  Job* m_job = nullptr;
};

// Shows a job's progress over `parent` once it has run for progress_delay()
// ms: a dialog, not modal, with the percentage, the time left once it can
// be told, and Cancel. The dialog goes when the job ends.
void show_progress(Job* job, QWidget* parent);

// How long a job may run before its progress is shown, in ms (a third of a
// second unless set; tests set 0).
int progress_delay();
void set_progress_delay(int ms);

// Text for a progress line: "42 % – about 3 s left".
QString progress_text(double fraction, std::optional<double> remaining);

// The one job at a time that the window runs (SIMULATE, CSV export): while
// it runs the window is busy, and actions that would change or drop what it
// reads are queued or refused by whoever asks.
class JobRunner : public QObject {
  Q_OBJECT

 public:
  explicit JobRunner(QWidget* window);
  ~JobRunner() override;

  bool busy() const { return m_job != nullptr; }
  // What runs now ("Simulating", "Writing the CSV file"), or empty.
  QString what() const;
  // Starts the work unless another job runs; then returns null. `finished`
  // runs on this thread once the work has returned, with the job still
  // readable (its error(), cancelRequested()).
  // Without `progress`, no progress dialog comes up however long it runs
  // (for work that a drag asks for again and again).
  Job* run(const QString& label, Job::Work work, std::function<void(const Job&)> finished,
           bool progress = true);
  // Asks the running job to stop.
  void cancel();
  // Cancels the running job and waits until its work has returned.
  void stop();

 signals:
  void idle();

 private:
  QWidget* m_window;
  Job* m_job = nullptr;
};

}  // namespace panels
