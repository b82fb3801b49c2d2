// The load in the window: its frame, the current's panel with its marks, the
// steady-state table and caption, and the tools that offer the current.
#include <QCheckBox>
#include <QLabel>
#include <QTabWidget>
#include <QtTest>

#include "app/main_window.h"
#include "panels/caption_label.h"
#include "panels/figure_view.h"
#include "panels/spectrum_panel.h"
#include "panels/steady_state_panel.h"
#include "qt_helpers.h"

using convsim_test::choose;
using convsim_test::enter;

namespace {

// The graph of that name in the canvas, or null.
QCPGraph* graph_named(plot::PlotCanvas* canvas, const QString& name) {
  for (int i = 0; i < canvas->graphCount(); ++i) {
    if (canvas->graph(i)->name() == name) return canvas->graph(i);
  }
  return nullptr;
}

}  // namespace

class TestLoadWindow : public QObject {
  Q_OBJECT

 private slots:
  void frameShowsWhatTheTypeReads_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("r");
    QTest::addColumn<bool>("l");
    QTest::addColumn<bool>("e");
    QTest::newRow("half-wave") << 1 << true << true << true;
    QTest::newRow("bridge") << 2 << true << true << true;
    QTest::newRow("inverter") << 3 << false << false << false;
    QTest::newRow("regulator") << 4 << true << true << false;
    QTest::newRow("chopper") << 5 << true << true << true;
  }
  void frameShowsWhatTheTypeReads() {
    QFETCH(int, type);
    QFETCH(bool, r);
    QFETCH(bool, l);
    QFETCH(bool, e);
    app::MainWindow w;
    choose(w, type);
    QCOMPARE(w.findChild<QLineEdit*>("rload")->isEnabled(), r);
    QCOMPARE(w.findChild<QLineEdit*>("lload")->isEnabled(), l);
    QCOMPARE(w.findChild<QLineEdit*>("eload")->isEnabled(), e);
    QCOMPARE(w.findChild<QCheckBox*>("steady")->isEnabled(), r);
    // A greyed-out entry says why.
    if (!e) QVERIFY(w.findChild<QLineEdit*>("eload")->toolTip().startsWith("Not read"));
    QCOMPARE(QString::fromStdString(w.formTexts().rload), QString("10"));
  }

  // A ripple-free current, typed in, leaves R, L and E unread and the
  // supply's inductance read (the fully controlled bridge), each saying
  // why; cleared, the load is R, L and E again. Converters that take no
  // ripple-free load do not show its row.
  void rippleFreeCurrentGreysTheLoad() {
    app::MainWindow w;
    w.show();
    choose(w, 2);
    auto* idc = w.findChild<QLineEdit*>("idc");
    auto* ls = w.findChild<QLineEdit*>("lsource");
    QVERIFY(idc->isVisible());
    QVERIFY(!ls->isEnabled());
    enter(w, "idc", "10");
    for (const char* name : {"rload", "lload", "eload"}) {
      auto* entry = w.findChild<QLineEdit*>(name);
      QVERIFY2(!entry->isEnabled(), name);
      QVERIFY(entry->toolTip().contains("ripple-free"));
    }
    QVERIFY(ls->isEnabled());
    enter(w, "idc", "0");
    QVERIFY(w.findChild<QLineEdit*>("rload")->isEnabled());
    QVERIFY(!ls->isEnabled());
    choose(w, 5);
    QVERIFY(!idc->isVisible());
  }

  void currentPanelMarksAndSteadyState() {
    convsim_test::MessageBoxCloser closer;
    app::MainWindow w;
    w.show();
    enter(w, "lload", "50");
    QVERIFY(convsim_test::simulate_and_plot(w));
    plot::PlotCanvas* canvas = w.canvas();
    QVERIFY(canvas);
    QCOMPARE(canvas->panelCount(), 3);
    QCOMPARE(canvas->graphs(1).front()->name(), QString("LOAD CURRENT"));
    QCOMPARE(QString::fromStdString(canvas->figureLayout().panels[1].y_unit), QString("A"));
    // The marks sit on the zero line where the current died.
    const auto& deaths = w.simstate().load->extinctions;
    QCOMPARE(deaths.size(), std::size_t(3));
    QCPGraph* marks = graph_named(canvas, "\u03b2: CURRENT DIES");
    QVERIFY(marks);
    QCOMPARE(marks->data()->size(), int(deaths.size()));
    for (std::size_t k = 0; k < deaths.size(); ++k) {
      const auto point = marks->data()->at(int(k));
      QNEAR(point->key, plot::to_ms(deaths[k]), 1e-12);
      QCOMPARE(point->value, 0.0);
      // β of each period: 238.96° after its start, 20 ms apart.
      QNEAR(deaths[k], (238.957792 / 360 + double(k)) * 0.02, 1e-8);
    }
    // The table and the caption say the steady state.
    panels::SteadyStatePanel* table = w.figureView()->steadyStatePanel();
    QVERIFY(w.figureView()->isOpen(table));
    QVERIFY(table->isVisible());
    QCOMPARE(table->value("Extinction angle \u03b2"), QString("238.96\u00b0"));
    QCOMPARE(table->value("Conduction angle \u03b2 \u2212 \u03b1"), QString("193.96\u00b0"));
    QCOMPARE(table->value("Load voltage, mean"), QString("63.301 V"));
    QVERIFY2(w.caption()->text().contains("Steady state: \u03b2 238.96\u00b0"),
             qPrintable(w.caption()->text()));
    // Such a caption is long: once the form differs, the warning still shows
    // within its two lines, and what is cut ends in an ellipsis.
    enter(w, "alpha", "90");
    panels::CaptionLabel* caption = w.caption();
    const QStringList shown = caption->shownLines();
    QVERIFY(shown.size() <= 2);
    const QString visible = shown.join(' ');
    QVERIFY2(visible.contains("Not what the form says now: \u201cFiring Angle in Degrees\u201d"),
             qPrintable(visible));
    QVERIFY2(shown.back().endsWith(QChar(0x2026)), qPrintable(shown.back()));
    for (const QString& line : shown) {
      QVERIFY(caption->fontMetrics().horizontalAdvance(line) <= caption->contentsRect().width());
    }
    QVERIFY(caption->text().contains("Steady state: \u03b2 238.96\u00b0"));
    QCOMPARE(caption->toolTip(), caption->text());
    enter(w, "alpha", "45");
    QVERIFY(!caption->text().contains("Not what the form says"));

    // Back to a resistor: the resistive figure, no current panel; the open
    // table gives the resistive load's figures, its power factor among them:
    // V_o,rms / V = √[(π − α + sin 2α / 2) / (2π)] for the half-wave.
    enter(w, "lload", "0");
    QVERIFY(convsim_test::simulate_and_plot(w));
    QCOMPARE(w.canvas()->panelCount(), 2);
    QVERIFY(!graph_named(w.canvas(), "\u03b2: CURRENT DIES"));
    QVERIFY(w.figureView()->isOpen(table));
    const double a = M_PI / 4;
    QNEAR(table->value("Input power factor").toDouble(),
          std::sqrt((M_PI - a + std::sin(2 * a) / 2) / (2 * M_PI)), 1e-4);
    QVERIFY(!table->value("Displacement factor").isEmpty());
    QVERIFY(!w.caption()->text().contains("Steady state"));
    // A converter with no load closes it.
    choose(w, 3);
    QVERIFY(convsim_test::simulate_and_plot(w));
    QVERIFY(!w.figureView()->isOpen(table));
  }

  void steadyStartIsTakenAndShown() {
    convsim_test::MessageBoxCloser closer;
    app::MainWindow w;
    w.show();
    choose(w, 2);
    enter(w, "lload", "100");
    enter(w, "alpha", "30");
    w.findChild<QCheckBox*>("steady")->setChecked(true);
    QVERIFY(convsim_test::simulate_and_plot(w));
    QVERIFY(w.simstate().load->steady_start);
    // In continuous conduction the current at t = 0 is already the steady one.
    QVERIFY((*w.simstate().amplitude(4))[0] > 1);
    QCOMPARE(w.figureView()->steadyStatePanel()->value("Conduction"),
             QString("continuous conduction"));
    QVERIFY(w.caption()->text().contains("from the steady state"));
    // Unticking it is a change the caption points out.
    w.findChild<QCheckBox*>("steady")->setChecked(false);
    QVERIFY(w.caption()->text().contains("Start in the steady state"));
  }

  void toolsOfferTheCurrent() {
    convsim_test::MessageBoxCloser closer;
    app::MainWindow w;
    w.show();
    choose(w, 5);
    enter(w, "lload", "10");
    enter(w, "m", "0.5");
    w.findChild<QCheckBox*>("steady")->setChecked(true);
    QVERIFY(convsim_test::simulate_and_plot(w));
    w.toolbar()->measureAction()->trigger();
    bool measured = false;
    for (const auto& row : w.measurementPanel()->report().rows) {
      if (row.name == "LOAD CURRENT") measured = row.unit == "A";
    }
    QVERIFY(measured);
    w.toolbar()->spectrumAction()->trigger();
    panels::SpectrumPanel* spectrum = w.spectrumPanel();
    int current = -1;
    for (std::size_t i = 0; i < spectrum->choices().size(); ++i) {
      if (spectrum->choices()[i].name == "LOAD CURRENT") current = int(i);
    }
    QVERIFY(current >= 0);
    spectrum->choose(current);
    QVERIFY(QTest::qWaitFor([&] { return !spectrum->pending(); }, 20000));
    // The chopper's current is a DC-side quantity: in the steady state its
    // mean is the DC line, (dV - E) / R = 11.5 A for 230 V, d = 0.5, 10 Ω.
    QNEAR(spectrum->spectrum().dc, 11.5, 1e-3 * 11.5);
    QCOMPARE(spectrum->value("THD"), QString("not defined for a DC output"));
  }

  void badLoadEntryIsMarked() {
    convsim_test::MessageBoxCloser closer;
    app::MainWindow w;
    w.show();
    enter(w, "rload", "0");
    w.findChild<QPushButton*>("btn")->click();
    QVERIFY(convsim_test::settle(w));
    QVERIFY(w.markedEntry());
    QCOMPARE(w.markedEntry()->objectName(), QString("rload"));
    QVERIFY(w.findChild<QLabel*>("status")->text().contains("must be above 0"));
    QCOMPARE(w.simstate().s, sim::none);
  }
};

QTEST_MAIN(TestLoadWindow)
#include "test_load_window.moc"
