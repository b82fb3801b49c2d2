// A converter the program was not built with: one description, registered
// before the window opens, and every part of the window offers it. Nothing
// else is edited to add it.
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QtTest>
#include <cmath>
#include <iostream>
#include <numbers>
#include <sstream>

#include "app/main_window.h"
#include "cli/command.h"
#include "panels/characteristic_panel.h"
#include "panels/csv_export.h"
#include "panels/job.h"
#include "panels/live_controls.h"
#include "panels/spectrum_panel.h"
#include "qt_helpers.h"
#include "sim/converter.h"
#include "study/session.h"

namespace {

// Ties the description to the window: the spec carries it, the radio button is found under the
// name "rad13", and the stored simulation gives it back as s once SIMULATE has run.
constexpr int code = 13;

// v = A sin(2π f t + φ) and its quarter period ahead, A from an entry of the
// converter's own, φ from the firing-angle entry.
double sine(const sim::Settings& in, double t, double lead = 0) {
  return in.value("amp") *
         std::sin(2 * std::numbers::pi * in.f1 * t + in.a * std::numbers::pi / 180 + lead);
}
// A lead of π/2 turns the sine into a cosine, so with φ = 0 the value at t = 0 is the whole
// amplitude: 20 for the command line's run below.
double cosine(const sim::Settings& in, double t) { return sine(in, t, std::numbers::pi / 2); }

// Several fields have to agree with each other: the key "amp" joins the entry's definition, the
// form, describe and the model, while slots 1 and 2 join the figure's lines to the arrays that the
// model fills.
sim::ConverterSpec sine_source() {
  sim::ConverterSpec c;
  c.key = "sine-source";
  c.code = code;
  c.label = "Plain Sine Source";
  c.name = "Sine source";
  // The text "100" is what the form shows before any edit, and also what a session without this
  // entry gets when it is read.
  c.own_entries = {
      {"amp", "Amplitude in V", "red", 0, "100", nullptr, false, nullptr, "mighty", "V"}};
  // The ranges here set the sliders' scale. Amplitude goes by 10, so 50 V is position 5 and
  // position 12 is 120 V; the phase goes by 1, so its position is the angle in degrees.
  c.entries = {{"simtime"},
               {"freq"},
               {"amp", "", "", "Amplitude", {0, 400, 10}},
               {"alpha", "", "phase", "Phase \u03c6", {0, 180, 1}}};
  // The model builds its time grid from the same constant. At this step the 0.06 s run holds 6000
  // samples, which is 10 µs a sample.
  c.step = sim::phase_control_step;
  c.drives_load = false;
  c.reads_e = false;
  // Has to match the slots written in the model and named in the figure: amplitude(1) for v_o and
  // amplitude(2) for v_q.
  c.stored_slots = 2;
  c.period_entry = "freq";
  c.figure = [](bool) {
    return sim::FigureLayout{
        {{{{"v_o", 1, "SINE", sim::Role::output_ac}, {"v_q", 2, "COSINE", sim::Role::output_ac}},
          "A PLAIN SINE",
          "Volts",
          "V",
          true}},
        "Time in ms"};
  };
  c.ac_output = true;
  c.control.entry = "alpha";
  c.control.caption = "Phase \u03c6 in degrees";
  // Both ends are swept: 0, 10, ... 180 makes the 19 points that the characteristic is checked
  // for.
  c.control.range = {0, 180, 10};
  c.control.curve = sim::Curve::rms_v;
  // The RMS of a whole sine is A / √2 whatever its phase, so the angle plays no part: 120 V gives
  // about 84.85 V at every point of the sweep.
  c.control.closed_form = [](const sim::Settings& in, double) {
    return in.value("amp") / std::numbers::sqrt2;
  };
  // Gives only the part after the converter's name; sim::describe puts "Sine source: " in front of
  // it.
  c.describe = [](const sim::Settings& in) {
    return "amplitude " + sim::number(in.value("amp")) + " V, " + sim::number(in.f1) + " Hz, " +
           sim::number(in.tt) + " s";
  };
  c.warn = [](const sim::Settings&, std::vector<std::string>&) {};
  // The load, the flag and the warnings are left unused, since the source is the same with or
  // without a load. The control is handed on to the time grid; the loop itself does not consult
  // it.
  c.model = [](const sim::Settings& in, const sim::Load*, bool, const base::Control& control,
               std::vector<std::string>&) {
    sim::Waveform t = sim::time_grid(in.tt, sim::phase_control_step, control);
    sim::Waveform v(t.size()), q(t.size());
    for (std::size_t i = 0; i < t.size(); ++i) {
      v[i] = sine(in, t[i]);
      q[i] = cosine(in, t[i]);
    }
    sim::Waveforms w;
    // The arrays are moved, not copied, into shared constant storage. This has to follow the loop,
    // which still reads t and writes v and q.
    w.time = std::make_shared<const sim::Waveform>(std::move(t));
    w.amplitude(1) = std::make_shared<const sim::Waveform>(std::move(v));
    w.amplitude(2) = std::make_shared<const sim::Waveform>(std::move(q));
    return sim::ModelRun{std::move(w), in.f1};
  };
  return c;
}

// The command line's words, run in this process: its status and what it
// wrote on standard output.
int command_line(std::vector<const char*> words, std::string* said) {
  // Argument 0 is the program's name by convention, so the words given by the caller start at
  // index 1.
  words.insert(words.begin(), "convsim-cli");
  std::ostringstream out;
  // Standard output is diverted into a local buffer for the length of the call. The old buffer has
  // to be back before this function returns, as std::cout would otherwise point into a destroyed
  // stream.
  std::streambuf* was = std::cout.rdbuf(out.rdbuf());
  const int status = cli::run_command(static_cast<int>(words.size()), words.data());
  std::cout.rdbuf(was);
  *said = out.str();
  return status;
}

// The numbers of a CSV's rows, below its comments and header.
std::vector<std::vector<double>> csv_rows(const QString& text, QString* header) {
  // Dropping empty parts keeps the newline at the end of the file from becoming a last, empty row,
  // so the number of rows equals the number of samples.
  QStringList lines = text.split('\n', Qt::SkipEmptyParts);
  while (!lines.isEmpty() && lines.front().startsWith('#')) lines.removeFirst();
  *header = lines.isEmpty() ? QString() : lines.takeFirst();
  std::vector<std::vector<double>> rows;
  for (const QString& line : lines) {
    std::vector<double> row;
    // A cell that is not a number reads as 0 here and raises no error, so the callers compare
    // values and not just the shape of the table.
    for (const QString& cell : line.split(',')) row.push_back(cell.toDouble());
    rows.push_back(row);
  }
  return rows;
}

// Runs the event loop until the window is neither busy nor holding a live update back, both at the
// same poll. Gives false after 60 seconds.
bool frames_done(app::MainWindow& w) {
  return QTest::qWaitFor([&] { return !w.busy() && !w.livePending(); }, 60000);
}

}  // namespace

