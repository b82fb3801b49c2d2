#pragma once

#include <qcustomplot.h>

#include <memory>
#include <vector>

#include "plot/figure_layout.h"
#include "plot/view_history.h"
#include "plot/waveform_graph.h"
#include "sim/simulate.h"
#include "study/window.h"

namespace plot {

// Time is stored in seconds and shown in milliseconds; these are the only
// conversions between the two.
inline constexpr double ms_per_s = 1000;
inline double to_ms(double s) { return s * ms_per_s; }
inline double to_s(double ms) { return ms / ms_per_s; }

// The samples on show: indices [first, last) of the time grid, the instants
// of the window in seconds, and how many whole periods it was cut to (0: the
// window as shown).
using VisibleSamples = study::Samples;

// The figure of one stored simulation: panels stacked in one column that
// share the time axis (milliseconds), with the navigation behaviour that the
// toolbar drives: pan, zoom to a rectangle, wheel zoom, and a view history.
// Tools and panels attach themselves to it and follow viewChanged().
class PlotCanvas : public QCustomPlot {
  Q_OBJECT

 public:
  enum class Mode { none, pan, zoom };

  // The figure for run, or null when its converter has no figure. Throws
  // std::runtime_error when a waveform the figure needs is missing or its
  // length differs from the time grid's. The canvas shares the run with
  // whoever gave it (the study's document): it draws it and never changes it.
  static PlotCanvas* create(std::shared_ptr<const sim::SimState> run, QWidget* parent = nullptr);
  // Throws as create() does; true when state.s has a figure.
  static bool check(const sim::SimState& state);

  // Shows another simulation in this canvas: the panels are built anew, the
  // history starts over at its home view, and figureChanged() tells the
  // tools. With keep_view, a view zoomed or panned away from home stays (when
  // the figure has as many panels). Throws as create() does, before anything
  // changes.
  void setSimulation(std::shared_ptr<const sim::SimState> run, bool keep_view = false);
  const sim::SimState& simulation() const { return *m_run; }

  QSize sizeHint() const override { return {figure_width, figure_height}; }

  const FigureLayout& figureLayout() const { return m_layout; }
  int panelCount() const { return static_cast<int>(m_panels.size()); }
  QCPAxisRect* panel(int i) const { return m_panels[i]; }
  const std::vector<WaveformGraph*>& graphs(int panel) const { return m_graphs[panel]; }
  QCPTextElement* title() const { return m_title; }
  // The labelled mean line of a panel that has one, and its value.
  QCPItemText* meanLabel() const { return m_mean_label; }
  double mean() const { return m_mean; }

  View view() const;
  void setView(const View& v);
  const ViewHistory& history() const { return m_history; }

  // The shared time grid (s) and the period of the supply, reference or
  // carrier that the waveforms repeat with (s; 0 when there is none).
  const sim::Waveform& time() const { return *m_time; }
  double period() const { return m_period; }
  // The samples on show, every one whose instant lies in the time window
  // (one within a millionth of a step of an edge counts as on it); with
  // `whole_periods`, cut to the largest whole number of periods from the
  // window's start, as the half-open [from, to). CSV, statistics, spectrum
  // and cursors all take their samples from here.
  VisibleSamples visibleSamples(bool whole_periods = false) const;
  // Which panel's plotting area holds a point of the widget, or -1.
  int panelAt(const QPointF& pos) const;

  Mode mode() const { return m_mode; }
  void setMode(Mode mode);

  // Home, Back and Forward through the visited views.
  void home();
  void back();
  void forward();

  // "t = ... ms   y = ... V" for a point over a panel, or empty.
  QString readout(const QPointF& pos) const;

  // The figure as files: a PNG of any size is the whole figure as laid out
  // on screen, scaled (text, legends and lines alike). A file carries a line
  // under the title saying what the figure was computed from; the cursors
  // are drawn into it only when `cursors` asks. False, with the system's
  // reason in *error, when the file could not be written.
  bool savePngFile(const QString& path, QSize size, QString* error = nullptr, bool cursors = false);
  bool savePdfFile(const QString& path, QString* error = nullptr, bool cursors = false);

 signals:
  // Another simulation is on show: tools rebuild what they drew.
  void figureChanged();
  void historyChanged();
  // The view has settled on a new range: after setView, Home, Back, Forward,
  // and at the end of a drag or of each wheel step.
  void viewChanged();
  void pointerMoved(const QString& readout);

 protected:
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  PlotCanvas(std::shared_ptr<const sim::SimState> run, FigureLayout layout, QWidget* parent);
  // Pyramids of the figure before, with the values each was built over.
  using Pyramids = std::vector<std::pair<sim::Series, MinMaxPyramid>>;
  // Builds the figure at its home view, not yet drawn.
  void build(std::shared_ptr<const sim::SimState> run, FigureLayout layout, Pyramids kept = {});
  // Whether the figure on show has the panels, lines and marks the state's
  // would have, so that refill() can put the state in.
  bool refillable(const sim::SimState& state, const FigureLayout& layout) const;
  // Puts the state's waveforms into the lines on show, at its home view:
  // the panels, axes and legends stay as they are.
  void refill(std::shared_ptr<const sim::SimState> run);
  // Takes the run, its own figures and its time grid.
  void take(std::shared_ptr<const sim::SimState> run);
  // Sets the axes' ranges, drawing nothing and telling no one.
  void applyView(const View& v);
  View homeView() const;
  void addMeanLine(QCPAxisRect* rect, const WaveformGraph& g, const QString& unit);
  // Marks on the zero line where the load's current died; null when there
  // are none to show.
  QCPGraph* addExtinctionMarks(QCPAxis* x, QCPAxis* y);
  void record(bool amend);

  std::shared_ptr<const sim::SimState> m_run;
  FigureLayout m_layout;
  std::vector<std::vector<bool>> m_drawn;  // by panel and line: drawn and listed
  QCPMarginGroup* m_margins = nullptr;
  std::vector<QCPAxisRect*> m_panels;
  std::vector<std::vector<WaveformGraph*>> m_graphs;
  QCPTextElement* m_title = nullptr;
  ViewHistory m_history;
  Mode m_mode = Mode::none;
  bool m_last_was_wheel = false;
  sim::Series m_time;
  double m_period = 0;
  QCPItemText* m_mean_label = nullptr;
  double m_mean = 0;
  bool m_marks = false;  // some panel shows where the current died
};

}  // namespace plot
