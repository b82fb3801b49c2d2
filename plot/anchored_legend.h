#pragma once

#include <qcustomplot.h>

#include <array>

namespace plot {

// A panel's legend, placed where it hides the least of its lines: at the
// anchor, a point given as fractions of the panel's plotting area where its
// upper-right corner sits with no gap ((1.05, 1) puts it at the top edge,
// reaching 5 % of the width beyond the right edge), or in another corner of
// the area (top left, bottom right, bottom left) that covers clearly fewer
// of the samples on show. It leaves the anchor only for a clear gain, so a
// pan does not make it jump to and fro.
class AnchoredLegend : public QCPLegend {
  Q_OBJECT

 public:
  enum Corner { anchor, top_left, bottom_right, bottom_left };

  AnchoredLegend(QCPAxisRect* panel, double anchor_x, double anchor_y);

  void update(UpdatePhase phase) override;
  Corner corner() const { return m_corner; }

 private:
  // How much of the lines in its items a legend at `box` would cover: the
  // pixels of each column the lines' extremes span within it.
  double covered(const QRect& box) const;

  QCPAxisRect* m_panel;
  double m_anchor_x, m_anchor_y;
  Corner m_corner = anchor;
};

}  // namespace plot
