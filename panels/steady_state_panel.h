#pragma once

#include <QString>
#include <QWidget>

#include "panels/plot_names.h"

class QLabel;
class QTableWidget;

namespace panels {

// The periodic steady state of the figure's converter and load, as a table:
// extinction and conduction angles, means and RMS values, powers and power
// factors. It follows the figure on show; applies() says whether that has a
// load to report on.
class SteadyStatePanel : public QWidget {
  Q_OBJECT

 public:
  SteadyStatePanel(PlotCanvas* canvas, QWidget* parent);

  bool applies() const;
  // The value in the row headed so; empty when there is none.
  QString value(const QString& heading) const;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void refresh();
  // A new figure while the panel is hidden: its rows are worked out when it
  // shows, or when a row is asked for (the supply side takes a run of its
  // own), not on every live frame.
  void figureChanged();
  bool m_stale = false;

  PlotCanvas* m_canvas;
  QLabel* m_heading;
  QTableWidget* m_table;
};

}  // namespace panels
