#include <QAction>
#include <QLabel>
#include <QTableWidget>
#include <QtTest>
#include <cmath>
#include <memory>
#include <numbers>

#include "plot/measurements.h"
#include "plot/navigation_toolbar.h"
#include "plot/plot_canvas.h"

using plot::Measurements;
using plot::PlotCanvas;

namespace {

sim::SimState simulated(int type, const char* alpha = "45") {
  sim::SimState state;
  sim::FormTexts form;
  form.alpha = alpha;
  if (sim::simulate(state, type, form).kind != sim::Outcome::completed) qFatal("simulate failed");
  return state;
}

struct Figure {
  std::unique_ptr<PlotCanvas> canvas;
  std::unique_ptr<plot::NavigationToolbar> toolbar;
  Measurements& m() const { return *canvas->measurements(); }
};

Figure shown(const sim::SimState& state) {
  Figure f{std::unique_ptr<PlotCanvas>(PlotCanvas::create(state)), nullptr};
  f.canvas->resize(plot::figure_width, plot::figure_height);
  f.canvas->show();
  f.canvas->replot();
  f.toolbar = std::make_unique<plot::NavigationToolbar>(f.canvas.get());
  return f;
}

const plot::SeriesStats& statsOf(const Measurements& m, const QString& name) {
  for (const auto& row : m.report().rows) {
    if (row.name == name) return row.stats;
  }
  qFatal("no series %s", qPrintable(name));
}

}  // namespace

class TestMeasurements : public QObject {
  Q_OBJECT

 private slots:
  void offUntilTurnedOn() {
    Figure f = shown(simulated(1));
    const QRect r = f.canvas->panel(0)->rect();
    QTest::mouseClick(f.canvas.get(), Qt::LeftButton, {}, r.center());
    QVERIFY(!f.m().cursor(Measurements::a));
    QVERIFY(f.toolbar->measureTable()->isHidden());
    QVERIFY(!f.toolbar->wholePeriodsAction()->isEnabled());
    for (auto* item : f.canvas->layer("cursors")->children()) QVERIFY(!item->visible());

    f.toolbar->measureAction()->trigger();
    QVERIFY(f.m().enabled());
    QVERIFY(!f.toolbar->measureTable()->isHidden());
    QCOMPARE(f.toolbar->measureTable()->rowCount(), 3);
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
    Figure f = shown(simulated(type, std::to_string(alpha).c_str()));
    // A view that is not a whole number of periods: 3 to 58 ms.
    plot::View v = f.canvas->view();
    v.x_lower = 3;
    v.x_upper = 58;
    f.canvas->setView(v);
    f.toolbar->measureAction()->trigger();
    f.toolbar->wholePeriodsAction()->trigger();
    QCOMPARE(f.m().report().window.periods, 2L);
    QCOMPARE(f.m().report().window.from, 0.003);
    QVERIFY(qAbs(f.m().report().window.to - 0.043) < 1e-12);

    const double pi = std::numbers::pi, vrms = 230, vm = vrms * std::sqrt(2.0);
    const double a = alpha * pi / 180;
    const auto& load = statsOf(f.m(), "LOAD VOLTAGE");
    QCOMPARE(load.count, std::size_t(4000));  // two 20 ms periods of 10 us samples
    const double tol = vm / 1000;             // one sample at a window edge
    if (type == 1) QVERIFY(qAbs(load.mean - vm / (2 * pi) * (1 + std::cos(a))) < tol);
    if (type == 2) QVERIFY(qAbs(load.mean - vm / pi * (1 + std::cos(a))) < tol);
    if (type == 4) {
      QVERIFY(qAbs(load.mean) < tol);
      QVERIFY(qAbs(load.rms - vrms * std::sqrt(1 - a / pi + std::sin(2 * a) / (2 * pi))) < tol);
    }
    QVERIFY(qAbs(statsOf(f.m(), "INPUT VOLTAGE").rms - vrms) < tol);
  }

  void cursorsReadTheStoredSamples() {
    const sim::SimState state = simulated(3);
    Figure f = shown(state);
    f.toolbar->measureAction()->trigger();
    QCPAxisRect* panel = f.canvas->panel(1);
    const QPoint at(panel->left() + panel->width() / 3, panel->center().y());
    QTest::mouseClick(f.canvas.get(), Qt::LeftButton, {}, at);
    const double key = panel->axis(QCPAxis::atBottom)->pixelToCoord(at.x());
    const auto ia = f.m().cursor(Measurements::a);
    QVERIFY(ia);
    const auto& t = *state.time;
    // The nearest sample instant to the click.
    QVERIFY(std::fabs(t[*ia] * 1000 - key) <= 0.0005 + 1e-9);
    const sim::Series stored[] = {state.amplitude1, state.amplitude2, state.amplitude3,
                                  state.amplitude4, state.amplitude5};
    const auto& rows = f.m().report().rows;
    for (int s = 0; s < 5; ++s) QCOMPARE(*rows[s].at_a, (*stored[s])[*ia]);

    // Arrow keys step one sample; Shift+click places B; Δt is exact.
    QTest::keyClick(f.canvas.get(), Qt::Key_Right);
    QCOMPARE(*f.m().cursor(Measurements::a), *ia + 1);
    const QPoint later(panel->left() + panel->width() * 2 / 3, panel->center().y());
    QTest::mouseClick(f.canvas.get(), Qt::LeftButton, Qt::ShiftModifier, later);
    const auto ib = f.m().cursor(Measurements::b);
    QVERIFY(ib && *ib > *ia);
    QCOMPARE(*f.m().report().t_b - *f.m().report().t_a, t[*ib] - t[*ia + 1]);
    QVERIFY(f.toolbar->measureSummary()->text().contains("1/\u0394t"));
    QCOMPARE(*rows[3].at_b - *rows[3].at_a,
             (*state.amplitude4)[*ib] - (*state.amplitude4)[*ia + 1]);
  }

  void statisticsFollowTheView() {
    const sim::SimState state = simulated(1);
    Figure f = shown(state);
    f.toolbar->measureAction()->trigger();
    QCOMPARE(statsOf(f.m(), "ANGLE").count, state.time->size());
    plot::View v = f.canvas->view();
    v.x_lower = 10;
    v.x_upper = 20;
    f.canvas->setView(v);
    QCOMPARE(statsOf(f.m(), "ANGLE").count, std::size_t(1001));  // 10.00 .. 20.00 ms
    f.canvas->home();
    QCOMPARE(statsOf(f.m(), "ANGLE").count, state.time->size());
  }
};

QTEST_MAIN(TestMeasurements)
#include "test_measurements.moc"
