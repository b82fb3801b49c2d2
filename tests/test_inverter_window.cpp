// The three-phase inverter in the window: its modulation choice in the form
// and in Explore, its four panels, its steady state per phase, and the
// Spectrum panel's note on the carrier ratio.
#include <QComboBox>
#include <QLabel>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QtTest>
#include <cmath>
#include <tuple>

#include "app/main_window.h"
#include "panels/caption_label.h"
#include "panels/figure_view.h"
#include "panels/live_controls.h"
#include "panels/measurement_panel.h"
#include "panels/steady_state_panel.h"
#include "plot/cursor_tool.h"
#include "plot/navigation_toolbar.h"
#include "qt_helpers.h"

using convsim_test::choose;
using convsim_test::enter;

namespace {

void pick(QComboBox* box, const char* key) { box->setCurrentIndex(box->findData(QString(key))); }

}  // namespace

class TestInverterWindow : public QObject {
  Q_OBJECT

 private slots:
  void modulationIsOfferedOnlyWhereItIsRead_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("shown");
    for (int type = 1; type <= 6; ++type) QTest::addRow("type %d", type) << type << false;
    QTest::newRow("three-phase inverter") << 7 << true;
  }
  void modulationIsOfferedOnlyWhereItIsRead() {
    QFETCH(int, type);
    QFETCH(bool, shown);
    app::MainWindow w;
    w.show();
    choose(w, type);
    auto* box = w.findChild<QComboBox*>("modulation");
    QVERIFY(box);
    QCOMPARE(box->isVisible(), shown);
    QCOMPARE(box->count(), 4);
    // Each choice shows whole in the box ("Third harmonic" was cut).
    QStyleOptionComboBox option;
    option.initFrom(box);
    const QRect field = box->style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                     QStyle::SC_ComboBoxEditField, box);
    for (int i = 0; i < box->count(); ++i) {
      QVERIFY2(box->fontMetrics().horizontalAdvance(box->itemText(i)) <= field.width(),
               qPrintable(box->itemText(i)));
    }
    // The load it drives: R and L per phase, no back-EMF.
    if (type == 7) {
      QVERIFY(w.findChild<QLineEdit*>("rload")->isEnabled());
      QVERIFY(w.findChild<QLineEdit*>("lload")->isEnabled());
      QVERIFY(!w.findChild<QLineEdit*>("eload")->isEnabled());
      QVERIFY(w.findChild<QLineEdit*>("peamp")->toolTip().contains("DC link"));
    }
  }

  // Six-step from its steady state with 10 Ω and 20 mH: four panels, the
  // currents last, and the phase voltage's RMS (√2 / 3) V_dc.
  void sixStepWithALoad() {
    convsim_test::MessageBoxCloser closer;
    app::MainWindow w;
    w.show();
    choose(w, 7);
    enter(w, "lload", "20");
    pick(w.findChild<QComboBox*>("modulation"), "six-step");
    QVERIFY(convsim_test::simulate_and_plot(w));
    QCOMPARE(w.simstate().settings.modulation, sim::Modulation::six_step);
    plot::PlotCanvas* canvas = w.canvas();
    QCOMPARE(canvas->panelCount(), 4);
    QCOMPARE(canvas->graphs(3).front()->name(), QString("PHASE CURRENT A"));
    QVERIFY(w.caption()->text().contains("six-step"));
    // Six-step has no carrier: none is drawn or listed in the legend, though
    // the run keeps its (empty) line.
    auto listed = [&] {
      auto* legend = qobject_cast<QCPLegend*>(canvas->panel(0)->insetLayout()->elementAt(0));
      QStringList names;
      for (plot::WaveformGraph* g : canvas->graphs(0)) {
        if (g->visible() && legend && legend->hasItemWithPlottable(g)) names << g->name();
      }
      return names;
    };
    QCOMPARE(listed(), QStringList({"REFERENCE A", "REFERENCE B", "REFERENCE C", "ZERO SEQUENCE"}));
    // Six-step reads neither the modulation index nor the carrier.
    QVERIFY(!w.findChild<QLineEdit*>("m")->isEnabled());
    QVERIFY(!w.findChild<QLineEdit*>("sf")->isEnabled());
    QCOMPARE(w.findChild<QLineEdit*>("m")->toolTip(),
             QString("Not read with six-step modulation."));
    auto* table = w.figureView()->steadyStatePanel();
    const double v_an = std::sqrt(2.0) / 3 * 230;  // 108.42 V
    QCOMPARE(table->value("Phase voltage v_an, RMS"), QString::number(v_an, 'f', 2) + " V");
    QVERIFY(!table->value("Load power factor").isEmpty());
    // A changed choice leaves the figure stale, and says so.
    pick(w.findChild<QComboBox*>("modulation"), "sine");
    QVERIFY2(w.caption()->text().contains("\u201cModulation\u201d"),
             qPrintable(w.caption()->text()));
    QVERIFY(w.findChild<QLineEdit*>("m")->isEnabled());
    // A sine run puts the carrier back, in the same figure.
    QVERIFY(convsim_test::simulate_and_plot(w));
    QCOMPARE(listed().front(), QString("CARRIER"));
    QCOMPARE(listed().size(), 5);
  }

  // Explore's choice is the form's: switching it runs a live frame at once.
  void exploreSwitchesTheModulation() {
    convsim_test::MessageBoxCloser closer;
    app::MainWindow w;
    w.show();
    choose(w, 7);
    QVERIFY(convsim_test::simulate_and_plot(w));
    w.exploreAction()->trigger();
    auto* live = w.findChild<QComboBox*>("modulation_live");
    QVERIFY(live && live->isVisible());
    QVERIFY(!w.findChild<QWidget*>("alpha_live")->isVisible());
    pick(live, "min-max");
    QCOMPARE(w.findChild<QComboBox*>("modulation")->currentData().toString(), QString("min-max"));
    QVERIFY(QTest::qWaitFor([&] { return !w.livePending() && !w.busy(); }, 60000));
    QCOMPARE(w.simstate().settings.modulation, sim::Modulation::min_max);
    // The form's choice moves Explore's, without a run of its own.
    pick(w.findChild<QComboBox*>("modulation"), "third-harmonic");
    QCOMPARE(live->currentData().toString(), QString("third-harmonic"));
    QVERIFY(!w.livePending());
    // Six-step reads neither the index nor the carrier: their sliders go,
    // and come back with a modulation that reads them.
    auto shown = [&](const char* entry) {
      return w.liveControls()->slider(entry)->isVisibleTo(w.liveControls());
    };
    QVERIFY(shown("m") && shown("sf"));
    pick(w.findChild<QComboBox*>("modulation"), "six-step");
    QVERIFY(!shown("m") && !shown("sf") && shown("rload"));
    pick(w.findChild<QComboBox*>("modulation"), "sine");
    QVERIFY(shown("m") && shown("sf"));
  }

  // f_c / f = 20 is not an odd multiple of 3: the Spectrum panel says what
  // that does; at 21 it says nothing of it.
  // Measure lists the line voltages the figure does not draw, worked out
  // from the poles: v_bc = v_bN − v_cN at the cursors, and its mean that of
  // the difference.
  void measureListsTheDerivedLineVoltages() {
    app::MainWindow w;
    w.show();
    choose(w, 7);
    QVERIFY(convsim_test::simulate_and_plot(w));
    w.toolbar()->measureAction()->trigger();
    w.measurementPanel()->cursors()->placeAt(plot::CursorTool::a, 12.345);
    const auto& rows = w.measurementPanel()->report().rows;
    auto row = [&](const QString& name) -> const panels::MeasurementPanel::Row* {
      for (const auto& r : rows) {
        if (r.name == name) return &r;
      }
      return nullptr;
    };
    for (const auto& [name, from, to] :
         {std::tuple{"LINE VOLTAGE BC", "POLE VOLTAGE B", "POLE VOLTAGE C"},
          std::tuple{"LINE VOLTAGE CA", "POLE VOLTAGE C", "POLE VOLTAGE A"}}) {
      const auto *line = row(name), *plus = row(from), *minus = row(to);
      QVERIFY2(line && plus && minus, name);
      QCOMPARE(line->unit, QString("V"));
      QVERIFY(line->at_a && plus->at_a && minus->at_a);
      QCOMPARE(*line->at_a, *plus->at_a - *minus->at_a);
      QVERIFY(line->stats.count > 0);
      QVERIFY(std::fabs(line->stats.mean - (plus->stats.mean - minus->stats.mean)) < 1e-9 * 230);
      QVERIFY(line->stats.max <= 230 && line->stats.min >= -230);
    }
  }

  void spectrumNotesTheCarrierRatio_data() {
    QTest::addColumn<QString>("sf");
    QTest::addColumn<bool>("noted");
    QTest::newRow("ratio 20") << "1000" << true;
    QTest::newRow("ratio 21") << "1050" << false;
  }
  void spectrumNotesTheCarrierRatio() {
    QFETCH(QString, sf);
    QFETCH(bool, noted);
    convsim_test::MessageBoxCloser closer;
    app::MainWindow w;
    w.show();
    choose(w, 7);
    enter(w, "sf", sf);
    QVERIFY(convsim_test::simulate_and_plot(w));
    w.toolbar()->spectrumAction()->trigger();
    auto* message = w.findChild<panels::CaptionLabel*>("spectrum_message");
    QVERIFY(QTest::qWaitFor([&] { return !w.busy(); }, 60000));
    QTest::qWait(50);
    QCOMPARE(message->text().contains("not an odd multiple of 3"), noted);
    auto* series = w.findChild<QComboBox*>("spectrum_series");
    QCOMPARE(series->currentText(), QString("LINE VOLTAGE AB"));
  }
};

QTEST_MAIN(TestInverterWindow)
#include "test_inverter_window.moc"
