#include <QAction>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include "panels/csv_export.h"
#include "plot/anchored_legend.h"
#include "plot/navigation_toolbar.h"
#include "plot/plot_canvas.h"
#include "qt_helpers.h"

using plot::PlotCanvas;
using WaveformGraphRef = const plot::WaveformGraph*;

namespace {

sim::SimState simulated(int type, const char* simtime = "0.06") {
  sim::FormTexts form;
  form.simtime = simtime;
  return convsim_test::simulated(type, form);
}

std::unique_ptr<PlotCanvas> shown(const sim::SimState& state) {
  std::unique_ptr<PlotCanvas> canvas(
      PlotCanvas::create(std::make_shared<const sim::SimState>(state)));
  canvas->resize(plot::figure_width, plot::figure_height);
  canvas->show();
  canvas->replot();
  return canvas;
}

QList<plot::AnchoredLegend*> legendsOf(QCPAxisRect* rect) {
  QList<plot::AnchoredLegend*> found;
  for (auto* e : rect->insetLayout()->elements(false)) {
    if (auto* l = qobject_cast<plot::AnchoredLegend*>(e)) found << l;
  }
  return found;
}

QCPRange timeRange(const PlotCanvas& c, int panel) {
  return c.panel(panel)->axis(QCPAxis::atBottom)->range();
}

}  // namespace

class TestPlotCanvas : public QObject {
  Q_OBJECT

