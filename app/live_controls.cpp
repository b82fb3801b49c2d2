/*
 * Keeps a row of caption, slider and value label in step with each of several form entries, in
 * both directions. An edit of an entry reaches follow(), which moves the slider when the text
 * matches one of its steps; a move of the slider reaches moveTo(), which writes the entry and
 * emits moved(). Both share m_syncing, which stops one side's update from coming back as a change
 * from the other. setType() fits captions, ranges and visibility to the converter type.
 */
#include "app/live_controls.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "sim/parse.h"
#include "sim/simulate.h"

namespace app {
namespace {

struct Setting {
  const char* entry;
  const char* caption;
  const char* unit;
};

// The settings worth dragging, top to bottom.
const Setting settings[] = {
    {"alpha", "Firing angle \u03b1", "\u00b0"},
    {"m", "Modulation index m", ""},
    {"sf", "Switching frequency", "Hz"},
    {"rload", "Resistance R", "\u03a9"},
    {"lload", "Inductance L", "mH"},
    {"eload", "Back-EMF E", "V"},
};

// "45°", "50 mH".
QString withUnit(const QString& value, const char* unit) {
  const QString u = QString::fromUtf8(unit);
  if (u.isEmpty()) return value;
  return value + (u == "\u00b0" ? "" : " ") + u;
}

}  // namespace

LiveControls::LiveControls(const std::map<std::string, QLineEdit*>& entries, QWidget* parent)
    : QWidget(parent), m_entries(entries) {
  setObjectName("live");
  auto* body = new QVBoxLayout(this);
  body->setContentsMargins(4, 4, 4, 4);
  m_note = new QLabel("Drag a setting: the figure and the open panels follow at once.", this);
  body->addWidget(m_note);
  auto* grid = new QGridLayout;
  body->addLayout(grid);
  body->addStretch(1);
  int r = 0;
  for (const Setting& s : settings) {
    // The range here only fills the field: setType() at the end of the constructor sets the real
    // one.
    Row row{s.entry, new QLabel(s.caption, this), new QSlider(Qt::Horizontal, this),
            new QLabel(this), {0, 1, 1}, s.unit};
    row.slider->setObjectName(QString(s.entry) + "_live");
    row.slider->setFocusPolicy(Qt::StrongFocus);
    row.slider->setMinimumWidth(220);
    row.caption->setBuddy(row.slider);
    row.value->setMinimumWidth(row.value->fontMetrics().horizontalAdvance("20000 Hz") + 8);
    grid->addWidget(row.caption, r, 0);
    grid->addWidget(row.slider, r, 1);
    grid->addWidget(row.value, r, 2);
    ++r;
    m_rows.push_back(row);
  }
  grid->setColumnStretch(1, 1);
  // Connected only once m_rows is complete, and by index: push_back may move the rows, which would
  // leave a captured reference dangling.
  for (std::size_t i = 0; i < m_rows.size(); ++i) {
    QLineEdit* entry = m_entries.at(m_rows[i].entry);
    connect(entry, &QLineEdit::textChanged, this, [this, i] { follow(m_rows[i]); });
    connect(m_rows[i].slider, &QSlider::valueChanged, this, [this, i] { moveTo(m_rows[i]); });
  }
  setType(sim::half_wave);
}

LiveControls::Range LiveControls::rangeFor(const std::string& entry, int s) const {
  if (entry == "alpha") return {0, 180, 1};
  if (entry == "m") return s == sim::dc_chopper ? Range{0, 1, 0.001} : Range{0, 3, 0.01};
  if (entry == "sf") return {100, 20000, 100};
  if (entry == "rload") return {0.1, 100, 0.1};
  if (entry == "lload") return {0, 500, 1};
  return {0, 400, 1};  // eload
}

void LiveControls::setType(int s) {
  m_type = s;
  for (Row& row : m_rows) {
    const bool shown = sim::reads(s, row.entry);
    row.caption->setVisible(shown);
    row.slider->setVisible(shown);
    row.value->setVisible(shown);
    row.range = rangeFor(row.entry, s);
    if (row.entry == "m") row.caption->setText(s == sim::dc_chopper ? "Duty ratio D" : "Modulation index m");
    // A narrower range can clamp the slider and emit valueChanged; without the guard moveTo()
    // would overwrite the entry. follow() runs after the guard is lifted, since the same text may
    // now be another step: m = 0.5 is step 50 of 300, but step 500 of 1000 for the chopper.
    m_syncing = true;
    row.slider->setRange(0, static_cast<int>(std::lround((row.range.hi - row.range.lo) / row.range.step)));
    row.slider->setPageStep(std::max(1, row.slider->maximum() / 20));
    m_syncing = false;
    follow(row);
  }
}

QSlider* LiveControls::slider(const std::string& entry) const {
  for (const Row& row : m_rows) {
    if (row.entry == entry) return row.slider;
  }
  return nullptr;
}

// isHidden() tells of the slider's own setting, so this also works while the whole widget is not
// on show.
QWidget* LiveControls::firstSlider() const {
  for (const Row& row : m_rows) {
    if (!row.slider->isHidden()) return row.slider;
  }
  return nullptr;
}

QString LiveControls::text(const Row& row, int at) const {
  return QString::fromStdString(sim::format_number(row.range.lo + at * row.range.step));
}

// Finds the step for the entry's text, leaving *at alone on failure. With sf from 100 by 100, 5000
// gives step 49; 5030 rounds to 49 too, but that step writes 5000, so it is refused. The bounds
// are checked on the double, before a huge value could overflow the int.
bool LiveControls::position(const Row& row, int* at) const {
  const std::string typed = m_entries.at(row.entry)->text().toStdString();
  const std::optional<double> x = sim::parse_real(typed);
  if (!x || !std::isfinite(*x)) return false;
  const double k = std::round((*x - row.range.lo) / row.range.step);
  if (k < 0 || k > row.slider->maximum()) return false;
  // Only a value the slider itself would write.
  if (sim::parse_real(text(row, static_cast<int>(k)).toStdString()) != x) return false;
  *at = static_cast<int>(k);
  return true;
}

void LiveControls::follow(Row& row) {
  if (m_syncing) return;
  int at = 0;
  const bool on = position(row, &at);
  const QString typed = m_entries.at(row.entry)->text().trimmed();
  row.value->setText(withUnit(typed, row.unit));
  row.value->setToolTip(on ? QString() : "Not one of the slider's steps: the slider stays put.");
  if (!on) return;
  // Otherwise moveTo() would rewrite the text while it is being typed, such as "45.0" as "45", and
  // emit moved().
  m_syncing = true;
  row.slider->setValue(at);
  m_syncing = false;
}

void LiveControls::moveTo(Row& row) {
  if (m_syncing) return;
  m_syncing = true;
  m_entries.at(row.entry)->setText(text(row, row.slider->value()));
  m_syncing = false;
  const QString typed = m_entries.at(row.entry)->text();
  row.value->setText(withUnit(typed, row.unit));
  row.value->setToolTip(QString());
  // Emitted last, so that listeners find the entry already holding the new value.
  emit moved();
}

}  // namespace app
