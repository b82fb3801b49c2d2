// A converter the program was not built with: one description, registered
// before the window opens, and every part of the window offers it. Nothing
// else is edited to add it.
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QtTest>
#include <cmath>
#include <numbers>

#include "app/main_window.h"
#include "panels/characteristic_panel.h"
#include "panels/csv_export.h"
#include "panels/job.h"
#include "panels/live_controls.h"
#include "panels/spectrum_panel.h"
#include "qt_helpers.h"
#include "sim/converter.h"

namespace {

constexpr int code = 9;

// v = √2 V sin(2π f t + φ), φ from the firing-angle entry.
double sine(const sim::Settings& in, double t) {
  return in.v * std::numbers::sqrt2 *
         std::sin(2 * std::numbers::pi * in.f1 * t + in.a * std::numbers::pi / 180);
}

sim::ConverterSpec sine_source() {
  sim::ConverterSpec c;
  c.key = "sine-source";
  c.code = code;
  c.label = "Plain Sine Source";
  c.name = "Sine source";
  c.entries = {
      {"simtime"}, {"peamp"}, {"freq"}, {"alpha", "", "phase", "Phase \u03c6", {0, 180, 1}}};
  c.step = sim::phase_control_step;
  c.drives_load = false;
  c.reads_e = false;
  c.stored_slots = 1;
  c.period_entry = "freq";
  c.figure = [](bool) {
    return sim::FigureLayout{
        {{{{"v_o", 1, "SINE", sim::Role::output_ac}}, "A PLAIN SINE", "Volts", "V", true}},
        "Time in ms"};
  };
  c.ac_output = true;
  c.control.entry = "alpha";
  c.control.caption = "Phase \u03c6 in degrees";
  c.control.range = {0, 180, 10};
  c.control.curve = sim::Curve::rms_v;
  c.control.closed_form = [](const sim::Settings& in, double) { return in.v; };
  c.describe = [](const sim::Settings& in) {
    return sim::number(in.v) + " V RMS, " + sim::number(in.f1) + " Hz, " + sim::number(in.tt) +
           " s";
  };
  c.warn = [](const sim::Settings&, std::vector<std::string>&) {};
  c.model = [](const sim::Settings& in, const sim::Load*, bool, const base::Control& control,
               std::vector<std::string>&) {
    sim::Waveform t = sim::time_grid(in.tt, sim::phase_control_step, control);
    sim::Waveform v(t.size());
    for (std::size_t i = 0; i < t.size(); ++i) v[i] = sine(in, t[i]);
    sim::Waveforms w;
    w.time = std::make_shared<const sim::Waveform>(std::move(t));
    w.amplitude(1) = std::make_shared<const sim::Waveform>(std::move(v));
    return sim::ModelRun{std::move(w), in.f1};
  };
  return c;
}

bool frames_done(app::MainWindow& w) {
  return QTest::qWaitFor([&] { return !w.busy() && !w.livePending(); }, 60000);
}

}  // namespace

class TestExtraConverter : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    panels::set_progress_delay(0);
    sim::add_converter(sine_source());
  }

  void everyPartOfTheWindowOffersIt() {
    convsim_test::MessageBoxCloser closer;
    app::MainWindow w;
    w.show();
    // The choices.
    auto* radio = w.findChild<QRadioButton*>(QString("rad%1").arg(code));
    QVERIFY(radio);
    QCOMPARE(radio->text(), QString("Plain Sine Source"));
    radio->setChecked(true);
    QVERIFY(w.findChild<QLineEdit*>("alpha")->isEnabled());
    QVERIFY(!w.findChild<QLineEdit*>("sf")->isEnabled());
    QVERIFY(!w.findChild<QLineEdit*>("rload")->isEnabled());
    convsim_test::enter(w, "alpha", "30");

    // SIMULATE and PLOT.
    QVERIFY(convsim_test::simulate_and_plot(w));
    const sim::SimState& st = w.simstate();
    QCOMPARE(int(st.s), code);
    QCOMPARE(st.time->size(), std::size_t(6000));
    for (std::size_t i : {std::size_t(0), std::size_t(1234), std::size_t(5999)}) {
      QNEAR((*st.amplitude(1))[i], sine(st.settings, (*st.time)[i]), 1e-9);
    }
    QVERIFY(w.status()->text().startsWith("Plotted: Sine source"));
    QCOMPARE(w.canvas()->panelCount(), 1);
    QCOMPARE(w.canvas()->graphs(0).front()->name(), QString("SINE"));

    // Measure: the RMS of three whole periods, and a mean of 0.
    w.toolbar()->measureAction()->trigger();
    const auto& rows = w.measurementPanel()->report().rows;
    QCOMPARE(rows.size(), std::size_t(1));
    QCOMPARE(rows[0].name, QString("SINE"));
    QNEAR(rows[0].stats.rms, 230, 1e-6);
    QNEAR(rows[0].stats.mean, 0, 1e-6);

    // Spectrum: all of it in the fundamental.
    w.toolbar()->spectrumAction()->trigger();
    panels::SpectrumPanel* spectrum = w.spectrumPanel();
    QVERIFY(QTest::qWaitFor([&] { return !spectrum->pending(); }, 30000));
    QCOMPARE(spectrum->choices().at(spectrum->chosen()).name, QString("SINE"));
    QNEAR(spectrum->spectrum().amplitude(1), 230 * std::numbers::sqrt2, 1e-6);

    // The CSV: its column, named with its unit, reads back as the sine.
    QTemporaryDir dir;
    QString error;
    QVERIFY2(panels::save_visible_csv(*w.canvas(), dir.filePath("s.csv"), &error),
             qPrintable(error));
    QFile csv(dir.filePath("s.csv"));
    QVERIFY(csv.open(QIODevice::ReadOnly));
    QStringList lines = QString::fromUtf8(csv.readAll()).split('\n', Qt::SkipEmptyParts);
    while (!lines.isEmpty() && lines.front().startsWith('#')) lines.removeFirst();
    QCOMPARE(lines.front(), QString("Time in s,SINE in V"));
    const QStringList row = lines.at(1 + 700).split(',');
    QNEAR(row[1].toDouble(), sine(st.settings, row[0].toDouble()), 1e-9);

    // Explore: its slider, under its own caption; a drag recomputes.
    w.exploreAction()->trigger();
    QSlider* phase = w.liveControls()->slider("alpha");
    QVERIFY(phase && phase->isVisibleTo(w.liveControls()));
    QVERIFY(!w.liveControls()->slider("sf")->isVisibleTo(w.liveControls()));
    phase->setValue(90);
    QVERIFY(frames_done(w));
    QCOMPARE(w.simstate().settings.a, 90.0);
    QNEAR((*w.simstate().amplitude(1))[0], 230 * std::numbers::sqrt2, 1e-9);

    // The characteristic: its control variable swept, the RMS flat at V.
    w.characteristicAction()->trigger();
    panels::CharacteristicPanel* panel = w.characteristicPanel();
    QVERIFY(QTest::qWaitFor([&] { return !panel->pending(); }, 30000));
    QCOMPARE(panel->characteristic().points.size(), std::size_t(19));
    for (const auto& p : panel->characteristic().points) QNEAR(p.v_rms, 230, 1e-6);
  }
};

QTEST_MAIN(TestExtraConverter)
#include "test_extra_converter.moc"
