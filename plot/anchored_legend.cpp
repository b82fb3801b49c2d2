#include "plot/anchored_legend.h"

#include <algorithm>
#include <cmath>

#include "plot/waveform_graph.h"

namespace plot {

AnchoredLegend::AnchoredLegend(QCPAxisRect* panel, double anchor_x, double anchor_y)
    : m_panel(panel), m_anchor_x(anchor_x), m_anchor_y(anchor_y) {
  panel->insetLayout()->addElement(this, Qt::AlignRight | Qt::AlignTop);
  setLayer("legend");
}

double AnchoredLegend::covered(const QRect& box) const {
  const QRect area = m_panel->rect();
  const int left = std::max(box.left(), area.left()), right = std::min(box.right(), area.right());
  double pixels = 0;
  for (int i = 0; i < itemCount(); ++i) {
    auto* entry = qobject_cast<QCPPlottableLegendItem*>(item(i));
    const auto* g = entry ? qobject_cast<const WaveformGraph*>(entry->plottable()) : nullptr;
    if (!g || !g->visible() || g->values().empty()) continue;
    const QCPAxis* x = g->keyAxis();
    const QCPAxis* y = g->valueAxis();
    // Every other column is enough to tell one place from another.
    for (int px = left; px <= right; px += 2) {
      std::size_t first = g->lowerIndex(x->pixelToCoord(px));
      std::size_t last = g->upperIndex(x->pixelToCoord(px + 2));
      // With the samples either side, for the segments that cross it.
      if (first > 0) --first;
      if (last < g->values().size()) ++last;
      if (first >= last) continue;
      const MinMaxPyramid::Extremes e = g->extremes(first, last);
      if (!(e.min <= e.max)) continue;
      const double a = y->coordToPixel(e.min), b = y->coordToPixel(e.max);
      const double top = std::max<double>(std::min(a, b), box.top());
      const double bottom = std::min<double>(std::max(a, b), box.bottom());
      if (bottom >= top) pixels += bottom - top + 1;
    }
  }
  return pixels;
}

void AnchoredLegend::update(UpdatePhase phase) {
  if (phase == upLayout) {
    // The inset layout has just placed us; move to the chosen corner before
    // our own items are laid out inside the rectangle.
    const QRect area = m_panel->rect();
    const QSize size = minimumOuterSizeHint();
    int right = area.left() + static_cast<int>(std::lround(m_anchor_x * area.width()));
    // Never past the figure's edge, where its border would be cut off (a
    // wide figure's 5 % outgrows the margin kept for it).
    right = std::min(right, parentPlot()->viewport().right() - 1);
    const int gap = static_cast<int>(std::lround((1 - m_anchor_y) * area.height()));
    const int top = area.top() + gap;
    const int bottom = area.bottom() + 1 - gap - size.height();
    const std::array<QRect, 4> places = {
        QRect(right - size.width(), top, size.width(), size.height()),
        QRect(area.left() + 1, top, size.width(), size.height()),
        QRect(right - size.width(), bottom, size.width(), size.height()),
        QRect(area.left() + 1, bottom, size.width(), size.height()),
    };
    // Where the area is too small for a corner of its own, the anchor.
    if (bottom <= top || area.width() < 2 * size.width()) {
      m_corner = anchor;
    } else {
      std::array<double, 4> cover{};
      for (std::size_t k = 0; k < places.size(); ++k) cover[k] = covered(places[k]);
      const auto best =
          static_cast<std::size_t>(std::min_element(cover.begin(), cover.end()) - cover.begin());
      // At the anchor unless another place hides clearly less (a fifth of
      // what it would hide there, and some pixels): the place follows from
      // what is on show alone, so a figure looks the same however it got there.
      m_corner = cover[best] < 0.8 * cover[anchor] - 40 ? static_cast<Corner>(best) : anchor;
    }
    setOuterRect(places[m_corner]);
  }
  QCPLegend::update(phase);
}

}  // namespace plot
