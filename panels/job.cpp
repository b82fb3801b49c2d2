/*
 * Runs long work on a separate thread and reports its end through a queued call, so callers hear
 * of it from their own event loop. Job holds the thread, the stop source, the meter and whatever
 * exception the work threw. LatestJob starts one after a pause in requests and ignores the end of
 * a superseded one, while JobRunner refuses a second job until the first has ended. The progress
 * dialog polls the job by timer and goes when the job finishes or is destroyed.
 */
#include "panels/job.h"

#include <QProgressDialog>
#include <QTimer>
#include <QWidget>
#include <cmath>
#include <new>
#include <stdexcept>
#include <system_error>

namespace panels {
namespace {

int delay_ms = 333;

}  // namespace

int progress_delay() { return delay_ms; }
void set_progress_delay(int ms) { delay_ms = ms; }

Job::Job(const QString& label, Work work, QObject* parent)
    : QObject(parent), m_label(label), m_work(std::move(work)) {}

// The work uses this object's members, so they must outlive it; destroying a std::thread that is
// still joinable would also end the program.
Job::~Job() {
  m_stop.request_stop();
  if (m_thread.joinable()) m_thread.join();
}

void Job::start() {
  if (m_running) return;
  m_running = true;
  m_started = std::chrono::steady_clock::now();
  const base::Control control{m_stop.get_token(), &m_meter};
  auto body = [this, control] {
    try {
      m_work(control);
    } catch (...) {
      // An exception leaving the thread's function would end the program, so it is kept here for
      // error().
      m_error = std::current_exception();
    }
  };
  try {
    m_thread = std::thread([this, body] {
      body();
      // Back on the job's thread; dropped if the job is gone by then.
      QMetaObject::invokeMethod(this, &Job::done, Qt::QueuedConnection);
    });
  } catch (const std::system_error&) {
    body();  // no thread to be had: the work runs here, and ends as usual
    // Queued here as well, so finished() never fires inside start(): JobRunner::run() still has
    // its m_job to return.
    QMetaObject::invokeMethod(this, &Job::done, Qt::QueuedConnection);
  }
}

void Job::cancel() { m_stop.request_stop(); }

std::optional<double> Job::remaining() const {
  const double f = fraction();
  const double elapsed =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - m_started).count();
  // Too early to tell: the first blocks include page faults and start-up.
  if (!(f >= 0.05) || elapsed < 0.5) return std::nullopt;
  // Assumes a steady pace: a quarter done after 3 s gives 3 * 0.75 / 0.25 = 9 s left. The check
  // above keeps f well away from zero.
  return elapsed * (1 - f) / f;
}

void Job::done() {
  // The join makes m_error readable on this thread. There is nothing to join when the work ran
  // inside start().
  if (m_thread.joinable()) m_thread.join();
  m_running = false;
  emit finished();
}

// The job must have been started, since its deletion hangs on finished().
void retire(Job*& job) {
  if (!job) return;
  job->cancel();
  QObject::connect(job, &Job::finished, job, &QObject::deleteLater);
  job = nullptr;
}

LatestJob::LatestJob(QObject* parent, int rest_ms) : QObject(parent), m_rest(new QTimer(this)) {
  m_rest->setSingleShot(true);
  m_rest->setInterval(rest_ms);
  connect(m_rest, &QTimer::timeout, this, &LatestJob::start);
}

void LatestJob::request(const QString& label, Job::Work work,
                        std::function<void(const Job&)> done) {
  // Dropping first also stops the timer, so the rest period begins anew with each request.
  drop();
  m_label = label;
  m_work = std::move(work);
  m_done = std::move(done);
  m_rest->start();
}

void LatestJob::drop() {
  retire(m_job);
  m_rest->stop();
  m_work = nullptr;
  m_done = nullptr;
}

void LatestJob::start() {
  if (!m_work) return;
  // Emptying m_work marks the request as taken; from here pending() rests on m_job. The callback
  // moves into the connection below, so a later request cannot replace it.
  Job* job = new Job(m_label, std::exchange(m_work, nullptr), this);
  m_job = job;
  connect(job, &Job::finished, this, [this, job, done = std::exchange(m_done, nullptr)] {
    job->deleteLater();
    if (job != m_job) return;  // superseded meanwhile
    // Cleared before the callback runs, so that it may make a new request. deleteLater() above
    // leaves the job readable meanwhile.
    m_job = nullptr;
    done(*job);
  });
  job->start();
}

QString in_words(const std::exception& e, const QString& task) {
  if (dynamic_cast<const std::bad_alloc*>(&e)) return "not enough memory for " + task;
  if (dynamic_cast<const std::length_error*>(&e)) return task + " would not fit in memory";
  return QString::fromUtf8(e.what());
}

