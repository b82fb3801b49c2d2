#pragma once

#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

#include "panels/plot_names.h"
#include "study/characteristic.h"

class QComboBox;
class QCustomPlot;
class QCPItemStraightLine;
class QLabel;
class QMouseEvent;

namespace panels {

class LatestJob;

// The control characteristic of the converter on show, as a chart: the
// chosen figure against the control variable, computed points over the
// textbooks' curve for a resistive load, and a marker at the operating point
// in the form. It sweeps again (a job) when the form's settings other than
// the control variable change; the marker alone moves when only that does,
// as it does while a slider is dragged. A click on the chart
// asks for the nearest point's value to be put in the form (chosen()).
class CharacteristicPanel : public QWidget {
  Q_OBJECT

 public:
  CharacteristicPanel(PlotCanvas* canvas, QWidget* parent);

  // The longest simulation it sweeps, in samples a series.

  // Sweeps (if the settings call for it) only while on.
  void setActive(bool on);
  // Where the converter and the settings come from: the host's form. Until
  // this is called, the figure on show's. follow() again whenever they change.
  void setForm(std::function<int()> type, std::function<sim::FormTexts()> form);
  // The form or the figure changed: a new sweep if more than the control
  // variable did, else only the marker moves.
  void follow();
  bool active() const { return m_active; }
  bool pending() const;

  const study::Characteristic& characteristic() const { return m_result; }
  QCustomPlot* chart() const { return m_chart; }
  QComboBox* quantity() const { return m_quantity; }
  // The operating point's x, when the figure on show has one.
  std::optional<double> marker() const { return m_marker_x; }

  bool saveCsv(const QString& path, QString* error = nullptr) const;
  bool saveChart(const QString& path, QString* error = nullptr);

 signals:
  // Put this text in the entry so named.
  void chosen(const QString& entry, const QString& text);
  void status(const QString& text, bool failed);

 private:
  void draw();
  // The supply voltage of the settings swept, for the closed forms.
  sim::Settings supply() const;
  void click(QMouseEvent* event);
  double value(const study::CharacteristicPoint& p, int quantity) const;

  PlotCanvas* m_canvas;
  // Two lines: the converter, and the settings other than the swept one.
  QString describe() const;
  QCustomPlot* m_chart;
  QComboBox* m_quantity;
  QLabel* m_message;
  LatestJob* m_latest;
  QCPItemStraightLine* m_line = nullptr;
  bool m_active = false;
  study::Characteristic m_result;
  sim::FormTexts m_swept;  // what the result was swept from, its variable blank
  int m_swept_type = 0;
  std::function<int()> m_form_type;
  std::function<sim::FormTexts()> m_form;
  std::optional<double> m_marker_x;
};

}  // namespace panels
