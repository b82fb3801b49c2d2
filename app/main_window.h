#pragma once

#include <QStringList>
#include <QWidget>
#include <functional>
#include <vector>

#include "sim/simulate.h"

class QButtonGroup;
class QFrame;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;

namespace plot {
class MeasurementPanel;
class NavigationToolbar;
class PlotCanvas;
class SpectrumPanel;
}  // namespace plot

namespace app {

// The single window: title banner, parameter form, converter choices, the
// SIMULATE and PLOT buttons with a status line that says what each action
// did, and the cells where a plot, its caption, toolbar and panels go.
class MainWindow : public QWidget {
  Q_OBJECT

 public:
  explicit MainWindow(QWidget* parent = nullptr);

  const sim::SimState& simstate() const { return m_simstate; }
  sim::FormTexts formTexts() const;
  int selected() const;

  plot::PlotCanvas* canvas() const { return m_canvas; }
  plot::NavigationToolbar* toolbar() const { return m_toolbar; }
  plot::MeasurementPanel* measurementPanel() const { return m_measurements; }
  plot::SpectrumPanel* spectrumPanel() const { return m_spectrum; }
  QLabel* status() const { return m_status; }
  QLabel* caption() const { return m_caption; }
  // The entry marked as the cause of the last failure, if any.
  QLineEdit* markedEntry() const { return m_marked; }

 public slots:
  void simulate();  // SIMULATE
  void plt1();      // PLOT

 private:
  enum class Tone { normal, warning, error };

  QLineEdit* addEntry(QGridLayout* form, int row, const char* caption, const char* colour,
                      const char* name, const char* initial);
  void say(const QString& text, Tone tone);
  void mark(QLineEdit* entry);
  void unmark();
  void updateCaption();
  // How the form differs from what a simulation was computed from.
  QStringList differences(const sim::SimState& state) const;
  void growToFit();
  // Runs an action now, or after the one under way when there is one.
  bool busy(void (MainWindow::*action)());

  QGridLayout* m_grid;
  QLineEdit *m_peamp, *m_freq, *m_simtime, *m_sf, *m_m, *m_alpha;
  QButtonGroup* m_selected;
  QLabel* m_status;
  QLineEdit* m_marked = nullptr;
  sim::SimState m_simstate;
  bool m_busy = false;
  std::vector<void (MainWindow::*)()> m_pending;

  // What the figure on show was drawn from.
  sim::SimState m_plotted;
  plot::PlotCanvas* m_canvas = nullptr;
  QFrame* m_toolbarFrame = nullptr;
  QLabel* m_caption = nullptr;
  plot::NavigationToolbar* m_toolbar = nullptr;
  plot::MeasurementPanel* m_measurements = nullptr;
  plot::SpectrumPanel* m_spectrum = nullptr;
};

}  // namespace app
