#pragma once

#include <QWidget>

class QAction;
class QLabel;
class QTableWidget;
class QToolBar;

namespace plot {

class PlotCanvas;

// Home, Back, Forward, Pan, Zoom and Save for one canvas, and beneath them a
// readout of the time and value under the pointer.
class NavigationToolbar : public QWidget {
  Q_OBJECT

 public:
  explicit NavigationToolbar(PlotCanvas* canvas, QWidget* parent = nullptr);

  QAction* homeAction() const { return m_home; }
  QAction* backAction() const { return m_back; }
  QAction* forwardAction() const { return m_forward; }
  QAction* panAction() const { return m_pan; }
  QAction* zoomAction() const { return m_zoom; }
  QLabel* readout() const { return m_readout; }
  QToolBar* bar() const { return m_bar; }
  QAction* measureAction() const { return m_measure; }
  QAction* wholePeriodsAction() const { return m_whole; }
  QLabel* measureSummary() const { return m_summary; }
  QTableWidget* measureTable() const { return m_table; }

 public slots:
  void refresh();  // enables Back and Forward as the history allows

 private:
  void choose(QAction* mode);
  void saveFigure();
  void saveWaveforms();
  void report(const QString& path, const QString& what);
  void showMeasurements();
  void growWindow();

  PlotCanvas* m_canvas;
  QToolBar* m_bar;
  QAction *m_home, *m_back, *m_forward, *m_pan, *m_zoom;
  QLabel* m_readout;
  QAction *m_measure, *m_whole;
  QLabel* m_summary;
  QTableWidget* m_table;
};

}  // namespace plot
