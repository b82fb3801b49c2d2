#include "app/runs.h"

#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <iostream>
#include <memory>
#include <utility>

#include "app/form_view.h"
#include "panels/format.h"
#include "panels/job.h"
#include "study/policy.h"

namespace app {
namespace {

// The busy cursor while a job runs (the window still answers: Cancel,
// repaints); the normal cursor comes back however the job ends.
struct WaitCursor {
  WaitCursor() { QApplication::setOverrideCursor(Qt::BusyCursor); }
  ~WaitCursor() { QApplication::restoreOverrideCursor(); }
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;
};

double seconds_since(std::chrono::steady_clock::time_point started) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
}

}  // namespace

QMessageBox* inform(QWidget* parent, const QString& title, const QString& text, bool rich) {
  auto* box = new QMessageBox(QMessageBox::Information, title, text, QMessageBox::Ok, parent);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setWindowModality(Qt::WindowModal);
  if (rich) box->setTextFormat(Qt::RichText);
  // The keyboard goes to the box while it is open and back to the window
  // when it closes, with or without a window manager to see to it.
  // Unless another dialog (a file dialog) has the keyboard: it keeps it.
  const bool other = QApplication::activeModalWidget() != nullptr;
  if (parent && !other) {
    QObject::connect(box, &QMessageBox::finished, parent, [parent] { parent->activateWindow(); });
  }
  if (other) box->setAttribute(Qt::WA_ShowWithoutActivating);
  box->open();
  if (!other) box->activateWindow();
  return box;
}

QString with_warnings(QString text, const std::vector<std::string>& warnings) {
  for (const auto& w : warnings) {
    QString line = QString::fromStdString(w);
    line[0] = line[0].toUpper();
    text += "\n" + line + ".";
  }
  return text;
}

Runs::Runs(study::Document& document, FormView* form, panels::JobRunner* runner,
           panels::FigureView* figure, QWidget* window)
    : QObject(window),
      m_document(document),
      m_form(form),
      m_runner(runner),
      m_figure(figure),
      m_window(window) {
  connect(m_runner, &panels::JobRunner::idle, this, &Runs::runQueued);
}

void Runs::stop() {
  m_pending.clear();
  m_live_dirty = false;
  m_live_frame = false;
  m_runner->stop();
}

bool Runs::queued(Action action, const char* name) {
  if (!m_runner->busy()) return false;
  if (std::find(m_pending.begin(), m_pending.end(), action) == m_pending.end()) {
    m_pending.push_back(action);
  }
  emit said(QString("%1 queued: it runs when %2 has finished (or is cancelled).")
                .arg(name, m_runner->what().toLower()),
            Tone::warning);
  return true;
}

void Runs::runQueued() {
  // One at a time: an action that starts a job waits for the next idle().
  while (!m_pending.empty() && !m_runner->busy()) {
    const Action next = m_pending.front();
    m_pending.erase(m_pending.begin());
    (this->*next)();
  }
  if (m_live_dirty && !m_runner->busy()) liveFrame();
}

void Runs::start(const QString& label, bool progress,
                 std::function<void(sim::Outcome, sim::SimState, double seconds)> done) {
  const sim::FormTexts form = m_document.form();
  const sim::ConverterSpec* converter = &m_document.converter();
  struct Result {
    sim::SimState next;
    sim::Outcome outcome{sim::Outcome::failed, {}, {}, {}, {}};
  };
  auto result = std::make_shared<Result>();
  result->next = m_document.simstate();  // shares the waveforms; the job replaces its own copy
  const auto started = std::chrono::steady_clock::now();
  m_runner->run(
      label,
      [result, converter, form](const base::Control& control) {
        result->outcome = sim::simulate(result->next, *converter, form, control);
      },
      [result, started, done = std::move(done)](const panels::Job& job) {
        if (job.error()) {
          result->outcome = {sim::Outcome::failed,
                             panels::failure_in_words(job, "the waveforms").toStdString(),
                             {},
                             {},
                             {}};
        }
        done(std::move(result->outcome), std::move(result->next), seconds_since(started));
      },
      progress);
}

void Runs::sayFailure(const sim::Outcome& outcome) {
  // The status line, and the same line on stderr.
  const QString text = "Not simulated: " + QString::fromStdString(outcome.error);
  std::cerr << text.toStdString() << std::endl;
  // The entry at fault is marked before anyone hears of the failure.
  if (QLineEdit* entry = m_form->entry(outcome.entry)) m_form->mark(entry);
  emit said(text, Tone::error);
}

void Runs::simulateAndPlot() {
  if (queued(&Runs::simulateAndPlot, "SIMULATE and PLOT")) return;
  m_then_plot = true;
  simulate();
}

void Runs::simulate() {
  // SIMULATE reads the sliders' latest values too: a frame waiting for them
  // would compute the same run again.
  m_live_dirty = false;
  if (queued(&Runs::simulate, "SIMULATE")) return;
  auto wait = std::make_shared<WaitCursor>();
  start("Simulating", true, [this, wait](sim::Outcome outcome, sim::SimState next, double) {
    finishSimulate(std::move(outcome), std::move(next));
  });
}

