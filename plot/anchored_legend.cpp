#include "plot/anchored_legend.h"

#include <algorithm>
#include <cmath>

namespace plot {

AnchoredLegend::AnchoredLegend(QCPAxisRect* panel, double anchor_x, double anchor_y)
    : m_panel(panel), m_anchor_x(anchor_x), m_anchor_y(anchor_y) {
  panel->insetLayout()->addElement(this, Qt::AlignRight | Qt::AlignTop);
  setLayer("legend");
}

void AnchoredLegend::update(UpdatePhase phase) {
  if (phase == upLayout) {
    // The inset layout has just placed us; move to the anchor before our
    // own items are laid out inside the rectangle.
    const QRect area = m_panel->rect();
    const QSize size = minimumOuterSizeHint();
    int right = area.left() + static_cast<int>(std::lround(m_anchor_x * area.width()));
    // Never past the figure's edge, where its border would be cut off (a
    // wide figure's 5 % outgrows the margin kept for it).
    right = std::min(right, parentPlot()->viewport().right() - 1);
    const int top = area.top() + static_cast<int>(std::lround((1 - m_anchor_y) * area.height()));
    setOuterRect(QRect(right - size.width(), top, size.width(), size.height()));
  }
  QCPLegend::update(phase);
}

}  // namespace plot
