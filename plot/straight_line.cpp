/*
 * Creates a plot item and ties its clipping and both points to one axis rect.
 */
#include "plot/straight_line.h"

#include "qcustomplot.h"

namespace plot {

QCPItemStraightLine* straight_line(QCPAxisRect* rect, const QPen& pen) {
  // The constructor registers the item with the plot, which then owns it.
  auto* line = new QCPItemStraightLine(rect->parentPlot());
  line->setClipAxisRect(rect);
  line->setSelectable(false);
  // New points default to the plot's main axes, which may belong to another panel.
  for (auto* pos : {line->point1, line->point2}) {
    pos->setAxes(rect->axis(QCPAxis::atBottom), rect->axis(QCPAxis::atLeft));
    pos->setAxisRect(rect);
  }
  line->setPen(pen);
  return line;
}

}  // namespace plot
