#pragma once

#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <string>
#include <vector>

#include "panels/figure_view.h"
#include "sim/simulate.h"
#include "study/document.h"

class QWidget;

namespace panels {
class JobRunner;
}

namespace app {

class FormView;
using Tone = panels::FigureView::Tone;

// SIMULATE, PLOT and the sliders' frames for the document's form, one job at
// a time. While a job runs, SIMULATE and PLOT wait for it, once each, and
// run when it ends; a slider's frame takes the sliders' latest values, and
// moves made while one is computed are dropped. What each did goes out
// through said(); a run that succeeds goes into the document.
class Runs : public QObject {
  Q_OBJECT

 public:
  Runs(study::Document& document, FormView* form, panels::JobRunner* runner,
       panels::FigureView* figure, QWidget* window);

  void simulate();
  void plot();
  // SIMULATE, then PLOT once it has succeeded, with no box.
  void simulateAndPlot();
  // A slider moved: one frame (SIMULATE and PLOT without the box) follows.
  void liveMoved();
  // Another converter was chosen: a move made for the one before is not
  // replayed for it.
  void dropLiveMove() { m_live_dirty = false; }
  // A slider's frame is waiting to start.
  bool livePending() const { return m_live_dirty || m_live_scheduled; }
  // The figure follows the sliders: a move waits, or its frame is computed.
  bool following() const { return livePending() || m_live_frame; }
  // Nothing more runs: what waits is dropped and the job under way stops.
  void stop();

 signals:
  void said(const QString& text, app::Tone tone);
  // The figure now shows the stored run, or the stored run changed.
  void changed();
  // PLOT (or F5) has put the stored run on the figure, and said so.
  void plotted();

 private:
  using Action = void (Runs::*)();
  // While a job runs: keeps the action to run once it ends (each at most
  // once) and says so; true when it was kept.
  bool queued(Action action, const char* name);
  void runQueued();
  // SIMULATE's computation for the form as it is now, as the window's job;
  // `done` gets what it did, the state it made and how long it took.
  void start(const QString& label, bool progress,
             std::function<void(sim::Outcome, sim::SimState, double seconds)> done);
  void finishSimulate(sim::Outcome outcome, sim::SimState next);
  void liveFrame();
  void finishLive(sim::Outcome outcome, sim::SimState next, double seconds);
  // PLOT: what it did, in words (empty when nothing), and how it went.
  QString plotNow(Tone* tone);
  void sayFailure(const sim::Outcome& outcome);

  study::Document& m_document;
  FormView* m_form;
  panels::JobRunner* m_runner;
  panels::FigureView* m_figure;
  QWidget* m_window;
  std::vector<Action> m_pending;
  // The "Simulation Completed" box while it is open: a SIMULATE queued
  // behind the last one completes into it rather than opening another.
  QPointer<QMessageBox> m_completed;
  bool m_live_frame = false;  // a frame for the sliders is being computed
  bool m_live_dirty = false, m_live_scheduled = false;
  bool m_then_plot = false;  // the SIMULATE under way was asked for by F5
  bool m_shown = false;      // the last plotted() put the run on the figure
};

// A summary line with the warnings under it, one a line.
QString with_warnings(QString text, const std::vector<std::string>& warnings);

// An information box that returns at once.
QMessageBox* inform(QWidget* parent, const QString& title, const QString& text, bool rich = false);

}  // namespace app
