/*
 * Keeps up to two cursors on the samples of a figure and draws each as one vertical line per
 * panel. Mouse presses and arrow keys arrive through an event filter on the canvas, become a
 * sample index in place, and from there lead to redraw and the changed signal. The instant is
 * stored beside the index because a new figure may have another instant at the same index; follow
 * finds the sample again from it.
 */
#include "plot/cursor_tool.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <algorithm>

#include "analysis/statistics.h"
#include "plot/plot_canvas.h"
#include "plot/straight_line.h"

namespace plot {

CursorTool::CursorTool(PlotCanvas* canvas) : QObject(canvas), m_canvas(canvas) {
  // The cursors live on a buffered layer of their own above the data, so
  // moving them repaints only that layer.
  if (!canvas->layer("cursors")) {
    canvas->addLayer("cursors", canvas->layer("main"), QCustomPlot::limAbove);
    canvas->layer("cursors")->setMode(QCPLayer::lmBuffered);
  }
  makeLines();
  connect(canvas, &PlotCanvas::figureChanged, this, &CursorTool::follow);
  canvas->installEventFilter(this);
}

void CursorTool::makeLines() {
  PlotCanvas* canvas = m_canvas;
  const QColor colours[2] = {QColor("#d62728"), QColor("#9467bd")};
  for (int c = 0; c < 2; ++c) {
    m_lines[c].clear();
    for (int p = 0; p < canvas->panelCount(); ++p) {
      QCPAxisRect* rect = canvas->panel(p);
      auto* line = straight_line(rect, QPen(colours[c], 1, c == a ? Qt::SolidLine : Qt::DashLine));
      line->setLayer("cursors");
      // Hidden until redraw has given it a position.
      line->setVisible(false);
      m_lines[c].push_back(line);
    }
  }
}

void CursorTool::follow() {
  // The canvas has deleted the old lines with the rest of the old figure,
  // and drawn the new one without them.
  makeLines();
  m_drawn = false;
  const auto& t = m_canvas->time();
  for (int c = 0; c < 2; ++c) {
    if (!m_cursor[c]) continue;
    // m_instant keeps the instant of the last placement, not that of the sample found here, so
    // passing through several coarser figures does not make a cursor drift. A cursor at 0.03 s is
    // dropped when the new time span ends at 0.02 s.
    const double at = m_instant[c];
    if (t.empty() || at < t.front() || at > t.back()) {
      m_cursor[c].reset();
    } else {
      m_cursor[c] = analysis::nearest_sample(t, at);
    }
  }
  redraw();
  emit changed();
}

void CursorTool::setEnabled(bool on) {
  if (m_enabled == on) return;
  m_enabled = on;
  redraw();
  emit changed();
}

void CursorTool::placeAt(Cursor c, double key) {
  if (auto i = analysis::nearest_sample(m_canvas->time(), to_s(key))) place(c, *i);
}

void CursorTool::place(Cursor c, std::size_t index) {
  const auto& t = m_canvas->time();
  if (t.empty()) return;
  // An index past the end lands on the last sample. The empty check above must come first, as
  // size() - 1 would wrap round.
  m_cursor[c] = std::min(index, t.size() - 1);
  m_instant[c] = t[*m_cursor[c]];
  redraw();
  emit changed();
}

void CursorTool::step(Cursor c, long samples) {
  const auto& t = m_canvas->time();
  if (t.empty()) return;
  // The first step only places the cursor, whatever the count: a view from 20 to 60 ms puts it
  // near 40 ms.
  if (!m_cursor[c]) return placeAt(c, m_canvas->view().x_lower / 2 + m_canvas->view().x_upper / 2);
  const long last = static_cast<long>(t.size()) - 1;
  // The sum is signed so that a step of -1 from sample 0 gives -1 and is clamped to 0, where an
  // unsigned index would wrap.
  place(c,
        static_cast<std::size_t>(std::clamp(static_cast<long>(*m_cursor[c]) + samples, 0L, last)));
}

void CursorTool::redraw() {
  const auto& t = m_canvas->time();
  bool any = false;
  for (int c = 0; c < 2; ++c) {
    const bool shown = m_enabled && m_cursor[c].has_value();
    any |= shown;
    for (auto* line : m_lines[c]) {
      line->setVisible(shown);
      if (shown) {
        // The line runs on without end through both points; the same time with different heights,
        // 0 and 1, makes it vertical.
        line->point1->setCoords(to_ms(t[*m_cursor[c]]), 0);
        line->point2->setCoords(to_ms(t[*m_cursor[c]]), 1);
      }
    }
  }
  // With no line on show before or now, the figure as drawn is right: a
  // live frame then renders once, not twice.
  if (any || m_drawn) m_canvas->layer("cursors")->replot();
  m_drawn = any;
}

bool CursorTool::eventFilter(QObject* watched, QEvent* event) {
  if (watched != m_canvas || !m_enabled) return false;
  if (event->type() == QEvent::MouseButtonPress) {
    auto* e = static_cast<QMouseEvent*>(event);
    const int panel = m_canvas->panelAt(e->position());
    if (panel < 0) return false;
    if (m_canvas->mode() != PlotCanvas::Mode::none) {
      emit clickTakenByMode();
      return false;
    }
    const bool second = e->button() == Qt::RightButton || (e->modifiers() & Qt::ShiftModifier);
    placeAt(second ? CursorTool::b : CursorTool::a,
            m_canvas->panel(panel)->axis(QCPAxis::atBottom)->pixelToCoord(e->position().x()));
    return false;  // the canvas still sees the press
  }
  if (event->type() == QEvent::KeyPress) {
    auto* e = static_cast<QKeyEvent*>(event);
    if (e->key() != Qt::Key_Left && e->key() != Qt::Key_Right) return false;
    // Ctrl or Alt with an arrow is left to others. The keypad flag has to pass, since macOS sets
    // it on the ordinary arrow keys.
    if (e->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier)) return false;
    step(e->modifiers() & Qt::ShiftModifier ? CursorTool::b : CursorTool::a,
         e->key() == Qt::Key_Left ? -1 : 1);
    // The key is used up here, so the canvas does not see it.
    return true;
  }
  return false;
}

}  // namespace plot
