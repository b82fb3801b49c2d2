/*
 * Drives the measurement panel through a shown plot window as a user would: toolbar actions,
 * clicks and arrow keys go in, and the panel's report, table and cursors are compared with the
 * stored samples or with closed-form averages. Each test builds its own window with shown() over a
 * simulated run. Views and cursor positions are in milliseconds, stored time and the report's
 * window in seconds, hence the factors of 1000. Tests that read the report turn Measure on first.
 */
#include <QAction>
#include <QLabel>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>
#include <cmath>

#include "plot/cursor_tool.h"
#include "qt_helpers.h"

using convsim_test::shown;
using convsim_test::simulated;
using panels::MeasurementPanel;
using plot::CursorTool;

namespace {

// Sets the firing angle, in whole degrees; the other entries keep the defaults of FormTexts.
sim::SimState simulatedAt(int type, int alpha) {
  sim::FormTexts form;
  form.alpha = std::to_string(alpha);
  return simulated(type, form);
}

// The reference points into the panel's own report, so read it before the view or the cursors
// change. An unknown name ends the whole run through qFatal.
const analysis::SeriesStats& statsOf(const MeasurementPanel& m, const QString& name) {
  for (const auto& row : m.report().rows) {
    if (row.name == name) return row.stats;
  }
  qFatal("no series %s", qPrintable(name));
}

}  // namespace

// Qt Test runs the private slots in order; one ending in _data fills the table for its namesake,
// which then runs once per row.
class TestMeasurements : public QObject {
  Q_OBJECT

 private slots:
  void offUntilTurnedOn() {
    auto f = shown(simulated(1));
    const QRect r = f.canvas->panel(0)->rect();
    // Clicked before Measure is on, so it must place nothing.
    QTest::mouseClick(f.canvas.get(), Qt::LeftButton, {}, r.center());
    QVERIFY(!f.panel->cursors()->cursor(CursorTool::a));
    QVERIFY(f.panel->isHidden());
    QVERIFY(!f.toolbar->wholePeriodsAction()->isEnabled());
    for (auto* item : f.canvas->layer("cursors")->children()) QVERIFY(!item->visible());

    f.toolbar->measureAction()->trigger();
    QVERIFY(f.panel->active());
    QVERIFY(!f.panel->isHidden());
    QVERIFY(f.toolbar->wholePeriodsAction()->isEnabled());
    // One row per series: the half-wave run draws input voltage, load voltage and angle.
    QCOMPARE(f.panel->table()->rowCount(), 3);
    f.toolbar->measureAction()->trigger();
    QVERIFY(f.panel->isHidden());
  }

