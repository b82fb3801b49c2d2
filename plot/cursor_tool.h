#pragma once

#include <QObject>
#include <array>
#include <optional>
#include <vector>

class QCPItemStraightLine;

namespace plot {

class PlotCanvas;

// Oscilloscope-style cursors on a figure: A (the tracker) and B, each a
// vertical line through every panel at one sample instant. A click places A,
// Shift+click or the right button B; the arrow keys step A by one sample
// (with Shift, B). Off until enabled; while off it draws nothing and takes
// no clicks or keys. It attaches itself to the canvas and lives as long.
class CursorTool : public QObject {
  Q_OBJECT

 public:
  enum Cursor { a = 0, b = 1 };

  explicit CursorTool(PlotCanvas* canvas);

  bool enabled() const { return m_enabled; }
  void setEnabled(bool on);

  // The sample index under a cursor, if it is placed.
  std::optional<std::size_t> cursor(Cursor c) const { return m_cursor[c]; }
  // Puts a cursor on the sample nearest to a time axis coordinate (ms).
  void placeAt(Cursor c, double key);
  void place(Cursor c, std::size_t index);
  // Moves a cursor by whole samples (the first placement starts mid-view).
  void step(Cursor c, long samples);

 signals:
  void changed();
  // A click on a panel that placed no cursor because Pan or Zoom is on.
  void clickTakenByMode();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void makeLines();
  // Another simulation is on show: the lines are drawn anew, and a cursor
  // stays at its instant while that instant is inside the new time span.
  void follow();
  void redraw();

  PlotCanvas* m_canvas;
  bool m_enabled = false;
  // Lines were on show at the last draw: hiding them takes a draw too.
  bool m_drawn = false;
  std::array<std::optional<std::size_t>, 2> m_cursor;
  std::array<double, 2> m_instant{};                         // s, of each placed cursor
  std::array<std::vector<QCPItemStraightLine*>, 2> m_lines;  // one per panel
};

}  // namespace plot
