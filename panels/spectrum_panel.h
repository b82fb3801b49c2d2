#pragma once

#include <QString>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "analysis/harmonics.h"
#include "panels/plot_names.h"
#include "plot/figure_layout.h"
#include "sim/simulate.h"
#include "study/lines.h"
#include "study/spectrum_report.h"
#include "study/supply.h"

class QAction;
class QComboBox;
class QCustomPlot;
class QLabel;
class QTableWidget;

namespace panels {

class LatestJob;

// The harmonic spectrum of one line of the figure over the visible time
// window cut to whole periods: a chart of amplitude against frequency (linear
// or logarithmic, zoom and pan, the fundamental and the largest harmonics
// labelled, the order under the pointer) beside a table of DC, fundamental,
// RMS, THD and the figures of merit that suit the line. It follows the
// toolbar's Spectrum action, the view and the simulation on show, and shows
// itself only while on. The spectrum of a large view is worked out by a job
// while the last one stays on show.
class SpectrumPanel : public QWidget {
  Q_OBJECT

 public:
  // One line on offer, with its name and unit as the panel shows them.
  struct Choice {
    QString name, unit;
    study::Line line;
  };

  // Views of more samples than this are worked out by a job.
  static constexpr std::size_t job_above = std::size_t{1} << 20;

  SpectrumPanel(PlotCanvas* canvas, NavigationToolbar* toolbar, QWidget* parent = nullptr);

  bool active() const { return m_active; }
  void setActive(bool on);
  const std::vector<Choice>& choices() const { return m_choices; }
  void choose(int index);
  int chosen() const;
  // H: harmonics counted in the THD (0: all up to half the sample rate).
  void setOrders(std::size_t h);
  void setLogarithmic(bool on);
  std::size_t orders() const { return m_orders; }
  bool logarithmic() const { return m_logarithmic; }
  // The key of the line analysed; empty when there is none.
  std::string chosenKey() const;
  // Chooses the line of that key, if the run on show has it.
  void chooseKey(const std::string& key);

  const analysis::Spectrum& spectrum() const { return m_result.spectrum; }
  const analysis::Merits& merits() const { return m_result.merits; }
  // A newer spectrum than the one on show is being worked out.
  bool pending() const;
  QCustomPlot* chart() const { return m_chart; }
  QTableWidget* table() const { return m_table; }
  QLabel* message() const { return m_message; }
  QAction* logAction() const { return m_log_action; }
  // What the table says in a row, by its heading ("THD", "Form factor", ...).
  QString value(const QString& heading) const;

  // The spectrum as CSV (frequency, order, amplitude, phase) after comment
  // lines saying what it was worked out from, and the chart as PNG (at least
  // its size on screen) or PDF with a title naming the converter, the line
  // and the settings; false, with the reason in *error, when nothing was
  // written. All or nothing.
  bool saveCsv(const QString& path, QString* error = nullptr) const;
  bool saveChart(const QString& path, QString* error = nullptr);

 signals:
  void activeChanged(bool on);
  // The line, the orders or the scale was changed.
  void choicesChanged();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 signals:
  void status(const QString& text, bool failed);

 private:
  QString describeAnalysis() const;
  void placeLabels(double floor);
  // The shown run's supply side in its steady state, exact, as the Steady
  // state table gives it; worked out once a run. Null where it has none.
  const study::SupplySide* supplySide();
  void makeChoices();
  void present(const analysis::SpectrumResult& result, double from, double to);
  void recompute();
  void draw();
  void fillTable();
  void readout(QMouseEvent* event);

  PlotCanvas* m_canvas;
  std::vector<Choice> m_choices;
  // The run the lines on offer are of: its converter, and whether it has a
  // load; a run of another figure offers its own lines before any is read.
  std::pair<const sim::ConverterSpec*, bool> m_made_for{nullptr, false};
  const void* m_supply_for = nullptr;  // the supply current m_supply is of
  std::optional<study::SupplySide> m_supply;
  bool m_active = false, m_logarithmic = false;
  std::size_t m_orders = 40;
  analysis::SpectrumResult m_result;
  double m_from = 0, m_to = 0;             // analysed window, s
  std::vector<study::SpectrumRow> m_rows;  // of the table, as its cells show them
  LatestJob* m_latest;                     // works out long views
  QComboBox *m_series, *m_h;
  QAction* m_log_action;
  QCustomPlot* m_chart;
  QTableWidget* m_table;
  QLabel *m_message, *m_pointer;
};

}  // namespace panels
