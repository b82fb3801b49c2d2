/*
 * Paints the figure's icons from strokes and filled boxes instead of stored images. icon wraps an
 * engine in a QIcon; when Qt asks for a size, paint scales a 24 x 24 box to it and draw fills that
 * box, while pixmap runs the same paint on a transparent image. The engine's only state is which
 * icon it stands for, so each request is drawn afresh.
 */
#include "plot/icons.h"

#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace plot {
namespace {

// Draws one icon in a 24 x 24 box scaled to the size asked for.
class PathIcon : public QIconEngine {
 public:
  explicit PathIcon(Icon which) : m_which(which) {}

  void paint(QPainter* p, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    p->translate(rect.topLeft());
    // Moving comes before scaling, so the offset stays in the caller's units. A 48 x 48 rectangle
    // gives a factor of 2, and the pen of width 2 grows to 4 with it.
    p->scale(rect.width() / 24.0, rect.height() / 24.0);
    // Only the disabled mode turns grey; active and selected icons look like normal ones.
    const QColor ink = mode == QIcon::Disabled ? QColor("#a0a0a0") : QColor("#1f3a5f");
    const QColor accent = mode == QIcon::Disabled ? QColor("#c8c8c8") : QColor("#1f77b4");
    QPen pen(ink, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p->setPen(pen);
    // The caller's painter may carry a brush, which would fill the outlines. Solid parts use
    // fillRect with a colour of their own.
    p->setBrush(Qt::NoBrush);
    draw(*p, ink, accent);
    p->restore();
  }

  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    QPixmap pm(size);
    // A new pixmap has undefined content, so it has to be cleared before anything is painted.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    paint(&p, QRect(QPoint(0, 0), size), mode, state);
    return pm;
  }

  QIconEngine* clone() const override { return new PathIcon(m_which); }

 private:
  // Cases may change the pen and the transform freely, since paint restores the painter
  // afterwards.
  void draw(QPainter& p, const QColor& ink, const QColor& accent) const {
    switch (m_which) {
      case Icon::home: {
        QPainterPath roof;
        roof.moveTo(3, 12);
        roof.lineTo(12, 4);
        roof.lineTo(21, 12);
        p.drawPath(roof);
        p.drawRect(QRectF(6, 11, 12, 9));
        p.fillRect(QRectF(10.5, 14, 3, 6), ink);
        break;
      }
      case Icon::back:
      case Icon::forward: {
        if (m_which == Icon::forward) {
          // Mirrors the box, x becoming 24 - x: the tip drawn at 3 for back lands at 21 for
          // forward.
          p.translate(24, 0);
          p.scale(-1, 1);
        }
        QPainterPath arrow;
        arrow.moveTo(10, 5);
        arrow.lineTo(3, 12);
        arrow.lineTo(10, 19);
        p.drawPath(arrow);
        p.drawLine(QPointF(4, 12), QPointF(21, 12));
        break;
      }
      case Icon::pan: {
        // Four arrowheads about a cross: move in any direction.
        p.drawLine(QPointF(12, 3), QPointF(12, 21));
        p.drawLine(QPointF(3, 12), QPointF(21, 12));
        for (int k = 0; k < 4; ++k) {
          // Saved and restored on each turn, or the moves and rotations would add up. The tip, 9
          // above the centre, meets the cross at (12, 3), then at (21, 12) after a quarter turn.
          p.save();
          p.translate(12, 12);
          p.rotate(90 * k);
          QPainterPath head;
          head.moveTo(-3.5, -5.5);
          head.lineTo(0, -9);
          head.lineTo(3.5, -5.5);
          p.drawPath(head);
          p.restore();
        }
        break;
      }
      case Icon::zoom: {
        p.drawEllipse(QPointF(10, 10), 6, 6);
        p.setPen(QPen(ink, 3, Qt::SolidLine, Qt::RoundCap));
        // The lens edge on this diagonal is at about 14.2, so the handle starts just outside it.
        p.drawLine(QPointF(14.5, 14.5), QPointF(20.5, 20.5));
        p.setPen(QPen(accent, 1.5, Qt::DashLine));
        p.drawRect(QRectF(7, 7, 6, 6));
        break;
      }
      case Icon::save: {
        QPainterPath disk;
        disk.moveTo(4, 4);
        disk.lineTo(17, 4);
        disk.lineTo(20, 7);
        disk.lineTo(20, 20);
        disk.lineTo(4, 20);
        disk.closeSubpath();
        p.drawPath(disk);
        p.drawRect(QRectF(8, 4, 7, 5));
        p.fillRect(QRectF(7, 13, 10, 7), accent);
        break;
      }
      case Icon::csv: {
        // A sheet with rows and a column rule.
        p.drawRect(QRectF(4, 3, 16, 18));
        // The accent pen is set only after the sheet's outline, which keeps the ink colour.
        p.setPen(QPen(accent, 1.5));
        for (double y : {8.0, 12.0, 16.0}) p.drawLine(QPointF(4, y), QPointF(20, y));
        p.drawLine(QPointF(10, 3), QPointF(10, 21));
        break;
      }
      case Icon::measure: {
        // Two cursors across a wave.
        QPainterPath wave;
        wave.moveTo(2, 12);
        wave.cubicTo(6, 2, 10, 2, 12, 12);
        // The control points (10, 2) and (14, 22) lie on one straight line through the joint (12,
        // 12), so crest runs into trough without a kink.
        wave.cubicTo(14, 22, 18, 22, 22, 12);
        p.setPen(QPen(accent, 1.8));
        p.drawPath(wave);
        p.setPen(QPen(ink, 1.8));
        p.drawLine(QPointF(7, 2), QPointF(7, 22));
        // Dashed like the second cursor on the figure itself.
        p.setPen(QPen(ink, 1.8, Qt::DashLine));
        p.drawLine(QPointF(17, 2), QPointF(17, 22));
        break;
      }
      case Icon::whole_periods: {
        // One period of a wave between two brackets.
        QPainterPath wave;
        wave.moveTo(5, 12);
        wave.cubicTo(8, 3, 10, 3, 12, 12);
        wave.cubicTo(14, 21, 16, 21, 19, 12);
        p.setPen(QPen(accent, 1.8));
        p.drawPath(wave);
        p.setPen(QPen(ink, 2));
        p.drawPolyline(QPolygonF({QPointF(5, 4), QPointF(3, 4), QPointF(3, 20), QPointF(5, 20)}));
        p.drawPolyline(
            QPolygonF({QPointF(19, 4), QPointF(21, 4), QPointF(21, 20), QPointF(19, 20)}));
        break;
      }
      case Icon::spectrum: {
        // Bars falling off with order.
        p.drawLine(QPointF(3, 21), QPointF(21, 21));
        const double heights[] = {16, 6, 10, 4, 7};
        for (int k = 0; k < 5; ++k) {
          // y grows downwards, so a bar's top is the baseline 21 less its height: the first starts
          // at 5. The fifth spans 18 to 20.2, inside the baseline's end at 21.
          p.fillRect(QRectF(4 + 3.5 * k, 21 - heights[k], 2.2, heights[k]), k == 0 ? ink : accent);
        }
        break;
      }
    }
  }

  Icon m_which;
};

}  // namespace

// The QIcon takes ownership of the engine.
QIcon icon(Icon which) { return QIcon(new PathIcon(which)); }

}  // namespace plot