 private slots:
  void figureFollowsTheStoredType_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QList<QStringList>>("series");
    QTest::addColumn<QStringList>("captions");
    QTest::addColumn<QList<bool>>("legends");
    const QList<QStringList> phase{{"INPUT VOLTAGE", "LOAD VOLTAGE"}, {"ANGLE"}};
    QTest::newRow("half-wave") << 1 << "SINGLE PHASE CONTROLLED RECTIFIER-HALF CONTROLLER " << phase
                               << QStringList{"Volts", "Degrees"} << QList<bool>{true, false};
    QTest::newRow("full-wave") << 2 << "SINGLE PHASE CONTROLLED RECTIFIER-FULL CONTROLLER " << phase
                               << QStringList{"Volts", "Degrees"} << QList<bool>{true, false};
    QTest::newRow("regulator") << 4 << "SINGLE PHASE AC VOLTAGE REGULATOR" << phase
                               << QStringList{"Volts", "Degrees"} << QList<bool>{true, false};
    QTest::newRow("inverter") << 3 << "PWM GENERATION FOR SINGLE PHASE INVERTER"
                              << QList<QStringList>{{"Carrier", "Reference 1", "Reference 2"},
                                                    {"PWM FOR SWITCHES S1 AND S2"},
                                                    {"PWM FOR SWITCHES S3 AND S4"}}
                              << QStringList{"Volts", "Volts", "Volts"}
                              << QList<bool>{true, true, true};
    QTest::newRow("chopper") << 5 << "DC CHOPPER"
                             << QList<QStringList>{{"CARRIER", "DUTY RATIO"},
                                                   {"GATE OF S1"},
                                                   {"LOAD VOLTAGE"}}
                             << QStringList{"Per unit", "Gate", "Volts"}
                             << QList<bool>{true, true, true};
  }

  void figureFollowsTheStoredType() {
    QFETCH(int, type);
    QFETCH(QString, title);
    QFETCH(QList<QStringList>, series);
    QFETCH(QStringList, captions);
    QFETCH(QList<bool>, legends);
    const sim::SimState state = simulated(type);
    auto canvas = shown(state);
    QCOMPARE(canvas->panelCount(), series.size());
    QCOMPARE(canvas->title()->text(), title);
    for (int p = 0; p < canvas->panelCount(); ++p) {
      QCPAxisRect* rect = canvas->panel(p);
      QStringList names;
      for (auto* g : canvas->graphs(p)) {
        names << g->name();
        QCOMPARE(g->values().size(), state.time->size());
      }
      QCOMPARE(names, series[p]);
      QCOMPARE(rect->axis(QCPAxis::atLeft)->label(), captions[p]);
      QCOMPARE(rect->axis(QCPAxis::atBottom)->label(),
               p + 1 == canvas->panelCount() ? QString("Time in ms") : QString());
      const auto found = legendsOf(rect);
      QCOMPARE(found.size(), legends[p] ? 1 : 0);
      if (legends[p]) QCOMPARE(found.front()->itemCount(), series[p].size());
      for (auto type_ : {QCPAxis::atBottom, QCPAxis::atLeft}) {
        const QPen grid = rect->axis(type_)->grid()->pen();
        QVERIFY(rect->axis(type_)->grid()->visible());
        QCOMPARE(grid.color(), QColor("#666666"));
        QCOMPARE(grid.style(), Qt::DotLine);
      }
    }
    // The time axis shows milliseconds, from the first sample to the last.
    QCOMPARE(timeRange(*canvas, 0).lower, 0.0);
    QCOMPARE(timeRange(*canvas, 0).upper, state.time->back() * 1000);
  }

  // Another run put into a figure on show draws exactly what a figure made
  // for it would: lines, extremes, mean line, ranges and marks, whether the
  // panels stay (the same figure) or are made again (another one).
  void anotherRunDrawsAsAFreshFigure_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");
    QTest::addColumn<QString>("inductance");
    QTest::newRow("half-wave angle") << 1 << "alpha"
                                     << "45"
                                     << "100"
                                     << "0";
    QTest::newRow("chopper duty ratio") << 5 << "m"
                                        << "0.8"
                                        << "0.3"
                                        << "0";
    QTest::newRow("three-phase inverter index") << 7 << "m"
                                                << "0.8"
                                                << "0.5"
                                                << "0";
    QTest::newRow("half-wave angle, current dies") << 1 << "alpha"
                                                   << "45"
                                                   << "100"
                                                   << "50";
    QTest::newRow("a load added") << 1 << "lload"
                                  << "0"
                                  << "50"
                                  << "0";
  }

  void anotherRunDrawsAsAFreshFigure() {
    QFETCH(int, type);
    QFETCH(QString, entry);
    QFETCH(QString, before);
    QFETCH(QString, after);
    QFETCH(QString, inductance);
    auto form = [&](const QString& value) {
      sim::FormTexts f;
      f.simtime = "0.6";  // long enough for every line's columns to take whole blocks
      f.lload = inductance.toStdString();
      (entry == "alpha" ? f.alpha : entry == "m" ? f.m : f.lload) = value.toStdString();
      return f;
    };
    auto moved = shown(convsim_test::simulated(type, form(before)));
    const sim::SimState next = convsim_test::simulated(type, form(after));
    moved->setSimulation(std::make_shared<const sim::SimState>(next), false);
    auto fresh = shown(next);
    QCOMPARE(moved->panelCount(), fresh->panelCount());
    QCOMPARE(moved->mean(), fresh->mean());
    QCOMPARE(moved->view(), fresh->view());
    QVERIFY(moved->grab().toImage() == fresh->grab().toImage());
  }

  // The chopper's load panel marks the mean over whole switching periods,
  // D V, with a dashed line and its value; the gate panel keeps headroom.
  void chopperMarksTheMeanLoadVoltage() {
    auto canvas = shown(simulated(5));
    QVERIFY(canvas->meanLabel());
    // One 1 us sample per 1 ms period at most, from rounding at the edge.
    QNEAR(canvas->mean(), 0.8 * 230, 230 * 0.001);
    const QString label = canvas->meanLabel()->text();
    QVERIFY2(label.startsWith("MEAN 184") && label.endsWith(" V"), qPrintable(label));
    const QCPRange gate = canvas->panel(1)->axis(QCPAxis::atLeft)->range();
    QVERIFY(gate.lower < 0 && gate.upper > 1.1);
    QVERIFY(!shown(simulated(1))->meanLabel());
  }

  void legendHangsFromTheAnchorPoint() {
    auto canvas = shown(simulated(1));
    QCPAxisRect* rect = canvas->panel(0);
    const QRect box = legendsOf(rect).front()->outerRect();
    QVERIFY(!box.isEmpty());
    QCOMPARE(box.top(), rect->top());
    QVERIFY(qAbs(box.left() + box.width() - (rect->left() + 1.05 * rect->width())) <= 1.0);
    // In a wide figure the 5 % overhang outgrows the right margin: the
    // legend stops at the figure's edge, its border whole.
    canvas->resize(1600, plot::figure_height);
    canvas->replot();
    const QRect wide = legendsOf(rect).front()->outerRect();
    QVERIFY2(wide.right() < canvas->width(), qPrintable(QString::number(wide.right())));
    QVERIFY(rect->left() + 1.05 * rect->width() > canvas->width());  // the case it guards
  }

  // Zoomed into a positive half-cycle of the half-wave rectifier, both
  // lines fill the upper half of the panel: the legend goes to the lower
  // right, below the zero line, where it hides nothing; zoomed into the
  // negative half-cycle after it, the upper right is clear again and it
  // goes back to its anchor.
  void legendMovesToTheCornerItHidesLeastIn() {
    auto canvas = shown(simulated(1));
    QCPAxisRect* rect = canvas->panel(0);
    plot::AnchoredLegend* legend = legendsOf(rect).front();
    QCPAxis* y = rect->axis(QCPAxis::atLeft);
    auto zoom = [&](double from_ms, double to_ms) {
      plot::View v = canvas->view();
      v.x_lower = from_ms;
      v.x_upper = to_ms;
      v.y.at(0) = {-340, 340};
      canvas->setView(v);
      canvas->replot();
    };
    zoom(41, 49);
    QCOMPARE(legend->corner(), plot::AnchoredLegend::bottom_right);
    QVERIFY(legend->outerRect().top() > y->coordToPixel(0));
    QCOMPARE(legend->outerRect().bottom(), rect->bottom());
    zoom(51, 59);
    QCOMPARE(legend->corner(), plot::AnchoredLegend::anchor);
    QVERIFY(legend->outerRect().bottom() < y->coordToPixel(0));
  }

  void emptyWaveformsGiveDressedPanelsWithoutLines() {
    auto canvas = shown(simulated(2, "0"));
    QCOMPARE(canvas->panelCount(), 2);
    QVERIFY(canvas->graphs(0).front()->values().empty());
    QCOMPARE(legendsOf(canvas->panel(0)).size(), 1);
    QCOMPARE(canvas->panel(1)->axis(QCPAxis::atLeft)->label(), QString("Degrees"));
    QVERIFY(!canvas->toPixmap().isNull());  // draws without trouble
  }

  void refusesWaveformsThatDoNotFitTheGrid() {
    sim::SimState state = simulated(1);
    state.amplitude(3) = std::make_shared<const sim::Waveform>(5, 0.0);
    try {
      delete PlotCanvas::create(std::make_shared<const sim::SimState>(state));
      QFAIL("no failure");
    } catch (const std::runtime_error& e) {
      QVERIFY2(QString(e.what()).contains("LOAD VOLTAGE"), e.what());
    }
    state = simulated(4);
    state.s = sim::sine_pwm_inverter;  // the inverter's slots 4 and 5 were never written
    QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                             PlotCanvas::create(std::make_shared<const sim::SimState>(state)));
    state.s = sim::dc_chopper;  // nor its slot 4
    QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                             PlotCanvas::create(std::make_shared<const sim::SimState>(state)));
    state.s = sim::none;
    QCOMPARE(PlotCanvas::create(std::make_shared<const sim::SimState>(state)), nullptr);
  }

  void rectangleZoomMovesEveryPanelAndHistoryWalksBack() {
    auto canvas = shown(simulated(3));
    plot::NavigationToolbar toolbar(canvas.get());
    const plot::View home = canvas->view();
    QVERIFY(!toolbar.backAction()->isEnabled());
    toolbar.zoomAction()->trigger();
    QCOMPARE(canvas->mode(), PlotCanvas::Mode::zoom);

    // Drag a rectangle over the middle of the bottom panel.
    const QRect r = canvas->panel(2)->rect();
    const QPoint from = r.center() - QPoint(r.width() / 6, r.height() / 4);
    const QPoint to = r.center() + QPoint(r.width() / 6, r.height() / 4);
    QTest::mousePress(canvas.get(), Qt::LeftButton, {}, from);
    QMouseEvent move(QEvent::MouseMove, to, canvas->mapToGlobal(to), Qt::NoButton, Qt::LeftButton,
                     {});
    QCoreApplication::sendEvent(canvas.get(), &move);
    QTest::mouseRelease(canvas.get(), Qt::LeftButton, {}, to);

    const plot::View zoomed = canvas->view();
    QVERIFY(zoomed.x_upper - zoomed.x_lower < (home.x_upper - home.x_lower) / 2);
    for (int p = 0; p < 3; ++p) {
      QCOMPARE(timeRange(*canvas, p), timeRange(*canvas, 2));
    }
    QVERIFY(zoomed.y[2] != home.y[2]);  // the zoomed panel's values
    QCOMPARE(zoomed.y[0], home.y[0]);   // the others keep theirs
    QVERIFY(toolbar.backAction()->isEnabled());

    toolbar.backAction()->trigger();
    QCOMPARE(canvas->view(), home);
    QVERIFY(toolbar.forwardAction()->isEnabled());
    toolbar.forwardAction()->trigger();
    QCOMPARE(canvas->view(), zoomed);
    QVERIFY(!toolbar.forwardAction()->isEnabled());
    toolbar.homeAction()->trigger();
    QCOMPARE(canvas->view(), home);
    toolbar.backAction()->trigger();
    QCOMPARE(canvas->view(), zoomed);
  }

  void wheelZoomsTimeAboutThePointerInEveryPanel() {
    auto canvas = shown(simulated(1));
    const plot::View home = canvas->view();
    const QRect r = canvas->panel(1)->rect();
    const QPointF at(r.left() + r.width() * 0.25, r.center().y());
    const double t_at = canvas->panel(1)->axis(QCPAxis::atBottom)->pixelToCoord(at.x());
    for (int step = 0; step < 3; ++step) {
      QWheelEvent wheel(at, canvas->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton,
                        Qt::NoModifier, Qt::NoScrollPhase, false);
      QCoreApplication::sendEvent(canvas.get(), &wheel);
    }
    const plot::View v = canvas->view();
    QVERIFY(v.x_upper - v.x_lower < home.x_upper - home.x_lower);
    QCOMPARE(timeRange(*canvas, 0), timeRange(*canvas, 1));
    QCOMPARE(v.y, home.y);  // values untouched
    // The instant under the pointer stays put.
    QVERIFY(qAbs(canvas->panel(1)->axis(QCPAxis::atBottom)->pixelToCoord(at.x()) - t_at) < 1e-6);
    // One turn of the wheel is one step back.
    QCOMPARE(canvas->history().size(), std::size_t(2));
    canvas->back();
    QCOMPARE(canvas->view(), home);
  }

  void csvHoldsExactlyTheVisibleSamples() {
    const sim::SimState state = simulated(1);
    auto canvas = shown(state);
    plot::View v = canvas->view();
    v.x_lower = 10;  // ms
    v.x_upper = 20;
    canvas->setView(v);
    QTemporaryDir dir;
    const QString path = dir.filePath("w.csv");
    QVERIFY(panels::save_visible_csv(*canvas, path));
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly | QIODevice::Text));
    // What the samples were computed from and which window they are.
    QCOMPARE(QString(f.readLine()).trimmed(),
             QString("# convsim waveforms: Half-wave controlled rectifier: 230 V RMS, 50 Hz, "
                     "firing angle 45\u00b0, 0.06 s"));
    QCOMPARE(QString(f.readLine()).trimmed(), QString("# Window 0.01 \u2013 0.02 s: 1001 samples"));
    QCOMPARE(QString(f.readLine()).trimmed(),
             QString("Time in s,INPUT VOLTAGE in V,LOAD VOLTAGE in V,ANGLE in degrees"));
    std::size_t rows = 0, index = 0;
    const auto& t = *state.time;
    while (index < t.size() && t[index] * 1000 < 10) ++index;
    while (!f.atEnd()) {
      const QStringList cells = QString(f.readLine()).trimmed().split(',');
      QCOMPARE(cells.size(), 4);
      QCOMPARE(cells[0].toDouble(), t[index]);
      QCOMPARE(cells[1].toDouble(), (*state.amplitude(2))[index]);
      QCOMPARE(cells[2].toDouble(), (*state.amplitude(3))[index]);
      QCOMPARE(cells[3].toDouble(), (*state.amplitude(1))[index]);
      ++rows;
      ++index;
    }
    std::size_t expected = 0;
    for (double x : t) expected += x * 1000 >= 10 && x * 1000 <= 20;
    QCOMPARE(rows, expected);
    QVERIFY(rows > 900);
  }

  void savingToAPlaceThatCannotBeWrittenFailsAndKeepsTheFigure() {
    auto canvas = shown(simulated(1));
    QString error;
    QVERIFY(!panels::save_visible_csv(*canvas, "/nonexistent-dir/w.csv", &error));
    QVERIFY(!error.isEmpty());
    QString png_error;
    QVERIFY(!canvas->savePngFile("/nonexistent-dir/f.png", {600, 500}, &png_error));
    QVERIFY(!png_error.isEmpty());
    QCOMPARE(canvas->panelCount(), 2);
    QTemporaryDir dir;
    QVERIFY(canvas->savePngFile(dir.filePath("f.png"), {300, 250}));
    QCOMPARE(QImage(dir.filePath("f.png")).size(), QSize(300, 250));
    QVERIFY(canvas->savePdfFile(dir.filePath("f.pdf")));
    QVERIFY(QFileInfo(dir.filePath("f.pdf")).size() > 0);
  }

  // The PDF read back by another program: the page has the figure's
  // proportions, and the title and a tick label of the time axis sit where
  // the window draws them, as large as there, within a few points (the PDF
  // writer's own resolution once made them 13 times too large).
  void pdfTextSitsWhereTheWindowDrawsIt() {
    auto canvas = shown(simulated(1));
    QTemporaryDir dir;
    const int rows = canvas->plotLayout()->rowCount();
    QVERIFY(canvas->savePdfFile(dir.filePath("f.pdf")));
    convsim_test::keep(dir.filePath("f.pdf"), "figure.pdf");
    const convsim_test::PdfPage page = convsim_test::pdf_page(dir.filePath("f.pdf"));
    const double k = 72.0 / canvas->logicalDpiX();  // points per pixel
    QNEAR(page.size.width(), canvas->width() * k, 1);
    QNEAR(page.size.height(), canvas->height() * k, 1);

    auto find = [&](const QString& text, QPointF near) -> const convsim_test::PdfWord* {
      for (const auto& w : page.words) {
        if (w.text == text && QLineF(w.box.center(), near).length() < 8) return &w;
      }
      return nullptr;
    };
    const QFontMetricsF title_metrics(canvas->title()->font());
    const QString first_word = canvas->title()->text().split(' ').front();
    QVERIFY(!first_word.isEmpty());
    const QRectF title = canvas->title()->outerRect();
    const double title_left =
        title.center().x() - title_metrics.horizontalAdvance(canvas->title()->text()) / 2;
    const QPointF title_word(title_left + title_metrics.horizontalAdvance(first_word) / 2,
                             title.center().y());
    const auto* t = find(first_word, title_word * k);
    QVERIFY2(t, qPrintable("no title word \"" + first_word + "\" near its place"));
    QNEAR(t->box.height(), title_metrics.height() * k, 3);

    QCPAxis* axis = canvas->panel(canvas->panelCount() - 1)->axis(QCPAxis::atBottom);
    const QVector<double> ticks = axis->tickVector();
    const QVector<QString> labels = axis->tickVectorLabels();
    QVERIFY(ticks.size() >= 2);
    const QFontMetricsF tick_metrics(axis->tickLabelFont());
    const double tick_y = axis->axisRect()->bottom() + axis->tickLabelPadding() + axis->offset() +
                          tick_metrics.height() / 2 + axis->tickLengthOut();
    const auto* label = find(labels[1], QPointF(axis->coordToPixel(ticks[1]), tick_y) * k);
    QVERIFY2(label, qPrintable("no tick label \"" + labels[1] + "\" near its tick"));
    QNEAR(label->box.height(), tick_metrics.height() * k, 3);

    // The file says what the figure was computed from, under its title.
    QStringList text;
    for (const auto& w : page.words) text << w.text;
    const QString all = text.join(' ');
    QVERIFY2(all.contains("230 V RMS, 50 Hz,") && all.contains("45\u00b0, 0.06 s"),
             qPrintable(all));
    // And the window is as it was.
    QCOMPARE(canvas->plotLayout()->rowCount(), rows);
  }

  // A PNG at twice the size is laid out at that size with its text as on
  // screen: the title's letters are as tall as on screen (not twice), and
  // each legend stays whole inside the picture, its right edge clear.
  void largerPngKeepsTheScreensText() {
    auto canvas = shown(simulated(1));
    QTemporaryDir dir;
    const QSize size = canvas->size();
    QVERIFY(canvas->savePngFile(dir.filePath("x1.png"), size));
    QVERIFY(canvas->savePngFile(dir.filePath("x2.png"), size * 2));
    const QImage x1 = QImage(dir.filePath("x1.png")).convertToFormat(QImage::Format_RGB32);
    const QImage x2 = QImage(dir.filePath("x2.png")).convertToFormat(QImage::Format_RGB32);
    QCOMPARE(x2.size(), size * 2);
    convsim_test::keep(dir.filePath("x2.png"), "figure-twice.png");
    // The rows holding dark ink in a band across the top: the title's.
    auto inkedRows = [](const QImage& img, int band) {
      int top = band, bottom = -1;
      for (int y = 0; y < band; ++y) {
        for (int x = 0; x < img.width(); ++x) {
          if (qGray(img.pixel(x, y)) < 100) {
            top = std::min(top, y);
            bottom = std::max(bottom, y);
            break;
          }
        }
      }
      return bottom - top + 1;
    };
    const int band = canvas->title()->outerRect().bottom();
    const int h1 = inkedRows(x1, band), h2 = inkedRows(x2, band);
    QVERIFY2(h1 > 5, qPrintable(QString::number(h1)));
    QVERIFY2(std::abs(h2 - h1) <= 2, qPrintable(QString("%1 vs %2").arg(h2).arg(h1)));
    // Nothing drawn in the last columns: no legend runs off the picture.
    for (int y = 0; y < x2.height(); ++y) {
      for (int x = x2.width() - 3; x < x2.width(); ++x) {
        QVERIFY2(qGray(x2.pixel(x, y)) > 200, qPrintable(QString("ink at %1, %2").arg(x).arg(y)));
      }
    }
  }

  // Zoomed out, each pixel column of a gate panel stands for hundreds of
  // samples; wherever the gate switches inside a column, the column must
  // show both levels, so no pulse disappears however narrow.
  void zoomedOutGatesKeepEveryPulse() {
    const sim::SimState state = simulated(3, "0.5");  // 500 000 samples
    auto canvas = shown(state);
    const QImage image = canvas->toPixmap(plot::figure_width, plot::figure_height, 1.0).toImage();
    for (int p : {1, 2}) {
      const WaveformGraphRef g = canvas->graphs(p).front();
      QCPAxis* x = canvas->panel(p)->axis(QCPAxis::atBottom);
      QCPAxis* y = canvas->panel(p)->axis(QCPAxis::atLeft);
      const QColor colour = g->pen().color();
      const int y0 = qRound(y->coordToPixel(0)), y1 = qRound(y->coordToPixel(1));
      auto inked = [&](int px, int py) {
        for (int d = -1; d <= 1; ++d) {
          if (image.pixelColor(px, py + d) == colour) return true;
        }
        return false;
      };
      const QRect area = canvas->panel(p)->rect();
      const QRect legend = legendsOf(canvas->panel(p)).front()->outerRect();
      int switching = 0;
      for (int px = area.left() + 1; px < area.right() - 1; ++px) {
        const std::size_t a = g->lowerIndex(x->pixelToCoord(px));
        const std::size_t b = g->lowerIndex(x->pixelToCoord(px + 1));
        bool on = false, off = false;
        for (std::size_t i = a; i < b; ++i) (g->values()[i] == 1.0 ? on : off) = true;
        if (!(on && off) || (px >= legend.left() - 1 && px <= legend.right() + 1)) continue;
        ++switching;
        QVERIFY2(inked(px, y0) && inked(px, y1),
                 qPrintable(QString("panel %1 column %2").arg(p).arg(px)));
      }
      QVERIFY(switching > 100);
    }
  }

  // Zoomed out, the angle ramp's drop from 360° to 0 is one upright stroke in
  // one pixel column, whichever columns its two samples fall in: no sample
  // lies half-way down, so no row of the stroke may step sideways.
  // The index of a key, found from the grid's step, is the one a search of
  // the samples gives: at every sample's own key, between samples, beyond
  // both ends, on grids from 0 and from elsewhere, and on a grid that is not
  // uniform.
  void indexOfAKeyIsTheSearchedOne_data() {
    QTest::addColumn<QVector<double>>("grid");
    QVector<double> from_zero, shifted, uneven;
    for (int i = 0; i < 5000; ++i) {
      from_zero << i * 1e-5;
      shifted << 0.25 + i * 1e-6;
      uneven << i * 1e-5 + (i % 7 == 0 ? 3e-6 : 0) + (i > 2500 ? 0.01 : 0);
    }
    QTest::newRow("from zero") << from_zero;
    QTest::newRow("shifted") << shifted;
    QTest::newRow("uneven") << uneven;
  }
  void indexOfAKeyIsTheSearchedOne() {
    QFETCH(QVector<double>, grid);
    auto time = std::make_shared<sim::Waveform>(grid.begin(), grid.end());
    auto values = std::make_shared<sim::Waveform>(grid.size(), 1.0);
    QCustomPlot host;
    auto* g = new plot::WaveformGraph(host.xAxis, host.yAxis, time, values, 1000);
    auto searched = [&](double key, bool upper) {
      const auto& t = *time;
      return static_cast<std::size_t>(
          std::partition_point(t.begin(), t.end(),
                               [&](double x) { return upper ? x * 1000 <= key : x * 1000 < key; }) -
          t.begin());
    };
    std::vector<double> keys = {-1, grid.front() * 1000 - 1e-9, grid.back() * 1000 + 1, 1e9};
    for (std::size_t i = 0; i < time->size(); i += 37) {
      const double k = (*time)[i] * 1000;
      keys.insert(keys.end(), {k, std::nextafter(k, -1e9), std::nextafter(k, 1e9), k + 3e-3});
    }
    for (double key : keys) {
      QCOMPARE(g->lowerIndex(key), searched(key, false));
      QCOMPARE(g->upperIndex(key), searched(key, true));
    }
  }

  void rampResetsAreUprightStrokes_data() {
    QTest::addColumn<QString>("simtime");
    for (const char* t : {"0.06", "0.05", "0.07", "0.1"}) QTest::newRow(t) << QString(t);
  }

  void rampResetsAreUprightStrokes() {
    QFETCH(QString, simtime);
    auto canvas = shown(simulated(1, qPrintable(simtime)));
    const QImage image = canvas->toPixmap(plot::figure_width, plot::figure_height, 1.0).toImage();
    const WaveformGraphRef g = canvas->graphs(1).front();
    QCPAxis* x = canvas->panel(1)->axis(QCPAxis::atBottom);
    QCPAxis* y = canvas->panel(1)->axis(QCPAxis::atLeft);
    const QColor colour = g->pen().color();
    const auto& v = g->values();
    int resets = 0;
    for (std::size_t i = 1; i < v.size(); ++i) {
      if (!(v[i] < v[i - 1] - 300)) continue;
      ++resets;
      const int centre = qRound(x->coordToPixel(g->time()[i] * g->keyScale()));
      auto columns = [&](double value) {
        QList<int> inked;
        const int py = qRound(y->coordToPixel(value));
        for (int px = centre - 4; px <= centre + 4; ++px) {
          if (image.pixelColor(px, py) == colour) inked << px;
        }
        return inked;
      };
      const QList<int> middle = columns(180);
      QCOMPARE(middle.size(), 1);
      for (double value : {60.0, 120.0, 240.0, 300.0}) {
        QVERIFY2(columns(value) == middle,
                 qPrintable(QString("reset at sample %1, %2 degrees").arg(i).arg(value)));
      }
    }
    QVERIFY(resets >= 2);
  }

  void readoutNamesTimeAndValueInThePanelsUnits() {
    auto canvas = shown(simulated(1));
    plot::NavigationToolbar toolbar(canvas.get());
    const QRect r = canvas->panel(1)->rect();
    QTest::mouseMove(canvas.get(), r.center());
    const QString text = toolbar.readout()->text();
    QVERIFY2(text.startsWith("t = ") && text.contains(" ms") && text.endsWith(QChar(0x00b0)),
             qPrintable(text));
    QVERIFY(canvas->readout(QPointF(1, 1)).isEmpty());
  }

  // Under a comma locale the ticks still use the point that every other
  // number of the figure (legend, mean, readout) uses.
  void ticksUseOneDecimalSeparator() {
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    auto canvas = shown(simulated(3));
    QLocale::setDefault(before);
    bool fraction = false;
    for (int p = 0; p < canvas->panelCount(); ++p) {
      for (const QString& label : canvas->panel(p)->axis(QCPAxis::atLeft)->tickVectorLabels()) {
        QVERIFY2(!label.contains(','), qPrintable(label));
        fraction = fraction || label.contains('.');
      }
    }
    QVERIFY(fraction);  // 0.5 and the like were there to be written
  }
};

QTEST_MAIN(TestPlotCanvas)
#include "test_plot_canvas.moc"
