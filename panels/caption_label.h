#pragma once

#include <QLabel>

#include "panels/plot_names.h"

namespace panels {

// A word-wrapped label of a fixed number of lines: text that needs more ends
// its last line with "…" instead of being cut through a line, and the whole
// text is its tooltip. text() is always the whole text. It takes the
// width its layout gives and never asks for more, however long its text.
class CaptionLabel : public QLabel {
  Q_OBJECT

 public:
  CaptionLabel(int lines, QWidget* parent);

  void setCaption(const QString& text);
  // The lines as painted at the label's width.
  QStringList shownLines() const;

 public:
  // Its height is fixed: no height for a width.
  bool hasHeightForWidth() const override { return false; }
  int heightForWidth(int) const override { return -1; }

 protected:
  bool event(QEvent* e) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  int m_lines;
};

}  // namespace panels
