#pragma once

#include <qcustomplot.h>

namespace plot {

// A legend whose upper-right corner sits at a point given as fractions of its
// panel's plotting area, with no gap: (1.05, 1) puts it at the top edge,
// reaching 5 % of the width beyond the right edge.
class AnchoredLegend : public QCPLegend {
  Q_OBJECT

 public:
  AnchoredLegend(QCPAxisRect* panel, double anchor_x, double anchor_y);

  void update(UpdatePhase phase) override;

 private:
  QCPAxisRect* m_panel;
  double m_anchor_x, m_anchor_y;
};

}  // namespace plot
