#pragma once

// Helpers that the widget tests share.

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTimer>
#include <QtTest>
#include <cmath>
#include <memory>

#include "panels/figure_saves.h"
#include "panels/measurement_panel.h"
#include "plot/navigation_toolbar.h"
#include "plot/plot_canvas.h"
#include "sim_helpers.h"

// Passes when |actual - expected| <= tol; a failure prints both values.
#define QNEAR(actual, expected, tol)                                        \
  do {                                                                      \
    const double qnear_a = (actual), qnear_e = (expected), qnear_t = (tol); \
    QVERIFY2(std::fabs(qnear_a - qnear_e) <= qnear_t,                       \
             qPrintable(QString("%1 is %2, expected %3 within %4")          \
                            .arg(#actual)                                   \
                            .arg(qnear_a, 0, 'g', 17)                       \
                            .arg(qnear_e, 0, 'g', 17)                       \
                            .arg(qnear_t, 0, 'g', 3)));                     \
  } while (false)

namespace convsim_test {

// Copies a file a test wrote into $CONVSIM_KEEP_FILES, when that is set, to
// be looked at in the programs its readers use.
inline void keep(const QString& path, const QString& name) {
  const QString folder = qEnvironmentVariable("CONVSIM_KEEP_FILES");
  if (folder.isEmpty()) return;
  QFile::remove(folder + "/" + name);
  QFile::copy(path, folder + "/" + name);
}

// A word of a PDF as poppler's pdftotext -bbox reads it: its box in points
// from the page's top left.
struct PdfWord {
  QString text;
  QRectF box;
};

struct PdfPage {
  QSizeF size;  // points
  QList<PdfWord> words;
};

// The first page of a PDF as another program reads it; empty (and a
// warning) when pdftotext cannot read it.
inline PdfPage pdf_page(const QString& pdf) {
  PdfPage page;
  QProcess p;
  p.start("pdftotext", {"-bbox", "-f", "1", "-l", "1", pdf, "-"});
  if (!p.waitForFinished(60000) || p.exitCode() != 0) {
    qWarning() << "pdftotext failed:" << p.readAllStandardError();
    return page;
  }
  const QString html = QString::fromUtf8(p.readAllStandardOutput());
  const QRegularExpression size(R"re(<page width="([\d.]+)" height="([\d.]+)")re");
  if (const auto m = size.match(html); m.hasMatch()) {
    page.size = {m.captured(1).toDouble(), m.captured(2).toDouble()};
  }
  const QRegularExpression word(
      R"re(<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>)re");
  for (auto it = word.globalMatch(html); it.hasNext();) {
    const auto m = it.next();
    const double x0 = m.captured(1).toDouble(), y0 = m.captured(2).toDouble();
    page.words.push_back({m.captured(5), QRectF(x0, y0, m.captured(3).toDouble() - x0,
                                                m.captured(4).toDouble() - y0)});
  }
  return page;
}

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

// Closes a window whose study has unsaved changes: it asks, and the answer
// is Discard. True once the window has closed.
template <class Window>
bool close_discarding(Window& w) {
  w.close();
  for (auto* box : w.template findChildren<QMessageBox*>()) {
    if (box->windowTitle() == "Unsaved changes" && box->isVisible()) {
      box->button(QMessageBox::Discard)->click();
    }
  }
  return !w.isVisible();
}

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
  std::unique_ptr<panels::FigureSaves> saves;
  std::unique_ptr<panels::MeasurementPanel> panel;  // destroyed first: it listens to the canvas
};

inline ShownFigure shown(const sim::SimState& state) {
  ShownFigure f;
  f.canvas.reset(plot::PlotCanvas::create(std::make_shared<const sim::SimState>(state)));
  if (!f.canvas) qFatal("type %d has no figure", int(state.s));
  f.canvas->resize(plot::figure_width, plot::figure_height);
  f.canvas->show();
  f.canvas->replot();
  f.toolbar = std::make_unique<plot::NavigationToolbar>(f.canvas.get());
  f.saves =
      std::make_unique<panels::FigureSaves>(f.canvas.get(), f.toolbar.get(), nullptr, nullptr);
  f.panel = std::make_unique<panels::MeasurementPanel>(f.canvas.get(), f.toolbar.get());
  return f;
}

}  // namespace convsim_test