// QtTest runs initTestCase once before the test slot, so the converter is known by the time the
// window builds its choices.
class TestExtraConverter : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    panels::set_progress_delay(0);
    sim::add_converter(sine_source());
  }

  // One window goes through all the steps, and each step relies on what the last one left: 30° and
  // 50 V from SIMULATE up to the session, then 90° and 120 V from the sliders for the
  // characteristic.
  void everyPartOfTheWindowOffersIt() {
    convsim_test::MessageBoxCloser closer;
    app::MainWindow w;
    w.show();
    // The choices.
    auto* radio = w.findChild<QRadioButton*>(QString("rad%1").arg(code));
    QVERIFY(radio);
    QCOMPARE(radio->text(), QString("Plain Sine Source"));
    // Its own entry, in the form with its caption, read by it alone.
    QLineEdit* amp = w.findChild<QLineEdit*>("amp");
    QVERIFY(amp);
    QCOMPARE(amp->text(), QString("100"));
    QLabel* amp_caption = nullptr;
    // The caption is found as the label whose buddy is the entry, which also proves that the two
    // are linked in the form.
    for (auto* label : w.findChildren<QLabel*>()) {
      if (label->buddy() == amp) amp_caption = label;
    }
    QVERIFY(amp_caption);
    QCOMPARE(amp_caption->text(), QString("Amplitude in V"));
    // Has to be checked before the radio button is set: another converter is chosen at this point,
    // and it does not read "amp".
    QVERIFY(!amp->isEnabled());
    QVERIFY(amp->toolTip().startsWith("Not read by the"));
    radio->setChecked(true);
    QVERIFY(amp->isEnabled());
    QVERIFY(w.findChild<QLineEdit*>("alpha")->isEnabled());
    // None of these three is in the converter's list of entries, so choosing it must leave them
    // disabled.
    QVERIFY(!w.findChild<QLineEdit*>("peamp")->isEnabled());
    QVERIFY(!w.findChild<QLineEdit*>("sf")->isEnabled());
    QVERIFY(!w.findChild<QLineEdit*>("rload")->isEnabled());
    convsim_test::enter(w, "alpha", "30");
    convsim_test::enter(w, "amp", "50");

    // SIMULATE and PLOT.
    QVERIFY(convsim_test::simulate_and_plot(w));
    const sim::SimState& st = w.simstate();
    QCOMPARE(int(st.s), code);
    QCOMPARE(st.settings.value("amp"), 50.0);
    QCOMPARE(st.time->size(), std::size_t(6000));
    // First, inner and last sample. The expected values are written out instead of calling sine(),
    // so that a mistake in the helper would show: at t = 0 they are 50 sin 30° = 25 and 50 cos 30°
    // ≈ 43.3.
    for (std::size_t i : {std::size_t(0), std::size_t(1234), std::size_t(5999)}) {
      const double t = (*st.time)[i];
      QNEAR((*st.amplitude(1))[i],
            50 * std::sin(2 * std::numbers::pi * 50 * t + std::numbers::pi / 6), 1e-9);
      QNEAR((*st.amplitude(2))[i],
            50 * std::cos(2 * std::numbers::pi * 50 * t + std::numbers::pi / 6), 1e-9);
    }
    QVERIFY2(w.status()->text().startsWith("Plotted: Sine source"), qPrintable(w.status()->text()));
    QCOMPARE(QString::fromStdString(sim::describe(st)),
             QString("Sine source: amplitude 50 V, 50 Hz, 0.06 s"));
    QCOMPARE(w.canvas()->panelCount(), 1);
    QCOMPARE(w.canvas()->graphs(0).size(), std::size_t(2));
    QCOMPARE(w.canvas()->graphs(0).front()->name(), QString("SINE"));
    QCOMPARE(w.canvas()->graphs(0).back()->name(), QString("COSINE"));

    // Measure: the RMS of three whole periods, and a mean of 0, for both.
    w.toolbar()->measureAction()->trigger();
    const auto& rows = w.measurementPanel()->report().rows;
    QCOMPARE(rows.size(), std::size_t(2));
    QCOMPARE(rows[0].name, QString("SINE"));
    QCOMPARE(rows[1].name, QString("COSINE"));
    for (const auto& row : rows) {
      QNEAR(row.stats.rms, 50 / std::numbers::sqrt2, 1e-6);
      QNEAR(row.stats.mean, 0, 1e-6);
    }

    // Spectrum: all of it in the fundamental, for either line.
    w.toolbar()->spectrumAction()->trigger();
    panels::SpectrumPanel* spectrum = w.spectrumPanel();
    QVERIFY(QTest::qWaitFor([&] { return !spectrum->pending(); }, 30000));
    QCOMPARE(spectrum->choices().size(), 2);
    QCOMPARE(spectrum->choices().at(spectrum->chosen()).name, QString("SINE"));
    QNEAR(spectrum->spectrum().amplitude(1), 50, 1e-6);
    QCOMPARE(spectrum->choices().at(1).name, QString("COSINE"));

    // The CSV: its columns, named with their unit, read back as the sine and
    // cosine.
    QTemporaryDir dir;
    QString error;
    QVERIFY2(panels::save_visible_csv(*w.canvas(), dir.filePath("s.csv"), &error),
             qPrintable(error));
    QFile csv(dir.filePath("s.csv"));
    QVERIFY(csv.open(QIODevice::ReadOnly));
    QString header;
    const auto table = csv_rows(QString::fromUtf8(csv.readAll()), &header);
    QCOMPARE(header, QString("Time in s,SINE in V,COSINE in V"));
    // The sine is taken at the time read from the same row, so this checks the columns against
    // each other. The stored settings are still those of the 50 V, 30° run.
    QNEAR(table.at(700).at(1), sine(st.settings, table.at(700).at(0)), 1e-9);
    QNEAR(table.at(700).at(2), cosine(st.settings, table.at(700).at(0)), 1e-9);

    // A session keeps its entry by name, and gives it back.
    const std::string saved = study::session_text(study::session_of(w.document()));
    const QJsonObject file = QJsonDocument::fromJson(QByteArray::fromStdString(saved)).object();
    QCOMPARE(file["converter"].toString(), QString("sine-source"));
    QCOMPARE(file["entries"].toObject()["amp"].toString(), QString("50"));
    const study::OpenedSession opened = study::read_session(saved);
    QVERIFY(opened.warnings.empty());
    QCOMPARE(sim::text_of(opened.session.form, *sim::form_entry("amp")), std::string("50"));
    // A file from before the entry: it takes its initial text, with no
    // warning.
    QJsonObject older = file;
    // toObject() gives a copy, so removing the key changes nothing in the session until the object
    // is put back.
    QJsonObject entries = older["entries"].toObject();
    entries.remove("amp");
    older["entries"] = entries;
    const study::OpenedSession old =
        study::read_session(QJsonDocument(older).toJson().toStdString());
    QVERIFY(old.warnings.empty());
    // "100" and not "50" shows that the value comes from the entry's definition and not from the
    // session saved a moment ago.
    QCOMPARE(sim::text_of(old.session.form, *sim::form_entry("amp")), std::string("100"));

    // The command line: its option and help, its lines by key.
    std::string said;
    QCOMPARE(command_line({"run", "--help"}, &said), 0);
    QVERIFY(said.find("--amp") != std::string::npos);
    QVERIFY(said.find("Amplitude in V") != std::string::npos);
    const QString out = dir.filePath("cli.csv");
    // Kept in a named string because the word list holds only the pointer from c_str(), which must
    // stay valid during both runs below.
    const std::string path = out.toStdString();
    QCOMPARE(command_line({"run", "--type", "sine-source", "--amp", "20", "--alpha", "0",
                           "--series", "v_q", "--csv", path.c_str()},
                          &said),
             0);
    QFile cli_csv(out);
    QVERIFY(cli_csv.open(QIODevice::ReadOnly));
    const auto cli_rows = csv_rows(QString::fromUtf8(cli_csv.readAll()), &header);
    QCOMPARE(header, QString("Time in s,COSINE in V"));
    // No simulation time is given on this command line, and the run still has the 6000 samples of
    // the window's initial 0.06 s.
    QCOMPARE(cli_rows.size(), std::size_t(6000));
    QNEAR(cli_rows[0][1], 20, 1e-9);
    QNEAR(cli_rows[100][1], 20 * std::cos(2 * std::numbers::pi * 50 * cli_rows[100][0]), 1e-9);
    QVERIFY(command_line({"run", "--type", "sine-source", "--amp", "x", "--csv", path.c_str()},
                         &said) == 2);

    // Explore: its slider, under its own caption; a drag recomputes.
    w.exploreAction()->trigger();
    QSlider* phase = w.liveControls()->slider("alpha");
    QVERIFY(phase && phase->isVisibleTo(w.liveControls()));
    QVERIFY(!w.liveControls()->slider("sf")->isVisibleTo(w.liveControls()));
    // At 90° the sine starts at its crest, so the first sample equals the amplitude. That makes it
    // a direct check on this drag and on the amplitude's drag after it.
    phase->setValue(90);
    QVERIFY(frames_done(w));
    QCOMPARE(w.simstate().settings.a, 90.0);
    QNEAR((*w.simstate().amplitude(1))[0], 50, 1e-9);
    QSlider* amplitude = w.liveControls()->slider("amp");
    QVERIFY(amplitude && amplitude->isVisibleTo(w.liveControls()));
    QCOMPARE(amplitude->value(), 5);
    amplitude->setValue(12);
    QVERIFY(frames_done(w));
    QCOMPARE(amp->text(), QString("120"));
    QCOMPARE(w.simstate().settings.value("amp"), 120.0);
    QNEAR((*w.simstate().amplitude(1))[0], 120, 1e-9);

    // The characteristic: its control variable swept, the RMS flat at V.
    w.characteristicAction()->trigger();
    panels::CharacteristicPanel* panel = w.characteristicPanel();
    QVERIFY(QTest::qWaitFor([&] { return !panel->pending(); }, 30000));
    QCOMPARE(panel->characteristic().points.size(), std::size_t(19));
    for (const auto& p : panel->characteristic().points)
      QNEAR(p.v_rms, 120 / std::numbers::sqrt2, 1e-6);
  }
};

QTEST_MAIN(TestExtraConverter)
#include "test_extra_converter.moc"
