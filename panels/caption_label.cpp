#include "panels/caption_label.h"

#include <QHelpEvent>
#include <QPainter>
#include <QTextLayout>
#include <QToolTip>

namespace panels {

CaptionLabel::CaptionLabel(int lines, QWidget* parent) : QLabel(parent), m_lines(lines) {
  setWordWrap(true);
  setAlignment(Qt::AlignLeft | Qt::AlignTop);
  setFixedHeight(fontMetrics().lineSpacing() * lines + 2);
  // Its text never asks for width: the layout gives what it has, and what
  // does not fit is elided.
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

bool CaptionLabel::event(QEvent* e) {
  // Without a tooltip of its own, the whole text is the tooltip.
  if (e->type() == QEvent::ToolTip && toolTip().isEmpty() && !text().isEmpty()) {
    QToolTip::showText(static_cast<QHelpEvent*>(e)->globalPos(), text(), this);
    return true;
  }
  return QLabel::event(e);
}

void CaptionLabel::setCaption(const QString& text) {
  setText(text);
  setToolTip(text);
}

QStringList CaptionLabel::shownLines() const {
  // A line break in the text starts a new line here too.
  QString all = text();
  all.replace('\n', QChar::LineSeparator);
  const int width = contentsRect().width();
  QStringList lines;
  if (all.isEmpty() || width <= 0) return lines;
  QTextLayout layout(all, font());
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  layout.beginLayout();
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLineWidth(width);
    const int end = line.textStart() + line.textLength();
    if (lines.size() + 1 == m_lines && end < all.size()) {
      // The last line there is room for takes the rest, shortened.
      lines << fontMetrics().elidedText(all.mid(line.textStart()).simplified(), Qt::ElideRight,
                                        width);
      break;
    }
    lines << all.mid(line.textStart(), line.textLength()).trimmed();
  }
  layout.endLayout();
  return lines;
}

void CaptionLabel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setFont(font());
  painter.setPen(palette().color(foregroundRole()));
  const QRect area = contentsRect();
  const QFontMetrics metrics = fontMetrics();
  int baseline = area.top() + metrics.ascent();
  for (const QString& line : shownLines()) {
    painter.drawText(area.left(), baseline, line);
    baseline += metrics.lineSpacing();
  }
}

}  // namespace panels
