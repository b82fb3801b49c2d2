#pragma once

#include <QList>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

#include "panels/plot_names.h"
#include "study/characteristic.h"
#include "study/document.h"

class QComboBox;
class QCustomPlot;
class QCPAbstractItem;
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
  // The study it sweeps: its converter and form (until this is called, the
  // figure on show's), followed as they change. The figure chosen is kept
  // in the study's choices, and a click on the chart puts the point's value
  // in its form.
  void setDocument(study::Document* document);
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
  // The point's value clicked: this text for the entry so named.
  void chosen(const QString& entry, const QString& text);
  void status(const QString& text, bool failed);

 private:
  void draw();
  // The figure chosen, into the document's panel choices.
  void storeQuantity();
  // The supply voltage of the settings swept, for the closed forms.
  sim::Settings supply() const;
  void click(QMouseEvent* event);

  PlotCanvas* m_canvas;
  // Two lines: the converter, and the settings other than the swept one.
  QString describe() const;
  QCustomPlot* m_chart;
  QComboBox* m_quantity;
  QLabel* m_message;
  LatestJob* m_latest;
  QCPItemStraightLine* m_line = nullptr;
  QList<QCPAbstractItem*> m_marks;  // the converter's limits, redrawn with the curve
  bool m_active = false;
  study::Characteristic m_result;
  std::vector<study::CharacteristicFigure> m_figures;  // of m_result, as the list offers them
  sim::FormTexts m_swept;  // what the result was swept from, its variable blank
  const sim::ConverterSpec* m_swept_converter = nullptr;
  const sim::ConverterSpec* formConverter() const;
  sim::FormTexts form() const;
  study::Document* m_document = nullptr;
  QString m_last_curve;  // the curve of the converter last swept: a choice not made
  std::optional<double> m_marker_x;
};

}  // namespace panels
