/*
 * Sweeps a converter's control variable in a background job and charts the computed figures beside
 * the textbook curve. follow() is the hub: form, converter and figure changes lead to it, and it
 * moves the marker, refuses, or requests a sweep. The finished job fills m_result and m_figures,
 * refills the list and calls draw(), which works from that stored state without computing a sweep.
 * A click on the chart goes the other way, putting the nearest swept value into the document's
 * form. m_swept and m_swept_converter say which form the stored or running sweep belongs to, so
 * they must change together with it.
 */
#include "panels/characteristic_panel.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <memory>

#include "panels/caption_label.h"
#include "panels/csv_export.h"
#include "panels/dialogs.h"
#include "panels/job.h"
#include "plot/plot_canvas.h"
#include "plot/plot_export.h"
#include "plot/straight_line.h"
#include "qcustomplot.h"
#include "sim/converter.h"
#include "sim/parse.h"
#include "study/policy.h"

namespace panels {
namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// The textbook curve of c at x; NaN where there is none.
double curve_at(const sim::ConverterSpec* c, const sim::Settings& in, double x) {
  return c ? study::closed_form(*c, in, x) : std::numeric_limits<double>::quiet_NaN();
}

}  // namespace

CharacteristicPanel::CharacteristicPanel(PlotCanvas* canvas, QWidget* parent)
    : QWidget(parent), m_canvas(canvas), m_latest(new LatestJob(this, 50)) {
  setObjectName("characteristic");
  auto* body = new QVBoxLayout(this);
  body->setContentsMargins(4, 4, 4, 4);
  auto* row = new QHBoxLayout;
  body->addLayout(row);
  m_quantity = new QComboBox(this);
  m_quantity->setObjectName("characteristic_quantity");
  row->addWidget(new QLabel("Plot", this));
  row->addWidget(m_quantity, 1);
  auto* csv = new QPushButton("CSV\u2026", this);
  auto* png = new QPushButton("Chart\u2026", this);
  csv->setToolTip("Save the swept points as CSV");
  png->setToolTip("Save the chart as PNG or PDF");
  row->addWidget(csv);
  row->addWidget(png);
  m_message = new CaptionLabel(2, this);
  m_message->setObjectName("characteristic_message");
  body->addWidget(m_message);
  m_chart = new QCustomPlot(this);
  m_chart->setObjectName("characteristic_chart");
  m_chart->setMinimumSize(300, 170);
  // The C locale gives tick labels a decimal point whatever the system's language.
  m_chart->setLocale(QLocale::c());
  m_chart->legend->setVisible(true);
  m_chart->legend->setFont(QFont(font().family(), 8));
  m_chart->axisRect()->insetLayout()->setInsetAlignment(0, Qt::AlignTop | Qt::AlignRight);
  // Room on the right for half the last tick's label (180), which the
  // range ends on.
  m_chart->axisRect()->setMinimumMargins(QMargins(0, 0, 24, 0));
  body->addWidget(m_chart, 1);
  // Made once and kept: draw() moves, shows or hides this line, and it stays out of m_marks, whose
  // items draw() removes.
  m_line = plot::straight_line(m_chart->axisRect(), QPen(QColor("#d62728"), 1, Qt::DashLine));
  m_line->setVisible(false);

  connect(m_canvas, &PlotCanvas::figureChanged, this, &CharacteristicPanel::follow);
  // Connected before storeQuantity(), so a newly picked figure is drawn first and stored in the
  // document after.
  connect(m_quantity, &QComboBox::currentIndexChanged, this, &CharacteristicPanel::draw);
  connect(m_chart, &QCustomPlot::mousePress, this, &CharacteristicPanel::click);
  // The button slots below copy this lambda, as it is a local of the constructor; it holds nothing
  // but the panel's pointer.
  auto saveAs = [this](const QString& title, const QString& name, const QString& filter,
                       const QString& what, const SaveFunction& save) {
    save_as(this, title, name, filter, what, save,
            [this](const QString& text, bool failed) { emit status(text, failed); });
  };
  connect(csv, &QPushButton::clicked, this, [this, saveAs] {
    saveAs("Save the characteristic", "characteristic.csv", "CSV file (*.csv)",
           "characteristic as CSV",
           [this](const QString& path, QString* error) { return saveCsv(path, error); });
  });
  connect(png, &QPushButton::clicked, this, [this, saveAs] {
    saveAs("Save the characteristic chart", "characteristic.png",
           "PNG image (*.png);;PDF document (*.pdf)", "characteristic chart",
           [this](const QString& path, QString* error) { return saveChart(path, error); });
  });
}

