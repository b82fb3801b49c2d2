/*
 * Keeps a set of sliders and a modulation choice in step with the document's form, in both
 * directions. Moving a slider writes its value into the document as text and emits moved(); a
 * change of the form comes back through the document's listener and repositions the sliders. The
 * converter decides which rows show and what range each has. Sliders count whole steps from the
 * low end of their range, and m_syncing keeps a change made by one side from being echoed by the
 * other.
 */
#include "panels/live_controls.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QPointer>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "sim/converter.h"
#include "sim/parse.h"
#include "sim/simulate.h"

namespace panels {
namespace {

// The entries some converter gives a slider, in the form's order.
std::vector<const sim::Entry*> draggable() {
  std::vector<const sim::Entry*> out;
  for (const sim::Entry& e : sim::form_entries()) {
    for (const sim::ConverterSpec* c : sim::converters()) {
      const sim::EntryUse* use = c->use(e.name);
      // A step of zero means no slider. The break below gives an entry one row even when several
      // converters use it.
      if (use && use->slider.step > 0) {
        out.push_back(&e);
        break;
      }
    }
  }
  return out;
}

// "45°", "50 mH".
QString withUnit(const QString& value, const char* unit) {
  const QString u = QString::fromUtf8(unit);
  if (u.isEmpty()) return value;
  return value + (u == "\u00b0" ? "" : " ") + u;
}

}  // namespace

LiveControls::LiveControls(study::Document& document, QWidget* parent)
    : QWidget(parent), m_document(document) {
  setObjectName("live");
  auto* body = new QVBoxLayout(this);
  body->setContentsMargins(4, 4, 4, 4);
  m_note = new QLabel("Drag a setting: the figure and the open panels follow at once.", this);
  body->addWidget(m_note);
  auto* grid = new QGridLayout;
  body->addLayout(grid);
  body->addStretch(1);
  int r = 0;
  for (const sim::Entry* e : draggable()) {
    // The range is a placeholder until setConverter() fills it in; its step of 1 keeps divisions
    // by the step defined.
    Row row{e->name,
            new QLabel(e->caption, this),
            new QSlider(Qt::Horizontal, this),
            new QLabel(this),
            {0, 1, 1},
            e->unit};
    row.slider->setObjectName(QString(e->name) + "_live");
    row.slider->setFocusPolicy(Qt::StrongFocus);
    row.slider->setMinimumWidth(220);
    row.caption->setBuddy(row.slider);
    // Room for a long value, so that the column does not shift while a slider is dragged.
    row.value->setMinimumWidth(row.value->fontMetrics().horizontalAdvance("20000 Hz") + 8);
    grid->addWidget(row.caption, r, 0);
    grid->addWidget(row.slider, r, 1);
    grid->addWidget(row.value, r, 2);
    ++r;
    m_rows.push_back(row);
  }
  // The modulation: a choice, switched as a slider is dragged.
  m_modulation_caption = new QLabel("Modulation", this);
  m_modulation = new QComboBox(this);
  m_modulation->setObjectName("modulation_live");
  for (const sim::ModulationName& m : sim::modulations()) {
    m_modulation->addItem(m.label, QString(m.key));
  }
  m_modulation_caption->setBuddy(m_modulation);
  grid->addWidget(m_modulation_caption, r, 0);
  grid->addWidget(m_modulation, r, 1);
  connect(m_modulation, &QComboBox::currentIndexChanged, this, [this] {
    // Works on a copy of the whole form, so the other entries go back unchanged.
    sim::FormTexts form = m_document.form();
    form.modulation = m_modulation->currentData().toString().toStdString();
    m_document.setForm(form);
    emit moved();
  });
  grid->setColumnStretch(1, 1);
  for (std::size_t i = 0; i < m_rows.size(); ++i) {
    // Captures the index rather than a reference, which would dangle if m_rows moved its storage.
    connect(m_rows[i].slider, &QSlider::valueChanged, this, [this, i] { moveTo(m_rows[i]); });
  }
  // The document may call this after the widget has gone; the guard then makes it do nothing.
  m_document.listen([guard = QPointer<LiveControls>(this)](study::Document::Part part) {
    if (guard && part == study::Document::Part::form) guard->followForm();
  });
  // Must come before followForm(), which dereferences m_converter.
  setConverter(m_document.converter());
  followForm();
}

bool LiveControls::shows(const Row& row) const {
  if (!m_converter) return false;
  const sim::EntryUse* use = m_converter->use(row.entry);
  if (!use || !(use->slider.step > 0)) return false;
  // A converter without leaves_unread reads all its entries; otherwise a null result means that
  // this entry is read under the present form.
  return !m_converter->leaves_unread ||
         m_converter->leaves_unread(m_document.form(), row.entry) == nullptr;
}

void LiveControls::followForm() {
  // A choice that leaves an entry unread (six-step reads no index or
  // carrier) takes its slider away, and gives it back.
  for (Row& row : m_rows) {
    // Equal means out of step: wanted but hidden, or unwanted but not hidden. One such row is
    // enough, as setConverter() redoes them all. isHidden() looks at the widget's own flag, so a
    // closed panel does not count as a mismatch.
    if (shows(row) == row.slider->isHidden()) {
      setConverter(*m_converter);
      break;
    }
  }
  for (Row& row : m_rows) follow(row);
  const int at = m_modulation->findData(QString::fromStdString(m_document.form().modulation));
  if (at < 0 || at == m_modulation->currentIndex()) return;
  // Without this, the change would be written back to the document and emit moved() as if the user
  // had made it.
  const QSignalBlocker quiet(m_modulation);
  m_modulation->setCurrentIndex(at);
}

void LiveControls::setConverter(const sim::ConverterSpec& c) {
  // Only the address is kept, so the spec must outlive its use here.
  m_converter = &c;
  m_modulation->setVisible(c.reads_modulation);
  m_modulation_caption->setVisible(c.reads_modulation);
  for (Row& row : m_rows) {
    const bool shown = shows(row);
    row.caption->setVisible(shown);
    row.slider->setVisible(shown);
    row.value->setVisible(shown);
    if (!shown) continue;
    const sim::EntryUse* use = c.use(row.entry);
    row.range = {use->slider.lo, use->slider.hi, use->slider.step};
    row.caption->setText(use->slider_caption);
    // A narrower range can clamp the slider and emit valueChanged; the flag stops moveTo() from
    // writing that clamped value into the document.
    m_syncing = true;
    // The maximum is the number of steps: 0 to 180 by 5 gives 36. Rounding matters, since 0.3 /
    // 0.1 falls just below 3 in floating point and a plain cast would lose the last step.
    row.slider->setRange(
        0, static_cast<int>(std::lround((row.range.hi - row.range.lo) / row.range.step)));
    row.slider->setPageStep(std::max(1, row.slider->maximum() / 20));
    m_syncing = false;
    // Called after the flag is cleared, because follow() does nothing while it is set.
    follow(row);
  }
}

QSlider* LiveControls::slider(const std::string& entry) const {
  for (const Row& row : m_rows) {
    if (row.entry == entry) return row.slider;
  }
  return nullptr;
}

QWidget* LiveControls::firstSlider() const {
  for (const Row& row : m_rows) {
    if (!row.slider->isHidden()) return row.slider;
  }
  return nullptr;
}

QString LiveControls::text(const Row& row, int at) const {
  return QString::fromStdString(sim::format_number(row.range.lo + at * row.range.step));
}

bool LiveControls::position(const Row& row, int* at) const {
  const std::string typed = m_document.entry(row.entry);
  const std::optional<double> x = sim::parse_real(typed);
  if (!x || !std::isfinite(*x)) return false;
  // Nearest step: with a low end of 10 and a step of 5, both 45 and 47 give 7. Step 7 stands for
  // 45, so the check below turns 47 down.
  const double k = std::round((*x - row.range.lo) / row.range.step);
  // Compared as a double, before the cast, so a huge entry cannot overflow the int.
  if (k < 0 || k > row.slider->maximum()) return false;
  // Only a value the slider itself would write.
  if (sim::parse_real(text(row, static_cast<int>(k)).toStdString()) != x) return false;
  *at = static_cast<int>(k);
  return true;
}

void LiveControls::follow(Row& row) {
  // Keeps the document's notice of a slider's own move from repositioning that slider in mid-drag.
  if (m_syncing) return;
  int at = 0;
  const bool on = position(row, &at);
  const QString typed = QString::fromStdString(m_document.entry(row.entry)).trimmed();
  row.value->setText(withUnit(typed, row.unit));
  row.value->setToolTip(on ? QString() : "Not one of the slider's steps: the slider stays put.");
  if (!on) return;
  // setValue() emits valueChanged; the flag keeps moveTo() from replacing the user's text with the
  // slider's spelling of it.
  m_syncing = true;
  row.slider->setValue(at);
  m_syncing = false;
}

void LiveControls::moveTo(Row& row) {
  if (m_syncing) return;
  const QString typed = text(row, row.slider->value());
  m_syncing = true;
  m_document.setEntry(row.entry, typed.toStdString());
  m_syncing = false;
  // Set here because follow() is held off while the entry is being written.
  row.value->setText(withUnit(typed, row.unit));
  row.value->setToolTip(QString());
  // Comes last, so listeners find the new value in the document.
  emit moved();
}

}  // namespace panels
