#pragma once

#include <QWidget>

class QAction;
class QLabel;
class QToolBar;

namespace plot {

class PlotCanvas;

// The actions of one figure: Home, Back, Forward, Pan, Zoom, Save and CSV,
// and the toggles that tools and panels follow (Measure, Whole periods),
// with a readout of the time and value under the pointer. Each action's key
// works while the figure has the focus.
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

 public slots:
  void refresh();  // enables Back and Forward as the history allows

 private:
  void choose(QAction* mode);
  void saveFigure();
  void saveWaveforms();
  void report(const QString& path, const QString& what);

  PlotCanvas* m_canvas;
  QToolBar* m_bar;
  QAction *m_home, *m_back, *m_forward, *m_pan, *m_zoom;
  QLabel* m_readout;
  QAction *m_measure, *m_whole;
};

}  // namespace plot