bool CharacteristicPanel::pending() const { return m_latest->pending(); }

// A finished sweep keeps its key while the panel is inactive, so reopening it on an unchanged form
// redraws without sweeping. Only a sweep still running loses its key; otherwise follow() would
// take the unfinished sweep for a done one and show an empty chart.
void CharacteristicPanel::setActive(bool on) {
  m_active = on;
  if (on) {
    follow();
  } else {
    // A sweep under way is let go; the next opening sweeps again.
    if (m_latest->pending()) m_swept_converter = nullptr;
    m_latest->drop();
  }
}

// The document must not be null, and one call is expected: each adds another listener and another
// connection.
void CharacteristicPanel::setDocument(study::Document* document) {
  m_document = document;
  document->listen([guard = QPointer<CharacteristicPanel>(this)](study::Document::Part part) {
    using Part = study::Document::Part;
    // The listener may be called after the panel is gone; the guarded pointer is then null.
    if (!guard) return;
    if (part == Part::form || part == Part::converter) guard->follow();
    if (part != Part::panels) return;
    const std::string& q = guard->m_document->panels().characteristic_quantity;
    const int i = guard->m_quantity->findData(QString::fromStdString(q));
    // An empty key, or one the list does not have yet, leaves the box alone; the sweep's
    // completion reads the stored key again once the list is filled. Setting the index it already
    // has emits no signal, so storing a pick does not come round again.
    if (!q.empty() && i >= 0) guard->m_quantity->setCurrentIndex(i);
  });
  connect(m_quantity, &QComboBox::currentIndexChanged, this, &CharacteristicPanel::storeQuantity);
  follow();
}

// Never null with a document, but the canvas may hold a simulation without a converter, which
// follow() has to allow for.
const sim::ConverterSpec* CharacteristicPanel::formConverter() const {
  return m_document ? &m_document->converter() : m_canvas->simulation().converter();
}

sim::FormTexts CharacteristicPanel::form() const {
  return m_document ? m_document->form() : m_canvas->simulation().settings.form;
}

