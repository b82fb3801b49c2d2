#pragma once

#include <QObject>
#include <QString>
#include <map>
#include <string>
#include <vector>

#include "sim/converter.h"
#include "sim/form.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QWidget;

namespace app {

// The parameter form and the converter choices, built from the form's table
// of entries and the converter list into the window's grid: "Simulation
// Parameters" in cell (1, 0), the choices with their load in (1, 1). It
// reads and sets the texts as typed and the chosen converter, greys what
// the chosen converter does not read (with a tooltip saying why), and marks
// the entry at fault.
class FormView : public QObject {
  Q_OBJECT

 public:
  // The window's shortcuts (the actions of `window`) work with the focus in
  // an entry: an entry would take Ctrl+E and Ctrl+K for its own editing.
  FormView(QWidget* host, QGridLayout* grid, QWidget* window);

  sim::FormTexts texts() const;
  void setTexts(const sim::FormTexts& texts);
  // The converter chosen, and the choice of one.
  const sim::ConverterSpec& converter() const;
  void setConverter(const sim::ConverterSpec& c);

  QLineEdit* entry(const std::string& name) const;
  const std::map<std::string, QLineEdit*>& entries() const { return m_entries; }
  QCheckBox* steadyBox() const { return m_steady; }
  // The modulation choice, shown for the converters that read it.
  QComboBox* modulationBox() const { return m_modulation; }
  QButtonGroup* choices() const { return m_selected; }
  // Entries, then the converter choices, then the load's entries and box,
  // in the order Tab visits them.
  const std::vector<QWidget*>& tabOrder() const { return m_order; }

  // Marks an entry as the one at fault (a red border, the focus, its text
  // selected) until it is edited or another is marked.
  void mark(QLineEdit* entry);
  void unmark();
  QLineEdit* marked() const { return m_marked; }

 signals:
  // A text or the steady-state box changed, by the user or setTexts().
  void changed();
  void converterChanged(const sim::ConverterSpec* c);
  // A paste longer than an entry takes was refused.
  void refused(const QString& text);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void updateReadable();

  std::map<std::string, QLineEdit*> m_entries;
  QCheckBox* m_steady;
  QComboBox* m_modulation;
  QComboBox* m_iec_class;
  QLabel* m_modulation_label;
  QButtonGroup* m_selected;
  std::vector<QWidget*> m_order;
  QLineEdit* m_marked = nullptr;
  bool m_setting = false;  // setTexts() under way
  QWidget* m_window;
};

// The font of the form's captions and buttons.
QFont verdana_bold();

}  // namespace app
