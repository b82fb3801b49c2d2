#pragma once

#include <QStringList>
#include <QWidget>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "sim/simulate.h"
#include "study/document.h"

class QButtonGroup;
class QCheckBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QMenu;
class QMenuBar;
class QScrollArea;

namespace plot {
class NavigationToolbar;
class PlotCanvas;
}  // namespace plot

namespace panels {
class CaptionLabel;
class CharacteristicPanel;
class FigureView;
class JobRunner;
class LiveControls;
class MeasurementPanel;
class SpectrumPanel;
}  // namespace panels

namespace app {

class FormView;
using panels::LiveControls;

// The single window: a menu bar, the title banner, parameter form, converter
// choices, the SIMULATE and PLOT buttons with a status line that says what
// each action did, and the cells where the figure, its toolbar and caption
// and the panels' docks go. Everything under the menu bar scrolls when the
// window is smaller than its content.
//
// Long work runs as one job at a time (panels::JobRunner); while it runs the
// window is busy: SIMULATE and PLOT wait for it, once each, and run when it
// ends. Closing the window cancels the job.
class MainWindow : public QWidget {
  Q_OBJECT

 public:
  explicit MainWindow(QWidget* parent = nullptr);
  ~MainWindow() override;

  QSize sizeHint() const override;

  const sim::SimState& simstate() const { return m_document.simstate(); }
  // The study on show: the form, the converter, the run, what the panels
  // were set to. The window shows it and edits it.
  study::Document& document() { return m_document; }
  sim::FormTexts formTexts() const;
  int selected() const;
  bool busy() const;

  panels::JobRunner* runner() const { return m_runner; }
  panels::FigureView* figureView() const { return m_figure; }
  plot::PlotCanvas* canvas() const;
  plot::NavigationToolbar* toolbar() const;
  panels::MeasurementPanel* measurementPanel() const;
  panels::SpectrumPanel* spectrumPanel() const;
  QLabel* status() const { return m_status; }
  panels::CaptionLabel* caption() const;
  QMenuBar* menuBar() const { return m_menus; }
  // The entry marked as the cause of the last failure, if any.
  QLineEdit* markedEntry() const;
  LiveControls* liveControls() const { return m_live; }
  // A slider's frame is waiting to start.
  bool livePending() const { return m_live_dirty || m_live_scheduled; }
  // View > Explore settings live: opens the sliders' page beside the figure.
  QAction* exploreAction() const { return m_explore; }
  // View > Control characteristic: the sweep of the control variable.
  QAction* characteristicAction() const { return m_characteristic_action; }
  panels::CharacteristicPanel* characteristicPanel() const { return m_characteristic; }

 public slots:
  void simulate();  // SIMULATE
  void plt1();      // PLOT
  // SIMULATE, then PLOT once it has succeeded, with no box (F5).
  void simulateAndPlot();
  void showKeys();  // Help > Figure keys (F1)
  void showAbout();

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  enum class Tone { normal, warning, error };
  using Action = void (MainWindow::*)();

  void buildMenus();
  // Whether the window keeps its size and arrangement across starts: where
  // the application has a name to keep them under.
  static bool remembers();
  void say(const QString& text, Tone tone);
  void mark(QLineEdit* entry);
  void unmark();
  void updateCaption();
  // The load's entries that the chosen converter reads are enabled, the
  // others greyed out, with a tooltip that says why.
  void placeFigure();
  // The figure's and the panels' settings into the document, and back.
  void captureChoices();
  void applyChoices();
  void finishSimulate(sim::Outcome outcome, sim::SimState next);
  // SIMULATE's computation, for the form as it is now, as the window's job;
  // `done` gets what it did, the state it made and how long it took.
  void startSimulation(const QString& label, bool progress,
                       std::function<void(sim::Outcome, sim::SimState, double seconds)> done);
  // Why SIMULATE failed, on stderr and in the window, with the entry at fault
  // marked.
  void sayFailure(const sim::Outcome& outcome);
  // A summary line with the warnings under it, one a line.
  static QString withWarnings(QString text, const std::vector<std::string>& warnings);
  // How the form differs from what a simulation was computed from.
  QStringList differences(const sim::SimState& state) const;
  void growToFit();
  // A slider moved: one frame (SIMULATE and PLOT without the box) follows,
  // for the latest values; while one is under way the next waits, and moves
  // in between are dropped.
  void liveMoved();
  void liveFrame();
  void finishLive(sim::Outcome outcome, sim::SimState next, double seconds);
  // While a job runs: keeps the action to run once it ends (each at most
  // once) and says so; true when it was kept.
  bool queued(Action action, const char* name);
  void runQueued();

  QMenuBar* m_menus;
  QScrollArea* m_scroll;
  QWidget* m_content;
  QGridLayout* m_grid;
  QLabel* m_status;
  QMenu* m_view_menu = nullptr;
  LiveControls* m_live = nullptr;
  QAction* m_explore = nullptr;
  QAction* m_characteristic_action = nullptr;
  panels::CharacteristicPanel* m_characteristic = nullptr;
  bool m_live_dirty = false, m_live_scheduled = false;
  bool m_then_plot = false;  // the SIMULATE under way was asked for by F5
  study::Document m_document;
  FormView* m_form = nullptr;
  bool m_capturing = false;  // the document is being set from the widgets
  std::vector<Action> m_pending;

  panels::JobRunner* m_runner;
  panels::FigureView* m_figure;
};

}  // namespace app
