#pragma once

#include <QString>
#include <QWidget>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "analysis/statistics.h"
#include "panels/plot_names.h"
#include "study/lines.h"

class QLabel;
class QTableWidget;

namespace panels {

class LatestJob;

// The measurements of a figure: the values of every line at cursors A and B,
// their difference, and the mean, RMS, minimum and maximum of each line over
// the visible time window, optionally cut to whole periods. It brings its own
// cursor tool, follows the toolbar's Measure and Whole periods actions, and
// shows itself only while Measure is on.
class MeasurementPanel : public QWidget {
  Q_OBJECT

 public:
  struct Row {
    QString name, unit;
    std::optional<double> at_a, at_b;  // sample values at the cursors
    analysis::SeriesStats stats;
    study::Line line;  // the run's line it measures
  };
  struct Report {
    std::optional<double> t_a, t_b;  // s
    struct {
      double from = 0, to = 0;  // s: [from, to) with whole periods, else the view
      long periods = 0;         // whole periods, 0 when not cut to them
    } window;
    // The figure's lines in panel and drawing order, then those worked out
    // from them (the three-phase inverter's v_bc and v_ca).
    std::vector<Row> rows;
  };

  MeasurementPanel(PlotCanvas* canvas, NavigationToolbar* toolbar, QWidget* parent = nullptr);

  bool active() const { return m_active; }
  void setActive(bool on);
  bool wholePeriods() const { return m_whole_periods; }
  void setWholePeriods(bool on);

  CursorTool* cursors() const { return m_cursors; }
  const Report& report() const { return m_report; }
  QLabel* summary() const { return m_summary; }
  // A job is working out newer statistics than those on show.
  bool pending() const;
  // Windows of more samples than this are worked out by a job.
  static constexpr std::size_t job_above = std::size_t{1} << 20;
  QTableWidget* table() const { return m_table; }

 signals:
  // Shown or hidden, so whoever lays it out can make room.
  void activeChanged(bool on);
  // The panel needs more room than it had (its table grew wider).
  void needsRoom();
  // Something the user should be told, e.g. why a click placed no cursor.
  void hint(const QString& text);

 private:
  void makeRows();
  // The rows are of another run's figure.
  bool stale() const;
  void updateCursors();
  void updateStatistics();
  void refresh();

  PlotCanvas* m_canvas;
  CursorTool* m_cursors;
  bool m_active = false, m_whole_periods = false;
  Report m_report;
  // The run the rows are of: its converter, and whether it has a load.
  std::pair<const sim::ConverterSpec*, bool> m_made_for{nullptr, false};
  QLabel* m_summary;
  QTableWidget* m_table;
  LatestJob* m_latest;  // works out long views
};

}  // namespace panels