void CharacteristicPanel::follow() {
  // The form's converter and texts when the host gives them, else those of
  // the figure on show.
  const sim::ConverterSpec* converter = formConverter();
  const sim::FormTexts form = this->form();
  const study::ControlVariable cv =
      converter ? study::control_variable(*converter) : study::ControlVariable{};
  const sim::Entry* variable = sim::form_entry(cv.entry);
  // Cleared first, so that a text that does not parse leaves no marker at an old value. This runs
  // while inactive too, but nothing is drawn or swept then.
  m_marker_x.reset();
  if (variable) {
    const std::optional<double> x = sim::parse_real(sim::text_of(form, *variable));
    if (x && std::isfinite(*x)) m_marker_x = *x;
  }
  if (!m_active) return;
  sim::FormTexts key = form;
  // The swept entry's own text is blanked in the key, because the sweep covers its values anyway.
  // Going from "30" to "60" there gives the same key and moves only the marker; a change in
  // another entry gives a new key and a new sweep. Without this, each clicked point would start a
  // sweep.
  if (variable) sim::set_text(key, *variable, "");
  // This also holds while that sweep is still running: it goes on undisturbed, and draw() finds no
  // points yet.
  if (converter == m_swept_converter && key == m_swept) return draw();  // only the marker moves
  m_latest->drop();
  // Emptied at once, so clicks and saves find no points of the old form. A null converter beside
  // it makes sure that a refusal below is not remembered as a sweep.
  m_result = {};
  m_swept_converter = nullptr;
  if (!converter) {
    m_message->setText("This converter has no control variable to sweep.");
    return draw();
  }
  if (const auto refusal = study::sweep_refusal(*converter, form)) {
    m_message->setText(QString::fromStdString(*refusal));
    return draw();
  }
  // Recorded before the request, so that calls of follow() during the sweep recognise it.
  m_swept = key;
  m_swept_converter = converter;
  // Shared by both lambdas, so it lives as long as either does. The work writes here and uses its
  // own copy of the form, touching no member of the panel; m_result changes only in the
  // completion.
  auto result = std::make_shared<study::Characteristic>();
  m_message->setText("Sweeping " + QString::fromStdString(cv.caption) + "\u2026");
  const auto started = std::chrono::steady_clock::now();
  m_latest->request(
      "Sweeping the characteristic",
      [result, converter, form](const base::Control& control) {
        *result = study::sweep(*converter, form, control);
      },
      [this, result, started](const Job& job) {
        if (job.error()) {
          const QString why = failure_in_words(job, "the sweep");
          // A cancelled sweep leaves the message as it is.
          if (why != "cancelled") m_message->setText("The sweep failed: " + why);
          return;
        }
        // A figure the user picked is kept; the curve of the converter swept
        // before gives way to this one's.
        const QString stored =
            m_document ? QString::fromStdString(m_document->panels().characteristic_quantity)
                       : m_quantity->currentData().toString();
        QString keep = stored == m_last_curve ? QString() : stored;
        m_result = std::move(*result);
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started)
                .count();
        // The figures this sweep has, the one picked kept where it still is.
        m_figures = study::characteristic_figures(m_result);
        const bool loaded = !m_result.points.empty() && !std::isnan(m_result.points.front().i_mean);
        // Clearing and filling the box moves its index. Unblocked, that would call draw() on a
        // half-filled list and storeQuantity() would record the moves as the user's picks.
        m_quantity->blockSignals(true);
        m_quantity->clear();
        for (const study::CharacteristicFigure& f : m_figures) {
          m_quantity->addItem(QString::fromStdString(f.label), QString::fromStdString(f.key));
        }
        const QString curve = QString::fromStdString(study::curve_figure(*m_result.converter));
        m_last_curve = curve;
        int at = keep.isEmpty() ? -1 : m_quantity->findData(keep);
        if (at < 0) {
          // The picked figure is not among this sweep's, so the converter's curve stands in, and
          // the emptied key has the document's choice cleared below.
          keep.clear();
          at = m_quantity->findData(curve);
        }
        m_quantity->setCurrentIndex(std::max(0, at));
        m_quantity->blockSignals(false);
        // The document keeps a figure the user picked; none ("") stands for
        // the converter's own curve, so that a sweep finishing changes
        // nothing the user would have to save.
        if (m_document && keep.isEmpty() && !stored.isEmpty()) {
          study::PanelChoices p = m_document->panels();
          // The listener ignores an empty key, so this does not move the box.
          p.characteristic_quantity.clear();
          m_document->setPanels(p);
        }
        // The conditional yields a temporary string, which the reference keeps alive to the end of
        // the block.
        const std::string& failed =
            m_result.points.empty() ? std::string() : m_result.points.front().error;
        if (!failed.empty() && std::isnan(m_result.points.back().v_mean)) {
          m_message->setText("No points: " + QString::fromStdString(failed));
        } else {
          m_message->setText(QString("%1 points, every other setting as in the form%2; swept "
                                     "in %3 ms. Click a point to put its value in the form.")
                                 .arg(m_result.points.size())
                                 .arg(loaded ? ", each in its periodic steady state" : "")
                                 .arg(ms, 0, 'f', 0));
        }
        // Called by hand, as the box's signals were blocked.
        draw();
      });
}

