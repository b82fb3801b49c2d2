#pragma once

// Helpers that the widget tests share.

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QMessageBox>
#include <QTimer>
#include <QtTest>
#include <cmath>
#include <memory>

#include "plot/measurement_panel.h"
#include "plot/navigation_toolbar.h"
#include "plot/plot_canvas.h"
#include "sim_helpers.h"

// Passes when |actual - expected| <= tol; a failure prints both values.
#define QNEAR(actual, expected, tol)                                                           \
  do {                                                                                         \
    const double qnear_a = (actual), qnear_e = (expected), qnear_t = (tol);                    \
    QVERIFY2(std::fabs(qnear_a - qnear_e) <= qnear_t,                                          \
             qPrintable(QString("%1 is %2, expected %3 within %4")                             \
                            .arg(#actual)                                                      \
                            .arg(qnear_a, 0, 'g', 17)                                          \
                            .arg(qnear_e, 0, 'g', 17)                                          \
                            .arg(qnear_t, 0, 'g', 3)));                                        \
  } while (false)

namespace convsim_test {

// Accepts every message box that opens while it lives and remembers the
// last one as "title|text".
class MessageBoxCloser {
 public:
  MessageBoxCloser() {
    QObject::connect(&m_poll, &QTimer::timeout, [this] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        m_last = box->windowTitle() + "|" + box->text();
        box->accept();
      }
    });
    m_poll.start(2);
  }
  // What the last box said, and forget it.
  QString take() { return std::exchange(m_last, QString()); }

 private:
  QTimer m_poll;
  QString m_last;
};

// Waits until whatever job `w` runs (SIMULATE, a CSV export) has ended and
// the boxes it opens are up, so the caller sees the action's outcome.
template <class Window>
bool settle(Window& w) {
  const bool idle = QTest::qWaitFor([&] { return !w.busy(); }, 120000);
  QTest::qWait(20);
  return idle;
}

// Chooses converter `type` (1 .. 5) in a window's form.
template <class Window>
void choose(Window& w, int type) {
  w.template findChild<QRadioButton*>(QString("rad%1").arg(type))->setChecked(true);
}

// Puts `text` into the entry named `entry`.
template <class Window>
void enter(Window& w, const char* entry, const QString& text) {
  w.template findChild<QLineEdit*>(entry)->setText(text);
}

// Presses SIMULATE, waits for its job and its box, then presses PLOT: the
// stored simulation on show as the buttons put it there.
template <class Window>
bool simulate_and_plot(Window& w) {
  w.template findChild<QPushButton*>("btn")->click();
  if (!settle(w)) return false;
  w.plt1();
  return true;
}

// A figure of a stored simulation, shown at its natural size with its
// toolbar and measurement panel, as PLOT builds them.
struct ShownFigure {
  std::unique_ptr<plot::PlotCanvas> canvas;
  std::unique_ptr<plot::NavigationToolbar> toolbar;
  std::unique_ptr<plot::MeasurementPanel> panel;  // destroyed first: it listens to the canvas
};

inline ShownFigure shown(const sim::SimState& state) {
  ShownFigure f;
  f.canvas.reset(plot::PlotCanvas::create(state));
  if (!f.canvas) qFatal("type %d has no figure", int(state.s));
  f.canvas->resize(plot::figure_width, plot::figure_height);
  f.canvas->show();
  f.canvas->replot();
  f.toolbar = std::make_unique<plot::NavigationToolbar>(f.canvas.get());
  f.panel = std::make_unique<plot::MeasurementPanel>(f.canvas.get(), f.toolbar.get());
  return f;
}

}  // namespace convsim_test