  // Over whole periods the load voltage of a resistive load has the
  // textbook mean (rectifiers) or RMS (regulator).
  void wholePeriodAveragesMatchTheClosedForms_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("alpha");
    for (int type : {1, 2, 4}) {
      for (int alpha : {0, 45, 90, 150}) {
        QTest::addRow("type%d-alpha%d", type, alpha) << type << alpha;
      }
    }
  }

  void wholePeriodAveragesMatchTheClosedForms() {
    QFETCH(int, type);
    QFETCH(int, alpha);
    auto f = shown(simulatedAt(type, alpha));
    // A view that is not a whole number of periods: 3 to 58 ms.
    plot::View v = f.canvas->view();
    // The 55 ms view holds two whole 20 ms periods, so the window must run from 3 to 43 ms and
    // leave out the last 15 ms.
    v.x_lower = 3;
    v.x_upper = 58;
    f.canvas->setView(v);
    // Measure comes first: the whole-periods action is disabled until it is on.
    f.toolbar->measureAction()->trigger();
    f.toolbar->wholePeriodsAction()->trigger();
    const auto& report = f.panel->report();
    QCOMPARE(report.window.periods, 2L);
    QCOMPARE(report.window.from, 0.003);
    QNEAR(report.window.to, 0.043, 1e-12);

    const double vrms = 230, vm = vrms * std::sqrt(2.0), a = convsim_test::radians(alpha);
    const auto& load = statsOf(*f.panel, "LOAD VOLTAGE");
    // Counting the samples at both edges would give 4001 and weigh one instant of the cycle twice.
    QCOMPARE(load.count, std::size_t(4000));  // two 20 ms periods of 10 us samples
    const double tol = vm / 1000;             // one sample at a window edge
    if (type == 1) QNEAR(load.mean, convsim_test::half_wave_mean(vm, a), tol);
    if (type == 2) QNEAR(load.mean, convsim_test::full_wave_mean(vm, a), tol);
    if (type == 4) {
      // Both half-cycles pass alike and cancel in the mean, so the RMS is what tells the angles
      // apart.
      QNEAR(load.mean, 0, tol);
      QNEAR(load.rms, convsim_test::regulator_rms(vm, a), tol);
    }
    // The supply does not depend on the firing angle: 230 V in every row.
    QNEAR(statsOf(*f.panel, "INPUT VOLTAGE").rms, vrms, tol);
  }

  void cursorsReadTheStoredSamples() {
    const sim::SimState state = simulated(3);
    auto f = shown(state);
    f.toolbar->measureAction()->trigger();
    const CursorTool& cursors = *f.panel->cursors();
    QCPAxisRect* panel = f.canvas->panel(1);
    const QPoint at(panel->left() + panel->width() / 3, panel->center().y());
    QTest::mouseClick(f.canvas.get(), Qt::LeftButton, {}, at);
    const double key = panel->axis(QCPAxis::atBottom)->pixelToCoord(at.x());
    const auto ia = cursors.cursor(CursorTool::a);
    QVERIFY(ia);
    // This run's samples lie 1 us apart, so the nearest one is at most half a step, 0.0005 ms,
    // from the click.
    const auto& t = *state.time;
    // The nearest sample instant to the click.
    QVERIFY(std::fabs(t[*ia] * 1000 - key) <= 0.0005 + 1e-9);
    const auto& rows = f.panel->report().rows;
    // Slots count from 1 and rows from 0. Rows follow the drawing order, which is the slot order
    // for this type but not for the half-wave figure, where slot 1, the angle, comes last.
    for (int k = 1; k <= state.slotCount(); ++k) {
      QCOMPARE(*rows[k - 1].at_a, (*state.amplitude(k))[*ia]);
    }

    // Arrow keys step one sample; Shift+click places B; Δt is exact.
    QTest::keyClick(f.canvas.get(), Qt::Key_Right);
    // ia is a copy taken before the key press, so from here on A stands at *ia + 1.
    QCOMPARE(*cursors.cursor(CursorTool::a), *ia + 1);
    const QPoint later(panel->left() + panel->width() * 2 / 3, panel->center().y());
    QTest::mouseClick(f.canvas.get(), Qt::LeftButton, Qt::ShiftModifier, later);
    const auto ib = cursors.cursor(CursorTool::b);
    QVERIFY(ib && *ib > *ia);
    QCOMPARE(*f.panel->report().t_b - *f.panel->report().t_a, t[*ib] - t[*ia + 1]);
    QVERIFY(f.panel->summary()->text().contains("1/\u0394t"));
    // rows was bound before B was placed; reading B through it relies on the panel updating its
    // report in place.
    QCOMPARE(*rows[3].at_b - *rows[3].at_a,
             (*state.amplitude(4))[*ib] - (*state.amplitude(4))[*ia + 1]);
  }

  // Another PLOT (of this type or another, as every live frame is) keeps
  // the cursors at their instants and reads them anew from the new series;
  // a cursor whose instant the new span does not hold goes with its values.
  void cursorReadingsSurviveAnotherPlot_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("next_type");
    QTest::addColumn<QString>("next_simtime");
    QTest::addRow("same-type") << 1 << 1 << "0.06";
    QTest::addRow("regulator-after-half-wave") << 1 << 4 << "0.06";
    // The step shrinks from 10 us to 1 us, so A at 12.5 ms moves from index 1250 to 12500: a
    // cursor kept by index would land at 1.25 ms.
    QTest::addRow("inverter-after-half-wave") << 1 << 3 << "0.06";
    // The new run ends at 30 ms, between A at 12.5 ms and B at 45.25 ms, so only B goes.
    QTest::addRow("shorter-span-drops-B") << 2 << 2 << "0.03";
  }

  void cursorReadingsSurviveAnotherPlot() {
    QFETCH(int, type);
    QFETCH(int, next_type);
    QFETCH(QString, next_simtime);
    auto f = shown(simulated(type));
    f.toolbar->measureAction()->trigger();
    CursorTool& cursors = *f.panel->cursors();
    // Both instants fall on a sample of the 10 us and the 1 us grid, so A can be checked to a
    // nanosecond below.
    cursors.placeAt(CursorTool::a, 12.5);  // ms
    cursors.placeAt(CursorTool::b, 45.25);
    sim::FormTexts form;
    // Differs from the default 45, so a load voltage left over from the first run would not match.
    form.alpha = "60";
    form.simtime = next_simtime.toStdString();
    const sim::SimState next = simulated(next_type, form);
    f.canvas->setSimulation(std::make_shared<const sim::SimState>(next), true);
    const auto& t = *next.time;
    const auto ia = cursors.cursor(CursorTool::a);
    QVERIFY(ia);
    QNEAR(t[*ia], 0.0125, 1e-9);
    const auto ib = cursors.cursor(CursorTool::b);
    QCOMPARE(ib.has_value(), t.back() >= 0.04525);
    const auto& rows = f.panel->report().rows;
    QVERIFY(!rows.empty());
    // Counts on across the panels, since the report lists the series panel by panel in drawing
    // order.
    std::size_t row = 0;
    for (int p = 0; p < f.canvas->panelCount(); ++p) {
      for (const auto* g : f.canvas->graphs(p)) {
        QVERIFY2(rows[row].at_a, qPrintable(g->name()));
        QCOMPARE(*rows[row].at_a, g->values()[*ia]);
        QCOMPARE(rows[row].at_b.has_value(), ib.has_value());
        const QString shown_a = f.panel->table()->item(int(row), 1)->text();
        QVERIFY2(!shown_a.isEmpty(), qPrintable(g->name()));
        // Column 1 shows A and column 3 shows B; a dropped B must leave an empty cell, not its old
        // reading.
        QCOMPARE(f.panel->table()->item(int(row), 3)->text().isEmpty(), !ib.has_value());
        ++row;
      }
    }
  }

  // A saved figure shows the cursors only when asked to.
  void savedFiguresDrawTheCursorsOnlyWhenAsked() {
    auto f = shown(simulated(1));
    f.toolbar->measureAction()->trigger();
    f.panel->cursors()->placeAt(CursorTool::a, 30);  // ms: mid-figure
    QVERIFY(f.toolbar->cursorsPlaced());
    QCPAxisRect* panel = f.canvas->panel(1);
    const int x = int(std::lround(panel->axis(QCPAxis::atBottom)->coordToPixel(30)));
    // At 30 ms, one and a half periods in, the ramp stands near 180 of 360 degrees, half-way up,
    // well below this point.
    const int y = panel->top() + panel->height() / 5;  // above the ramp
    QTemporaryDir dir;
    // Looks one pixel to either side as well, so rounding of the cursor's position does not
    // matter.
    auto red_at = [&](const QString& name) {
      const QImage img = QImage(dir.filePath(name)).convertToFormat(QImage::Format_RGB32);
      int red = 0;
      for (int dx = -1; dx <= 1; ++dx) {
        const QColor c = img.pixelColor(x + dx, y);
        red += c.red() > 150 && c.green() < 100 && c.blue() < 100;
      }
      return red > 0;
    };
    QVERIFY(f.saves->saveFigureTo(dir.filePath("plain.png")));
    // Saved at the canvas's size, so the pixel worked out from the window is the same one in the
    // picture.
    QVERIFY(f.saves->saveFigureTo(dir.filePath("cursors.png"), f.canvas->size(), true));
    QVERIFY(!red_at("plain.png"));
    QVERIFY(red_at("cursors.png"));
    QVERIFY(f.canvas->layer("cursors")->visible());  // still drawn in the window
  }

  // Measure's clicks, Pan and Zoom exclude each other: the one turned on
  // turns the others off, so a click does what the last choice said.
  void measurePanAndZoomExcludeEachOther() {
    auto f = shown(simulated(1));
    f.toolbar->measureAction()->trigger();
    f.toolbar->zoomAction()->trigger();
    QVERIFY(!f.toolbar->measureAction()->isChecked());
    QVERIFY(f.panel->isHidden());
    QCOMPARE(f.canvas->mode(), plot::PlotCanvas::Mode::zoom);
    f.toolbar->panAction()->trigger();
    QVERIFY(!f.toolbar->zoomAction()->isChecked());
    f.toolbar->measureAction()->trigger();
    QVERIFY(!f.toolbar->panAction()->isChecked());
    // With mode none the canvas neither pans nor zooms, and the click below reaches the cursors.
    QCOMPARE(f.canvas->mode(), plot::PlotCanvas::Mode::none);
    QTest::mouseClick(f.canvas.get(), Qt::LeftButton, {}, f.canvas->panel(0)->rect().center());
    QVERIFY(f.panel->cursors()->cursor(CursorTool::a));
  }

  void statisticsFollowTheView() {
    const sim::SimState state = simulated(1);
    auto f = shown(state);
    f.toolbar->measureAction()->trigger();
    QCOMPARE(statsOf(*f.panel, "ANGLE").count, state.time->size());
    plot::View v = f.canvas->view();
    v.x_lower = 10;
    v.x_upper = 20;
    f.canvas->setView(v);
    // Both ends of the view count here: 1000 steps of 10 us make 1001 samples, unlike the
    // whole-period window.
    QCOMPARE(statsOf(*f.panel, "ANGLE").count, std::size_t(1001));  // 10.00 .. 20.00 ms
    f.canvas->home();
    QCOMPARE(statsOf(*f.panel, "ANGLE").count, state.time->size());
  }
};

// The Q_OBJECT class is defined in this source file, so its moc output has to be included after
// it.
QTEST_MAIN(TestMeasurements)
#include "test_measurements.moc"