void CharacteristicPanel::storeQuantity() {
  if (!m_document) return;
  // The whole set is read, changed in one field and written back, so the other panel choices
  // survive.
  study::PanelChoices p = m_document->panels();
  p.characteristic_quantity = m_quantity->currentData().toString().toStdString();
  m_document->setPanels(p);
}

// Taken from the form that was swept, not the present one, so that the curve belongs to the points
// drawn with it.
sim::Settings CharacteristicPanel::supply() const {
  return study::closed_form_settings(m_result.form);
}

void CharacteristicPanel::draw() {
  m_chart->clearGraphs();
  const std::string q = m_quantity->currentData().toString().toStdString();
  const auto figure =
      std::find_if(m_figures.begin(), m_figures.end(),
                   [&](const study::CharacteristicFigure& f) { return f.key == q; });
  // Below this test m_result.converter is used unchecked: a result with points must carry its
  // converter.
  if (m_result.points.empty() || figure == m_figures.end()) {
    m_line->setVisible(false);
    m_chart->replot();
    return;
  }
  const study::ControlVariable& cv = m_result.variable;
  if (q == study::curve_figure(*m_result.converter) && m_result.converter->control.closed_form) {
    auto* curve = m_chart->addGraph();
    curve->setName(m_result.converter->control.closed_form_name);
    curve->setPen(QPen(QColor("#888888"), 2));
    const sim::Settings in = supply();
    // Four steps per swept value: with 10 values, 41 samples run from along(0) to along(1). The
    // cast in the loop matters, since integer division would give 0 for every k but the last.
    const int fine = 4 * static_cast<int>(cv.count());
    for (int k = 0; k <= fine; ++k) {
      const double x = cv.along(static_cast<double>(k) / fine);
      const double y = curve_at(m_result.converter, in, x);
      if (!std::isnan(y)) curve->addData(x, y);
    }
  }
  // The converter's limits over its curve's figure: dashed, labelled.
  for (QCPAbstractItem* item : m_marks) m_chart->removeItem(item);
  // removeItem() deletes the items, so the old pointers must go before new ones are added.
  m_marks.clear();
  if (q == study::curve_figure(*m_result.converter)) {
    for (const auto& mark : m_result.converter->control.marks) {
      // A mark with an x is a vertical limit; one whose x is NaN is a level at y. An x of 0.5
      // gives the points (0.5, 0) and (0.5, 1), a y of 2 gives (0, 2) and (1, 2).
      const bool vertical = !std::isnan(mark.x);
      QCPItemStraightLine* line =
          plot::straight_line(m_chart->axisRect(), QPen(QColor("#7f7f7f"), 1, Qt::DashLine));
      line->point1->setCoords(vertical ? mark.x : 0, vertical ? 0 : mark.y);
      line->point2->setCoords(vertical ? mark.x : 1, vertical ? 1 : mark.y);
      auto* label = new QCPItemText(m_chart);
      label->setClipToAxisRect(true);
      label->setFont(QFont(font().family(), 8));
      label->setColor(QColor("#555555"));
      label->setText(QString::fromUtf8(mark.label));
      // One coordinate follows the plot and the other is a share of the axis rectangle, so the
      // label stays near the edge when the ranges change below. The types come before the
      // coordinates, because changing a type converts the coordinates already held.
      label->position->setTypeX(vertical ? QCPItemPosition::ptPlotCoords
                                         : QCPItemPosition::ptAxisRectRatio);
      label->position->setTypeY(vertical ? QCPItemPosition::ptAxisRectRatio
                                         : QCPItemPosition::ptPlotCoords);
      label->position->setAxisRect(m_chart->axisRect());
      label->position->setAxes(m_chart->xAxis, m_chart->yAxis);
      label->position->setCoords(vertical ? mark.x : 0.01, vertical ? 0.98 : mark.y);
      // A limit's label reads up its line, from the bottom; a level's sits
      // above it at the left.
      label->setPositionAlignment(Qt::AlignLeft | Qt::AlignBottom);
      if (vertical) label->setRotation(-90);
      m_marks << line << label;
    }
  }
  auto* points = m_chart->addGraph();
  points->setName("computed");
  points->setLineStyle(QCPGraph::lsNone);
  points->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssDisc, QColor("#1f77b4"), 4));
  for (const auto& p : m_result.points) {
    const double y = figure->value(p);
    if (std::isfinite(y)) points->addData(p.x, y);
  }
  // The legend where the curves are not: they rise with m and D, fall with α.
  const bool rising = curve_at(m_result.converter, supply(), cv.at(1)) >
                      curve_at(m_result.converter, supply(), cv.lo);
  // A comparison with NaN is false, so without curve values the legend goes to the top right.
  m_chart->axisRect()->insetLayout()->setInsetAlignment(
      0, Qt::AlignRight | (rising ? Qt::AlignBottom : Qt::AlignTop));
  m_chart->xAxis->setLabel(QString::fromStdString(cv.caption));
  // The axis says the unit; the list above says which figure.
  // Where the supply current passes Class A: the control values shaded,
  // with the zero margin drawn.
  if (q == "class_a_margin") {
    const auto& pts = m_result.points;
    for (std::size_t k = 0; k < pts.size();) {
      // Written as a negation so that a NaN margin counts as not passing.
      if (!(pts[k].class_a_margin >= 0)) {
        ++k;
        continue;
      }
      std::size_t end = k;
      while (end + 1 < pts.size() && pts[end + 1].class_a_margin >= 0) ++end;
      // One band per unbroken run. With margins -1, 2, 3, -4 the run is points 1 to 2, and the
      // band goes from position 0.5 to 2.5 of the sweep. At either end of the sweep it stops at
      // the point itself.
      auto* band = new QCPItemRect(m_chart);
      band->setObjectName("class_a_passes");
      band->setClipToAxisRect(true);
      band->setPen(Qt::NoPen);
      band->setBrush(QColor(44, 160, 44, 40));
      band->topLeft->setTypeX(QCPItemPosition::ptPlotCoords);
      band->topLeft->setTypeY(QCPItemPosition::ptAxisRectRatio);
      band->bottomRight->setTypeX(QCPItemPosition::ptPlotCoords);
      band->bottomRight->setTypeY(QCPItemPosition::ptAxisRectRatio);
      // Halfway to the points either side, as the axis spreads them.
      const double left =
          k > 0 ? cv.along((cv.nearest(pts[k].x) - 0.5) / (cv.count() - 1)) : pts[k].x;
      const double right = end + 1 < pts.size()
                               ? cv.along((cv.nearest(pts[end].x) + 0.5) / (cv.count() - 1))
                               : pts[end].x;
      band->topLeft->setCoords(left, 0);
      band->bottomRight->setCoords(right, 1);
      m_marks << band;
      k = end + 1;
    }
    QCPItemStraightLine* zero =
        plot::straight_line(m_chart->axisRect(), QPen(QColor("#2ca02c"), 1));
    zero->point1->setCoords(0, 0);
    zero->point2->setCoords(1, 0);
    m_marks << zero;
  }
  const QString unit = QString::fromStdString(figure->axis);
  m_chart->yAxis->setLabel(unit);
  // A capacitance is swept over decades.
  if (cv.log) {
    // The scale type does not bring its ticker along, so both are changed together, here and on
    // the way back to linear.
    m_chart->xAxis->setScaleType(QCPAxis::stLogarithmic);
    m_chart->xAxis->setTicker(QSharedPointer<QCPAxisTickerLog>::create());
  } else if (m_chart->xAxis->scaleType() != QCPAxis::stLinear) {
    m_chart->xAxis->setScaleType(QCPAxis::stLinear);
    m_chart->xAxis->setTicker(QSharedPointer<QCPAxisTicker>::create());
  }
  m_chart->xAxis->setRange(cv.lo, cv.hi);
  m_chart->rescaleAxes(true);
  // rescaleAxes() fitted x to the data as well; this restores the full sweep range, even where end
  // points have no value.
  m_chart->xAxis->setRange(cv.lo, cv.hi);
  QCPRange y = m_chart->yAxis->range();
  // Room for the levels drawn and their labels.
  if (q == study::curve_figure(*m_result.converter)) {
    for (const auto& mark : m_result.converter->control.marks) {
      // With y from 0 to 10 and a level at 12, the range grows to 13.5, leaving room for the label
      // above the line.
      if (!std::isnan(mark.y)) y.expand(QCPRange(mark.y, mark.y + 0.15 * y.size()));
    }
  }
  // A flat curve keeps a scale of its own size: a difference in the fifth
  // digit must not fill the chart.
  const double magnitude = std::max(std::fabs(y.lower), std::fabs(y.upper));
  if (y.size() < 0.1 * magnitude) {
    // From 99 to 101 the size 2 is below 10.1, a tenth of the magnitude, so the axis becomes 94.95
    // to 105.05.
    y = QCPRange(y.center() - 0.05 * magnitude, y.center() + 0.05 * magnitude);
  }
  // The tiny constant keeps the range from being empty when all values are zero.
  m_chart->yAxis->setRange(y.lower - 0.05 * y.size() - 1e-9, y.upper + 0.05 * y.size() + 1e-9);
  // The marker's x is a value of the form's control variable, so it is shown only over a sweep of
  // that same converter.
  if (m_marker_x && formConverter() == m_result.converter) {
    m_line->point1->setCoords(*m_marker_x, 0);
    m_line->point2->setCoords(*m_marker_x, 1);
    m_line->setVisible(true);
  } else {
    m_line->setVisible(false);
  }
  m_chart->replot();
}

