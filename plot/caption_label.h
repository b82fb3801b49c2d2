#pragma once

#include <QLabel>

namespace plot {

// A word-wrapped label of a fixed number of lines: text that needs more ends
// its last line with "…" instead of being cut through a line, and the whole
// text is its tooltip. text() is always the whole text.
class CaptionLabel : public QLabel {
  Q_OBJECT

 public:
  CaptionLabel(int lines, QWidget* parent);

  void setCaption(const QString& text);
  // The lines as painted at the label's width.
  QStringList shownLines() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int m_lines;
};

}  // namespace plot