QString failure_in_words(const Job& job, const QString& task) {
  if (!job.error()) return {};
  // Rethrown to sort it by type; Cancelled is caught first, so a stop is not reported as a failure
  // in the work.
  try {
    std::rethrow_exception(job.error());
  } catch (const base::Cancelled&) {
    return "cancelled";
  } catch (const std::exception& e) {
    return in_words(e, task);
  } catch (...) {
    return "an unknown failure";
  }
}

QString progress_text(double fraction, std::optional<double> remaining) {
  if (fraction < 0) return QString();
  // Floored so that 0.999 reads 99 %, not 100 % before the end.
  QString text = QString("%1 %").arg(static_cast<int>(std::floor(fraction * 100)));
  if (remaining) {
    // Seconds are used up to 90: 89 reads "about 89 s left", while 90 is 1.5 min and rounds to
    // "about 2 min left".
    const double s = *remaining;
    text += s < 1    ? QString(" \u2013 less than a second left")
            : s < 90 ? QString(" \u2013 about %1 s left").arg(std::lround(s))
                     : QString(" \u2013 about %1 min left").arg(std::lround(s / 60));
  }
  return text;
}

void show_progress(Job* job, QWidget* parent) {
  // Whole percents, floored, in the bar as in the text beside it.
  auto* dialog = new QProgressDialog(job->label() + "\u2026", "Cancel", 0, 100, parent);
  dialog->setObjectName("progress");
  dialog->setWindowTitle("Please wait");
  // Not modal: the window must still hear a close request (which cancels
  // the job) and keep its menus; what would change the job's inputs is
  // queued or refused by the window itself.
  dialog->setWindowModality(Qt::NonModal);
  // Otherwise the dialog would reset and hide itself on reaching 100, though the job may still be
  // running.
  dialog->setAutoReset(false);
  dialog->setAutoClose(false);
  // Shown by the timer below, not by QProgressDialog's own clock.
  dialog->setMinimumDuration(std::numeric_limits<int>::max());
  dialog->hide();
  QPointer<QProgressDialog> guard(dialog);
  QObject::connect(dialog, &QProgressDialog::canceled, job, [job, dialog] {
    job->cancel();
    dialog->setLabelText("Cancelling\u2026");
  });
  auto update = [job, dialog] {
    // Leaves the "Cancelling" text in place once a stop has been asked for.
    if (job->cancelRequested()) return;
    const double f = job->fraction();
    if (f >= 0) dialog->setValue(static_cast<int>(std::floor(f * 100)));
    const QString line = progress_text(f, job->remaining());
    dialog->setLabelText(job->label() + "\u2026" + (line.isEmpty() ? "" : "\n" + line));
  };
  auto* tick = new QTimer(dialog);
  tick->setInterval(100);
  QObject::connect(tick, &QTimer::timeout, dialog, update);
  // The dialog is the timer's context, so a job that ends within the delay never brings it up.
  // Updating first lets it open with current figures.
  QTimer::singleShot(delay_ms, dialog, [dialog, tick, update] {
    update();
    dialog->show();
    tick->start();
  });
  QObject::connect(job, &Job::finished, dialog, &QObject::deleteLater);
  // Covers a job deleted without finishing, as in JobRunner::stop(). The dialog goes at once,
  // because its timer would otherwise call into the deleted job; the guard is null if it has
  // already gone.
  QObject::connect(job, &QObject::destroyed, dialog, [guard] { delete guard.data(); });
}

JobRunner::JobRunner(QWidget* window) : QObject(window), m_window(window) {}

JobRunner::~JobRunner() { stop(); }

QString JobRunner::what() const { return m_job ? m_job->label() : QString(); }

Job* JobRunner::run(const QString& label, Job::Work work, std::function<void(const Job&)> finished,
                    bool progress) {
  // On a refusal, neither the work nor its callback is kept.
  if (m_job) return nullptr;
  m_job = new Job(label, std::move(work), this);
  connect(m_job, &Job::finished, this, [this, finished = std::move(finished)] {
    // Released before the callback, which may therefore start the next job. idle() is emitted even
    // then, so a listener that needs a free runner should ask busy().
    Job* job = std::exchange(m_job, nullptr);
    finished(*job);
    job->deleteLater();
    emit idle();
  });
  if (progress) show_progress(m_job, m_window);
  m_job->start();
  return m_job;
}

void JobRunner::cancel() {
  if (m_job) m_job->cancel();
}

void JobRunner::stop() {
  // Deleting the job cancels it and waits for its work; its finished() is
  // dropped with it.
  delete std::exchange(m_job, nullptr);
}

}  // namespace panels
