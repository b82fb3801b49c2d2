#pragma once

#include <QPen>

class QCPAxisRect;
class QCPItemStraightLine;

namespace plot {

// A straight line drawn in one panel's coordinates, clipped to it and never
// selected by a click: a mean, a cursor, an operating point. Set its two
// points (point1, point2) in the panel's coordinates.
QCPItemStraightLine* straight_line(QCPAxisRect* rect, const QPen& pen);

}  // namespace plot