void Runs::finishSimulate(sim::Outcome outcome, sim::SimState next) {
  switch (outcome.kind) {
    case sim::Outcome::completed: {
      m_document.setRun(std::make_shared<const sim::SimState>(std::move(next)));
      m_form->unmark();
      const QString summary = QString::fromStdString(outcome.summary) + ".";
      const Tone tone = outcome.warnings.empty() ? Tone::normal : Tone::warning;
      emit said(with_warnings(summary, outcome.warnings), tone);
      emit changed();
      if (std::exchange(m_then_plot, false)) {
        if (queued(&Runs::plot, "PLOT")) return;
        Tone plot_tone = Tone::normal;
        const QString text = plotNow(&plot_tone);
        // What SIMULATE warned of stays said under what PLOT did.
        if (text.startsWith("Plotted") && !outcome.warnings.empty()) {
          emit said(with_warnings(text, outcome.warnings), Tone::warning);
        } else if (!text.isEmpty()) {
          emit said(text, plot_tone);
        }
        if (m_shown) emit plotted();
      } else {
        if (!m_completed) m_completed = inform(m_window, "Simulation", "Simulation Completed");
      }
      break;
    }
    case sim::Outcome::cancelled:
      m_then_plot = false;
      emit said("SIMULATE cancelled; the last simulation is kept.", Tone::warning);
      break;
    case sim::Outcome::failed:
      m_then_plot = false;
      sayFailure(outcome);
      break;
  }
}

void Runs::plot() {
  if (queued(&Runs::plot, "PLOT")) return;
  Tone tone = Tone::normal;
  const QString text = plotNow(&tone);
  if (!text.isEmpty()) emit said(text, tone);
  if (m_shown) emit plotted();
}

QString Runs::plotNow(Tone* tone) {
  m_shown = false;
  const sim::SimState& state = m_document.simstate();
  if (!state.converter()) {
    *tone = Tone::warning;
    return "Nothing to plot yet: press SIMULATE first.";
  }
  try {
    // The new simulation goes into the figure on show, which keeps its
    // panels and cursors.
    if (!m_figure->show(m_document.run())) return {};
  } catch (const std::exception& e) {
    // The figure on show, if any, stays.
    const QString text = "Not plotted: " + panels::in_words(e, "the figure");
    std::cerr << text.toStdString() << std::endl;
    *tone = Tone::error;
    return text;
  }
  m_shown = true;
  emit changed();
  const QString name = QString::fromStdString((state.converter() ? state.converter()->name : ""));
  const std::size_t n = state.time ? state.time->size() : 0;
  if (n == 0) {
    *tone = Tone::warning;
    return QString("Plotted: %1, with no samples to draw (the simulation time is 0 s or less).")
        .arg(name);
  }
  *tone = Tone::normal;
  return QString("Plotted: %1, %2 a line. Click the figure for its keys (F1 lists them).")
      .arg(name, panels::counted(n, "sample"));
}

void Runs::liveMoved() {
  m_live_dirty = true;
  if (m_live_scheduled) return;
  // Moves that arrive before the frame starts are dropped: it takes the
  // sliders' latest values.
  m_live_scheduled = true;
  QTimer::singleShot(0, this, [this] {
    m_live_scheduled = false;
    liveFrame();
  });
}

void Runs::liveFrame() {
  if (!m_live_dirty) return;
  // A frame or another job under way: this one waits for it (idle()), and
  // only the latest values are ever computed.
  if (m_runner->busy()) return;
  m_live_dirty = false;
  // Frames of tens of millions of samples take seconds: those show their
  // progress, with Cancel, as SIMULATE does; shorter ones never interrupt a
  // drag with a dialog.
  const bool long_frame =
      study::samples_of(m_document.converter(), m_document.form()) > study::long_run_samples;
  if (long_frame) emit said("Live: computing the next frame\u2026", Tone::normal);
  m_live_frame = true;
  start("Following the sliders", long_frame,
        [this](sim::Outcome outcome, sim::SimState next, double seconds) {
          finishLive(std::move(outcome), std::move(next), seconds);
        });
}

void Runs::finishLive(sim::Outcome outcome, sim::SimState next, double seconds) {
  m_live_frame = false;
  switch (outcome.kind) {
    case sim::Outcome::completed: {
      m_document.setRun(std::make_shared<const sim::SimState>(std::move(next)));
      m_form->unmark();
      const auto started = std::chrono::steady_clock::now();
      try {
        m_figure->show(m_document.run(), true);
      } catch (const std::exception& e) {
        const QString text = "Not plotted: " + panels::in_words(e, "the figure");
        std::cerr << text.toStdString() << std::endl;
        emit said(text, Tone::error);
        return;
      }
      emit changed();
      seconds += seconds_since(started);
      QString text = "Live: " + QString::fromStdString(outcome.summary) + ".";
      // A frame longer than a display's refresh: the drag skips values.
      if (seconds > 0.016) {
        text += QString(
                    " Each frame takes %1 ms, so the drag runs at reduced rate: moves made "
                    "meanwhile are dropped and the last value wins.")
                    .arg(seconds * 1000, 0, 'f', 0);
      }
      emit said(with_warnings(text, outcome.warnings),
                outcome.warnings.empty() ? Tone::normal : Tone::warning);
      break;
    }
    case sim::Outcome::cancelled:
      // Cancel stops the drag's frames too, until the next move.
      m_live_dirty = false;
      emit said("Live frame cancelled; the figure shows the last one computed.", Tone::warning);
      break;
    case sim::Outcome::failed:
      sayFailure(outcome);
      break;
  }
}

}  // namespace app