void CharacteristicPanel::click(QMouseEvent* event) {
  if (m_result.points.empty() || !m_chart->axisRect()->rect().contains(event->pos())) return;
  const study::ControlVariable& cv = m_result.variable;
  const double x = m_chart->xAxis->pixelToCoord(event->position().x());
  // The click snaps to a swept value, so the form gets one that the chart has computed.
  const std::size_t k = cv.nearest(x);
  const std::string text = cv.text(k);
  // Emitted with or without a document, so a host that keeps the form itself can act on it.
  emit chosen(QString::fromStdString(cv.entry), QString::fromStdString(text));
  if (!m_document) return;
  m_document->setEntry(cv.entry, text);
  emit status(QString("\u201c%1\u201d is now %2: press SIMULATE, then PLOT, to see it.")
                  .arg(QString::fromStdString(sim::form_entry(cv.entry)->caption),
                       QString::fromStdString(text)),
              false);
}

QString CharacteristicPanel::describe() const {
  QStringList lines;
  for (const std::string& line : study::describe(m_result)) lines << QString::fromStdString(line);
  return lines.join('\n');
}

// Fails while a sweep is running too, since follow() has emptied the result by then.
bool CharacteristicPanel::saveCsv(const QString& path, QString* error) const {
  if (m_result.points.empty()) {
    if (error) *error = "there is no characteristic yet";
    return false;
  }
  return save_bytes(path, QByteArray::fromStdString(study::characteristic_csv(m_result)), error);
}

bool CharacteristicPanel::saveChart(const QString& path, QString* error) {
  if (m_result.points.empty()) {
    if (error) *error = "there is no characteristic yet";
    return false;
  }
  return save_titled_chart(*m_chart, describe().split('\n'), QFont(font().family(), 9, QFont::Bold),
                           path, error);
}

}  // namespace panels
