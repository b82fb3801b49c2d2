#pragma once

#include <QString>
#include <QWidget>
#include <map>
#include <string>
#include <vector>

#include "panels/plot_names.h"
#include "study/document.h"

class QComboBox;
class QGridLayout;
class QLabel;
class QSlider;

namespace panels {

// Sliders for the settings worth dragging, each tied to its entry in the
// study's document: a slider shows the entry's value, and an entry typed to
// a value the slider can take moves the slider. Only the settings that the
// chosen converter reads are shown. Moving a slider (mouse, arrow keys, Page
// Up/Down) sets its entry in the document and then emits moved(); an entry
// typed into does not.
class LiveControls : public QWidget {
  Q_OBJECT

 public:
  LiveControls(study::Document& document, QWidget* parent);

  // Shows the sliders of converter c, with their ranges for it.
  void setConverter(const sim::ConverterSpec& c);

  // The slider of an entry ("alpha" gives "alpha_live"), or null.
  QSlider* slider(const std::string& entry) const;
  QWidget* firstSlider() const;
  QComboBox* modulation() const { return m_modulation; }

 signals:
  void moved();

 private:
  struct Range {
    double lo, hi, step;
  };
  struct Row {
    std::string entry;
    QLabel* caption;
    QSlider* slider;
    QLabel* value;
    Range range;
    const char* unit;
  };

  // The entry's text as a slider position, if it is one of the slider's values.
  bool position(const Row& row, int* at) const;
  QString text(const Row& row, int at) const;
  void follow(Row& row);  // the entry changed: the slider follows
  void moveTo(Row& row);  // the slider moved: the entry follows

  // The document's form changed: the sliders and the choice follow.
  void followForm();
  // Whether the converter gives the row's entry a slider, with the form as
  // it is (a modulation may leave the entry unread).
  bool shows(const Row& row) const;

  study::Document& m_document;
  const sim::ConverterSpec* m_converter = nullptr;
  std::vector<Row> m_rows;
  QLabel* m_note;
  QComboBox* m_modulation;
  QLabel* m_modulation_caption;
  bool m_syncing = false;
};

}  // namespace panels
