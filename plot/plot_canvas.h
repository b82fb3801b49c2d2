#pragma once

#include <qcustomplot.h>

#include <vector>

#include "plot/figure_layout.h"
#include "plot/view_history.h"
#include "plot/waveform_graph.h"
#include "sim/simulate.h"

namespace plot {

class Measurements;

// The figure of one stored simulation: panels stacked in one column that
// share the time axis (milliseconds), with the navigation behaviour that the
// toolbar drives: pan, zoom to a rectangle, wheel zoom, and a view history.
class PlotCanvas : public QCustomPlot {
  Q_OBJECT

 public:
  enum class Mode { none, pan, zoom };

  // The figure for state.s, or null when that type has no figure. Throws
  // std::runtime_error when a waveform the figure needs is missing or its
  // length differs from the time grid's.
  static PlotCanvas* create(const sim::SimState& state, QWidget* parent = nullptr);

  QSize sizeHint() const override { return {figure_width, figure_height}; }

  const FigureLayout& figureLayout() const { return m_layout; }
  int panelCount() const { return static_cast<int>(m_panels.size()); }
  QCPAxisRect* panel(int i) const { return m_panels[i]; }
  const std::vector<WaveformGraph*>& graphs(int panel) const { return m_graphs[panel]; }
  QCPTextElement* title() const { return m_title; }

  View view() const;
  void setView(const View& v);
  const ViewHistory& history() const { return m_history; }
  Measurements* measurements() const { return m_measure; }

  Mode mode() const { return m_mode; }
  void setMode(Mode mode);

  // Home, Back and Forward through the visited views.
  void home();
  void back();
  void forward();

  // "t = ... ms   y = ... V" for a point over a panel, or empty.
  QString readout(const QPointF& pos) const;

  // The figure as files. False when the file could not be written.
  bool savePngFile(const QString& path, int width, int height);
  bool savePdfFile(const QString& path);
  // Samples inside the visible time window: a time column in seconds, then
  // one column per series, headed by the series' names.
  bool saveCsvFile(const QString& path, QString* error = nullptr) const;

 signals:
  void historyChanged();
  void pointerMoved(const QString& readout);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  PlotCanvas(const sim::SimState& state, FigureLayout layout, QWidget* parent);
  View homeView() const;
  void record(bool amend);

  FigureLayout m_layout;
  std::vector<QCPAxisRect*> m_panels;
  std::vector<std::vector<WaveformGraph*>> m_graphs;
  QCPTextElement* m_title = nullptr;
  ViewHistory m_history;
  Mode m_mode = Mode::none;
  bool m_last_was_wheel = false;
  Measurements* m_measure = nullptr;
};

}  // namespace plot
