#include "app/form_view.h"

#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QValidator>
#include <algorithm>
#include <string_view>

#include "sim/converter.h"
#include "sim/load.h"
#include "sim/simulate.h"

namespace app {
namespace {

// A paste beyond the longest text an entry takes is refused whole, rather
// than cut to what fits and then read as another number.
constexpr int longest_entry = sim::longest_entry_text;

// Invalid makes the line edit drop the whole edit and emit inputRejected, which the constructor
// turns into refused(). Whether the text is a number is not judged here.
class LengthLimit : public QValidator {
 public:
  using QValidator::QValidator;
  State validate(QString& text, int&) const override {
    return text.size() <= longest_entry ? Acceptable : Invalid;
  }
};

// A converter's name inside a sentence: "half-wave controlled rectifier",
// but "AC voltage regulator".
QString in_sentence(const char* name) {
  // The second letter decides: a capital there marks an abbreviation, so "AC" keeps its capital
  // while "Half-wave" loses it. Names shorter than two characters are left as they are.
  QString s = QString::fromUtf8(name);
  if (s.size() > 1 && !s[1].isUpper()) s[0] = s[0].toLower();
  return s;
}

}  // namespace

QFont verdana_bold() { return QFont("Verdana", 10, QFont::Bold); }

FormView::FormView(QWidget* host, QGridLayout* grid, QWidget* window)
    : QObject(host), m_window(window) {
  auto* mighty = new QGroupBox("Simulation Parameters", host);
  mighty->setObjectName("mighty");
  grid->addWidget(mighty, 1, 0, Qt::AlignHCenter | Qt::AlignTop);
  auto* contypes = new QGroupBox("Types of Converters (Select One, Simulate and Plot)", host);
  contypes->setObjectName("contypes");
  grid->addWidget(contypes, 1, 1, Qt::AlignHCenter | Qt::AlignTop);

  auto* choices = new QGridLayout(contypes);
  // The choices sit close, so the form's column stays within a small
  // screen's height as converters are added.
  choices->setVerticalSpacing(0);
  choices->setContentsMargins(6, 2, 6, 2);
  m_selected = new QButtonGroup(this);
  m_selected->setObjectName("selected");
  std::vector<QRadioButton*> radios;
  for (const sim::ConverterSpec* c : sim::converters()) {
    auto* rad = new QRadioButton(c->label, contypes);
    rad->setObjectName(QString("rad%1").arg(c->code));
    rad->setFont(verdana_bold());
    rad->setStyleSheet("color: blue;");
    // A line of text high and no more, so that the list stays within a
    // small screen as converters are added; the indicator is smaller still.
    rad->setFixedHeight(std::max(rad->fontMetrics().height() + 1, rad->sizeHint().height() - 6));
    // Its place in the list of converters.
    m_selected->addButton(rad, static_cast<int>(radios.size()));
    choices->addWidget(rad, static_cast<int>(radios.size()) + 1, 0, Qt::AlignLeft);
    radios.push_back(rad);
  }
  radios.front()->setChecked(true);

  // The load the converter drives, under the choice of converter: which of
  // its entries are read follows that choice.
  auto* load = new QGroupBox("Load", contypes);
  load->setObjectName("load");
  choices->addWidget(load, static_cast<int>(radios.size()) + 1, 0);
  auto* load_form = new QGridLayout(load);
  // In the first frame, which is the shorter: the converters' list and the
  // load's frame set the form's height.
  m_steady = new QCheckBox("Start in the steady state", mighty);
  m_steady->setObjectName("steady");
  m_steady->setToolTip(
      "The load's current starts as it is once every period repeats the last, "
      "rather than from rest (0 A at t = 0).");
  // Close set, as the choices above it are, for the same screens.
  load_form->setContentsMargins(8, 2, 8, 2);
  load_form->setVerticalSpacing(2);

  // The form, from the one table of entries.
  auto* form = new QGridLayout(mighty);
  std::vector<QWidget*> load_order;
  for (const sim::Entry& e : sim::form_entries()) {
    const bool in_load = std::string_view(e.frame) == "load";
    QWidget* frame = in_load ? static_cast<QWidget*>(load) : mighty;
    QGridLayout* cells = in_load ? load_form : form;
    auto* label = new QLabel(e.caption, frame);
    label->setFont(verdana_bold());
    label->setStyleSheet(QString("color: %1;").arg(e.colour));
    cells->addWidget(label, e.row, 0, Qt::AlignLeft);
    auto* entry = new QLineEdit(e.initial, frame);
    entry->setObjectName(e.name);
    entry->installEventFilter(this);
    // Ten digits wide, plus the frame and text margins.
    entry->setFixedWidth(entry->fontMetrics().horizontalAdvance(QString(10, '0')) + 16);
    // The mark of a failure (a thicker border) must not change its size.
    entry->setFixedHeight(entry->sizeHint().height());
    entry->setValidator(new LengthLimit(entry));
    connect(entry, &QLineEdit::inputRejected, this, [this, caption = QString(e.caption)] {
      emit refused(QString("\u201c%1\u201d takes at most %2 characters: the text was not put in.")
                       .arg(caption)
                       .arg(longest_entry));
    });
    label->setBuddy(entry);
    cells->addWidget(entry, e.row, 1);
    m_entries[e.name] = entry;
    (in_load ? load_order : m_order).push_back(entry);
    connect(entry, &QLineEdit::textChanged, this, [this] {
      if (m_setting) return;
      // What one entry holds may leave others unread (a ripple-free
      // current leaves R, L and E).
      updateReadable();
      emit changed();
    });
    // Editing clears a mark.
    connect(entry, &QLineEdit::textEdited, this, [this, entry] {
      if (entry == m_marked) unmark();
    });
  }
  const int steady_row = form->rowCount();
  form->addWidget(m_steady, steady_row, 0);
  // The class the supply side is checked against, beside the box on the
  // same row, so the form is no taller for it; for converters fed from the
  // AC supply.
  m_iec_class = new QComboBox(mighty);
  m_iec_class->setObjectName("iec_class");
  m_iec_class->addItem("Class A", QString("A"));
  m_iec_class->addItem("Class D", QString("D"));
  m_iec_class->setToolTip(
      "The IEC 61000-3-2 class the supply side is checked against: A, or D (limits per watt of "
      "input power, applying from 75 W to 600 W; personal computers, monitors, television "
      "receivers).");
  m_iec_class->setFixedWidth(m_entries.at("m")->width());
  form->addWidget(m_iec_class, steady_row, 1);
  connect(m_iec_class, &QComboBox::currentIndexChanged, this, [this] {
    if (!m_setting) emit changed();
  });
  // The modulation, a choice under its index, for the converters that read it.
  m_modulation_label = new QLabel("Modulation", mighty);
  m_modulation_label->setFont(verdana_bold());
  m_modulation_label->setStyleSheet("color: magenta;");
  m_modulation = new QComboBox(mighty);
  m_modulation->setObjectName("modulation");
  for (const sim::ModulationName& m : sim::modulations()) {
    m_modulation->addItem(m.label, QString(m.key));
  }
  m_modulation->setToolTip(
      "How the three legs' references are made: sinusoidal; with a third harmonic of a sixth of "
      "the fundamental; with min-max injection (the line voltages of space-vector modulation); "
      "or six-step (180° conduction, reading neither m nor the switching frequency).");
  m_modulation_label->setBuddy(m_modulation);
  // A little wider than an entry, and wide enough for its longest choice
  // ("Third harmonic") whole.
  m_modulation->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  m_modulation->setFixedWidth(
      std::max(m_entries.at("m")->width() + 24, m_modulation->sizeHint().width()));
  const int below_m = sim::form_entry("m")->row + 1;
  form->addWidget(m_modulation_label, below_m, 0, Qt::AlignLeft);
  form->addWidget(m_modulation, below_m, 1);
  const auto after_m = std::find(m_order.begin(), m_order.end(), m_entries.at("m"));
  m_order.insert(after_m == m_order.end() ? after_m : after_m + 1, m_modulation);
  connect(m_modulation, &QComboBox::currentIndexChanged, this, [this] {
    updateReadable();
    if (!m_setting) emit changed();
  });
  connect(m_steady, &QCheckBox::toggled, this, [this] {
    if (!m_setting) emit changed();
  });
  m_order.insert(m_order.end(), radios.begin(), radios.end());
  m_order.insert(m_order.end(), load_order.begin(), load_order.end());
  m_order.push_back(m_steady);
  m_order.push_back(m_iec_class);

  connect(m_selected, &QButtonGroup::idToggled, this, [this](int, bool on) {
    if (!on) return;
    updateReadable();
    emit converterChanged(&converter());
  });
  updateReadable();
}

sim::FormTexts FormView::texts() const {
  sim::FormTexts texts;
  for (const sim::Entry& e : sim::form_entries()) {
    sim::set_text(texts, e, m_entries.at(e.name)->text().toStdString());
  }
  texts.steady = m_steady->isChecked();
  texts.modulation = m_modulation->currentData().toString().toStdString();
  texts.iec_class = m_iec_class->currentData().toString().toStdString();
  return texts;
}

void FormView::setTexts(const sim::FormTexts& texts) {
  if (texts == this->texts()) return;
  // One change, said once the whole form holds the new texts.
  m_setting = true;
  for (const sim::Entry& e : sim::form_entries()) {
    const QString text = QString::fromStdString(sim::text_of(texts, e));
    QLineEdit* entry = m_entries.at(e.name);
    if (entry->text() != text) entry->setText(text);
  }
  m_steady->setChecked(texts.steady);
  const int at = m_modulation->findData(QString::fromStdString(texts.modulation));
  if (at >= 0) m_modulation->setCurrentIndex(at);
  const int cls = m_iec_class->findData(QString::fromStdString(texts.iec_class));
  if (cls >= 0) m_iec_class->setCurrentIndex(cls);
  m_setting = false;
  updateReadable();
  emit changed();
}

const sim::ConverterSpec& FormView::converter() const {
  const auto& list = sim::converters();
  const int at = m_selected->checkedId();
  // checkedId() is -1 when no button is checked; the first converter then stands in, so callers
  // get a valid reference.
  return *list.at(at >= 0 && static_cast<std::size_t>(at) < list.size() ? at : 0);
}

// Converters are matched by address, so `c` must be an element of sim::converters() itself: a copy
// is not found and the call does nothing. Checking a new button sends converterChanged() through
// the toggle handler, while one already checked sends nothing.
void FormView::setConverter(const sim::ConverterSpec& c) {
  const auto& list = sim::converters();
  const auto at = std::find(list.begin(), list.end(), &c);
  if (at == list.end()) return;
  if (auto* button = m_selected->button(static_cast<int>(at - list.begin()))) {
    button->setChecked(true);
  }
}

// Qt offers a shortcut key to the focused widget first, and a line edit claims those it edits
// with, such as Ctrl+Z. Returning true keeps the event from the entry, so an enabled window action
// with that key gets it. If the action is disabled, the entry handles the key as usual. Only
// actions added to the window directly, and the primary shortcut of each, are compared.
bool FormView::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::ShortcutOverride && qobject_cast<QLineEdit*>(watched)) {
    // Left unaccepted, the window's shortcut runs.
    const auto* key = static_cast<QKeyEvent*>(event);
    const QKeySequence pressed(key->keyCombination());
    for (const QAction* a : m_window->actions()) {
      if (a->isEnabled() && a->shortcut() == pressed) return true;
    }
  }
  return QObject::eventFilter(watched, event);
}

