#pragma once

#include <QWidget>

#include "sim/simulate.h"

class QButtonGroup;
class QFrame;
class QGridLayout;
class QLineEdit;
class QPushButton;

namespace plot {
class MeasurementPanel;
class NavigationToolbar;
class PlotCanvas;
}  // namespace plot

namespace app {

// The single window: title banner, parameter form, converter choices, the
// SIMULATE and PLOT buttons, and the cells where a plot and its toolbar go.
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

 public slots:
  void simulate();  // SIMULATE
  void plt1();      // PLOT

 private:
  QLineEdit* addEntry(QGridLayout* form, int row, const char* caption, const char* colour,
                      const char* name, const char* initial);
  void growToFit();

  QGridLayout* m_grid;
  QLineEdit *m_peamp, *m_freq, *m_simtime, *m_sf, *m_m, *m_alpha;
  QButtonGroup* m_selected;
  sim::SimState m_simstate;

  plot::PlotCanvas* m_canvas = nullptr;
  QFrame* m_toolbarFrame = nullptr;
  plot::NavigationToolbar* m_toolbar = nullptr;
  plot::MeasurementPanel* m_measurements = nullptr;
};

}  // namespace app
