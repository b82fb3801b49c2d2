#pragma once

#include <QWidget>

#include "app/runs.h"
#include "sim/simulate.h"
#include "study/document.h"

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
class Sessions;
class StatusLine;
using panels::LiveControls;

// The single window: a menu bar, the title banner, the parameter form with
// the converter choices, the SIMULATE and PLOT buttons with a status line
// that says what each action did, and the cells where the figure, its
// toolbar and caption and the panels' docks go. Everything under the menu
// bar scrolls when the window is smaller than its content.
//
// It shows the study (document()) and edits it; the runs (Runs) compute
// and plot it, one job at a time. Closing the window cancels the job.
class MainWindow : public QWidget {
  Q_OBJECT

 public:
  explicit MainWindow(QWidget* parent = nullptr);
  ~MainWindow() override;

  QSize sizeHint() const override;
  // The size the window is laid out for, whatever the screen.
  QSize naturalSize() const;

  const sim::SimState& simstate() const { return m_document.simstate(); }
  study::Document& document() { return m_document; }
  sim::FormTexts formTexts() const { return m_document.form(); }
  const sim::ConverterSpec& selected() const { return m_document.converter(); }
  bool busy() const;

  panels::JobRunner* runner() const { return m_runner; }
  // The study's file: New, Open, Save.
  Sessions* sessions() const { return m_sessions; }
  panels::FigureView* figureView() const { return m_figure; }
  plot::PlotCanvas* canvas() const;
  plot::NavigationToolbar* toolbar() const;
  panels::MeasurementPanel* measurementPanel() const;
  panels::SpectrumPanel* spectrumPanel() const;
  QLabel* status() const;
  panels::CaptionLabel* caption() const;
  QMenuBar* menuBar() const { return m_menus; }
  // The entry marked as the cause of the last failure, if any.
  QLineEdit* markedEntry() const;
  LiveControls* liveControls() const { return m_live; }
  // A slider's frame is waiting to start.
  bool livePending() const { return m_runs->livePending(); }
  // View > Explore settings live: opens the sliders' page beside the figure.
  QAction* exploreAction() const { return m_explore; }
  // View > Control characteristic: the sweep of the control variable.
  QAction* characteristicAction() const { return m_characteristic_action; }
  panels::CharacteristicPanel* characteristicPanel() const;

  // What the last action did, in the status line.
  void say(const QString& text, Tone tone);

 signals:
  // An action failed, and the status line says why.
  void failed(const QString& text);

 public slots:
  void simulate() { m_runs->simulate(); }                // SIMULATE
  void plt1() { m_runs->plot(); }                        // PLOT
  void simulateAndPlot() { m_runs->simulateAndPlot(); }  // F5

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  // Whether the window keeps its size and arrangement across starts: where
  // the application has a name to keep them under.
  static bool remembers();
  QAction* pageAction(const QString& text, const char* name, const char* keys);
  // Brings the open page of that action to the front, the keyboard in it.
  void focusPage(QAction* action);
  // The figure's widgets into the grid, its tools into the View menu, and
  // the pages that follow it made.
  void placeFigure();
  void updateCaption();
  // The panels under the form, or across the window when wider than it.
  void placePanels();
  // The window grows to show what opened in full, as far as the screen
  // allows.
  void growToFit();

  study::Document m_document;
  QMenuBar* m_menus;
  QScrollArea* m_scroll;
  QWidget* m_content;
  QGridLayout* m_grid;
  StatusLine* m_status;
  QMenu* m_view_menu = nullptr;
  FormView* m_form = nullptr;
  panels::JobRunner* m_runner;
  panels::FigureView* m_figure = nullptr;
  Runs* m_runs = nullptr;
  Sessions* m_sessions = nullptr;
  LiveControls* m_live = nullptr;
  QAction* m_explore = nullptr;
  QAction* m_characteristic_action = nullptr;
};

}  // namespace app
