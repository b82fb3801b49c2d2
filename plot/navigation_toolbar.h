#pragma once

#include <QSize>
#include <QWidget>

class QAction;
class QLabel;
class QToolBar;

namespace plot {

class PlotCanvas;

// The actions of one figure in one row: Home, Back, Forward, Pan, Zoom, Save
// and CSV, and the toggles that tools and panels follow (Measure, Whole
// periods), with a readout of the time and value under the pointer. Each
// action's key works while the figure has the focus, and Tab reaches every
// button. Save and CSV only ask (saveAction(), csvAction()): whoever keeps
// the figure's files answers. What a mode change means goes out through
// status().
class NavigationToolbar : public QWidget {
  Q_OBJECT

 public:
  explicit NavigationToolbar(PlotCanvas* canvas, QWidget* parent = nullptr);

  QAction* homeAction() const { return m_home; }
  QAction* backAction() const { return m_back; }
  QAction* forwardAction() const { return m_forward; }
  QAction* panAction() const { return m_pan; }
  QAction* zoomAction() const { return m_zoom; }
  QAction* saveAction() const { return m_save; }
  QAction* csvAction() const { return m_csv; }
  QAction* measureAction() const { return m_measure; }
  QAction* wholePeriodsAction() const { return m_whole; }
  QAction* spectrumAction() const { return m_spectrum; }
  QLabel* readout() const { return m_readout; }
  QToolBar* bar() const { return m_bar; }

  // Whether cursors are drawn on the figure now.
  bool cursorsPlaced() const;

 signals:
  void status(const QString& text, bool failed);

 public slots:
  void refresh();  // enables Back and Forward as the history allows

 private:
  QAction* add(QAction* action, const QString& tip, const QList<QKeySequence>& keys);
  void choose(QAction* mode);

  PlotCanvas* m_canvas;
  QToolBar* m_bar;
  QAction *m_home, *m_back, *m_forward, *m_pan, *m_zoom, *m_save, *m_csv;
  QAction *m_measure, *m_whole, *m_spectrum;
  QAction* m_tools_end = nullptr;
  QLabel* m_readout;
};

}  // namespace plot