// Null for an unknown name, where the lookups by table entry use at() and would throw.
QLineEdit* FormView::entry(const std::string& name) const {
  const auto it = m_entries.find(name);
  return it == m_entries.end() ? nullptr : it->second;
}

// Clears the earlier mark first, so one entry at most is marked. `entry` must not be null.
void FormView::mark(QLineEdit* entry) {
  unmark();
  m_marked = entry;
  entry->setStyleSheet("border: 2px solid #b00020; background: #fff0f0;");
  entry->setFocus();
  entry->selectAll();
}

void FormView::unmark() {
  // The mark is the only style sheet the entries are given here, so an empty one restores their
  // normal look.
  if (m_marked) m_marked->setStyleSheet(QString());
  m_marked = nullptr;
}

void FormView::updateReadable() {
  const sim::ConverterSpec* c = &converter();
  const sim::FormTexts now = texts();
  for (const sim::Entry& e : sim::form_entries()) {
    QLineEdit* entry = m_entries.at(e.name);
    const std::string_view name = e.name;
    const char* unread = c && c->leaves_unread ? c->leaves_unread(now, name) : nullptr;
    const bool on = c && c->reads(name) && !unread;
    entry->setEnabled(on);
    // Why it is greyed out, or how this converter reads it, where the
    // pointer asks.
    QString why;
    const QString it = c ? in_sentence(c->name) : QString();
    if (unread) {
      why = unread;
    } else if (!on && std::string_view(e.frame) == "load") {
      why = c && !c->drives_load ? "Not read: the " + it + " drives no load here."
                                 : "Not read: the " + it + "'s load has no back-EMF.";
    } else if (!on) {
      why = "Not read by the " + it + ".";
    } else if (const sim::EntryUse* use = c->use(name); use && *use->reads_as) {
      why = use->reads_as;
    }
    entry->setToolTip(why);
    const bool shown = !e.shown_when_read || (c && c->reads(name));
    entry->setVisible(shown);
    for (auto* label : entry->parentWidget()->findChildren<QLabel*>()) {
      if (label->buddy() != entry) continue;
      label->setEnabled(on);
      label->setToolTip(why);
      label->setVisible(shown);
    }
  }
  // A ripple-free load is in its steady state from the start.
  const bool ripple_free = c && c->reads("idc") && sim::ripple_free_set(now);
  m_steady->setEnabled(c && c->drives_load && !ripple_free);
  m_steady->setToolTip(ripple_free
                           ? "Not read: a ripple-free load is in its steady state from the start."
                           : "The load's current starts as it is once every period repeats the "
                             "last, rather than from rest (0 A at t = 0).");
  const bool modulated = c && c->reads_modulation;
  m_modulation->setVisible(modulated);
  m_modulation_label->setVisible(modulated);
  // A supply side with harmonic limits: an AC supply the converter draws from.
  m_iec_class->setVisible(c && c->drives_load && *c->supply_current && !c->dc_supply);
}

}  // namespace app
