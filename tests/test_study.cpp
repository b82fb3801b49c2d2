// What one asks of a run, without a window: lines, windows, requests,
// tables and the sample policy.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <sstream>

#include "sim/converter.h"
#include "sim_helpers.h"
#include "study/caption.h"
#include "study/document.h"
#include "study/lines.h"
#include "study/policy.h"
#include "study/requests.h"
#include "study/spectrum_report.h"
#include "study/table.h"
#include "study/window.h"

namespace {

sim::SimState run(int type, const char* simtime, const char* lload = "0") {
  sim::FormTexts form;
  form.simtime = simtime;
  form.lload = lload;
  return convsim_test::simulated(type, form);
}

sim::SimState run_of_half_wave() { return run(1, "0.06"); }

// Two runs of different lengths and grids, asked about the same window:
// each line gets the samples of its own run, and samples of one run are
// never read from the other.
TEST(StudyWindow, EachRunOnItsOwnGrid) {
  const sim::SimState a = run(1, "0.06");  // 6 000 samples of 10 µs
  const sim::SimState b = run(3, "0.02");  // 20 000 samples of 1 µs
  const study::Window w{0.005, 0.015};
  const study::Samples sa = study::samples_in(a, w);
  const study::Samples sb = study::samples_in(b, w);
  EXPECT_EQ(sa.first, 500u);
  EXPECT_EQ(sa.last, 1501u);  // both edges are sample instants, and inside
  EXPECT_EQ(sb.first, 5000u);
  EXPECT_EQ(sb.last, 15001u);
  const study::Line output_a = study::lines_of(a)[1];  // LOAD VOLTAGE
  const study::Line gate_b = study::lines_of(b).back();
  EXPECT_EQ(study::values_of(a, output_a, sa).values.size(), 1001u);
  EXPECT_EQ(study::values_of(b, gate_b, sb).values.size(), 10001u);
  EXPECT_THROW(study::values_of(a, output_a, sb), base::Failure);
  // A window past a run's end holds none of its samples.
  EXPECT_EQ(study::samples_in(a, {0.1, 0.2}).count(), 0u);
  EXPECT_EQ(study::samples_in(b, {0.03, 0.05}).count(), 0u);
}

TEST(StudyWindow, WholePeriodsFromTheFirstSample) {
  const sim::SimState a = run(1, "0.07");  // 3.5 periods of 50 Hz
  const study::Samples all = study::samples_in(a, study::whole(a), true);
  EXPECT_EQ(all.periods, 3);
  EXPECT_EQ(all.first, 0u);
  EXPECT_EQ(all.count(), 6000u);
  EXPECT_DOUBLE_EQ(all.to, 0.06);
  const study::Samples later = study::samples_in(a, {0.0123, 0.07}, true);
  EXPECT_EQ(later.first, 1230u);
  EXPECT_EQ(later.periods, 2);
  EXPECT_EQ(later.count(), 4000u);
}

TEST(StudyLines, DerivedFirstThenTheFiguresInOrder) {
  const auto inverter = study::lines_of(run(3, "0.02"));
  ASSERT_EQ(inverter.size(), 6u);
  EXPECT_EQ(inverter[0].name, "OUTPUT VOLTAGE (per unit)");
  EXPECT_TRUE(inverter[0].isDerived());
  EXPECT_EQ(inverter[1].name, "Carrier");
  EXPECT_EQ(inverter[5].slot, 5);
  const auto loaded = study::lines_of(run(1, "0.06", "50"));
  ASSERT_EQ(loaded.size(), 5u);
  EXPECT_EQ(loaded[2].name, "LOAD CURRENT");
  EXPECT_EQ(loaded[2].unit, "A");
  EXPECT_EQ(loaded[2].slot, 4);
  // The half-wave rectifier's supply current is its load current.
  EXPECT_EQ(loaded[3].name, "SUPPLY CURRENT");
  EXPECT_EQ(loaded[3].slot, 4);
  // The angle is not offered for a spectrum.
  const auto analysable = study::analysable_lines(run(1, "0.06"));
  ASSERT_EQ(analysable.size(), 2u);
  EXPECT_EQ(analysable[1].name, "LOAD VOLTAGE");
}

// The inverter's output is +1, 0 or −1: gate S1/S2 minus gate S3/S4, for
// just the samples asked.
TEST(StudyLines, ADerivedLineIsWorkedOutForItsWindow) {
  const sim::SimState b = run(3, "0.02");
  const auto lines = study::lines_of(b);
  const study::Samples s = study::samples_in(b, {0.004, 0.006});
  const study::LineValues v = study::values_of(b, lines[0], s);
  ASSERT_EQ(v.values.size(), s.count());
  for (std::size_t i = 0; i < s.count(); ++i) {
    EXPECT_EQ(v.values[i], (*b.amplitude(4))[s.first + i] - (*b.amplitude(5))[s.first + i]);
  }
}

// The full-wave output repeats at twice the supply frequency: its spectrum
// is asked against 100 Hz, its mean is the textbook's.
TEST(StudyRequests, EachLineAgainstItsOwnPeriod) {
  const sim::SimState a = run(2, "0.06");
  const auto lines = study::lines_of(a);
  const study::Samples all = study::samples_in(a, study::whole(a), true);
  const auto request = study::spectrum_request(a, lines[1], all, 40);
  EXPECT_EQ(request.f1, 100);
  EXPECT_EQ(request.values.size(), 6000u);
  EXPECT_EQ(request.start, 0);
  EXPECT_EQ(study::spectrum_request(a, lines[0], all, 40).f1, 50);
  const double mean = study::statistics(a, lines[1], all).mean;
  // The samples' mean, against the integral's: within what one 10 µs step of
  // the jump at the firing weighs (about 1e-3 of it).
  const double textbook = convsim_test::full_wave_mean(230 * std::sqrt(2.0), M_PI / 4);
  EXPECT_NEAR(mean, textbook, 1e-3 * textbook);
}

TEST(StudyTable, HeaderWithUnitsAndTheWindowSaid) {
  const sim::SimState a = run(1, "0.06");
  const study::Table t = study::waveform_table(a, study::samples_in(a, {0.01, 0.02}));
  EXPECT_EQ(t.header, (std::vector<std::string>{"Time in s", "INPUT VOLTAGE in V",
                                                "LOAD VOLTAGE in V", "ANGLE in degrees"}));
  ASSERT_EQ(t.columns.size(), 4u);
  EXPECT_EQ(t.columns[0], a.time);
  EXPECT_EQ(t.columns[3], a.amplitude(1));
  EXPECT_EQ(t.first, 1000u);
  EXPECT_EQ(t.last, 2001u);
  ASSERT_EQ(t.comments.size(), 2u);
  EXPECT_EQ(t.comments[0], "convsim waveforms: " + sim::describe(a));
  EXPECT_EQ(t.comments[1], "Window 0.01 \u2013 0.02 s: 1001 samples");
  EXPECT_EQ(study::csv_field("A, B"), "\"A, B\"");
  EXPECT_EQ(study::csv_field("say \"hi\""), "\"say \"\"hi\"\"\"");
}

TEST(StudyPolicy, SamplesAFormGives) {
  sim::FormTexts form;
  EXPECT_NEAR(study::samples_of(sim::known_converter("half-wave"), form), 6000, 1e-6);
  EXPECT_NEAR(study::samples_of(sim::known_converter("sine-pwm-inverter"), form), 60000, 1e-6);
  form.simtime = "abc";
  EXPECT_EQ(study::samples_of(sim::known_converter("dc-chopper"), form), 0);
}

// Every entry and panel choice set through the document reads back as set,
// each setter says once what it changed, and one that changes nothing says
// nothing.
TEST(StudyDocument, SettersRoundTripAndSayWhatChanged) {
  study::Document doc;
  std::vector<study::Document::Part> heard;
  doc.listen([&](study::Document::Part p) { heard.push_back(p); });
  EXPECT_EQ(&doc.converter(), sim::converters().front());
  EXPECT_EQ(doc.simstate().s, sim::none);
  for (const sim::Entry& e : sim::form_entries()) {
    const std::string text = std::string(e.name) + " 1.5";
    doc.setEntry(e.name, text);
    EXPECT_EQ(doc.entry(e.name), text);
    EXPECT_EQ(sim::text_of(doc.form(), e), text);
  }
  EXPECT_EQ(heard.size(), sim::form_entries().size());
  doc.setEntry("peamp", doc.entry("peamp"));  // the same text: no change
  EXPECT_EQ(heard.size(), sim::form_entries().size());
  EXPECT_THROW(doc.setEntry("nosuch", "1"), std::out_of_range);
  doc.setSteady(true);
  EXPECT_TRUE(doc.form().steady);
  heard.clear();

  for (const sim::ConverterSpec* c : sim::converters()) {
    doc.setConverter(*c);
    EXPECT_EQ(&doc.converter(), c);
  }
  auto run = std::make_shared<const sim::SimState>(run_of_half_wave());
  doc.setRun(run);
  EXPECT_EQ(doc.run(), run);
  EXPECT_EQ(doc.simstate().time->size(), 6000u);
  EXPECT_FALSE(doc.shown().converter());  // stored, not yet on show
  doc.setShown(run);
  EXPECT_EQ(doc.shownRun(), run);
  doc.setShown(nullptr);  // a new study: nothing on show
  EXPECT_FALSE(doc.shown().converter());
  doc.setSpan(study::Window{0.01, 0.02});
  EXPECT_EQ(doc.span()->to, 0.02);
  doc.setCursors({0.0125, std::nullopt});
  EXPECT_EQ(doc.cursors().a, 0.0125);
  study::PanelChoices p;
  p.spectrum_line = "LOAD VOLTAGE";
  p.thd_orders = 50;
  p.log_scale = true;
  p.characteristic_quantity = "Mean load current (A)";
  p.whole_periods = true;
  p.open = {"measure", "spectrum", "explore"};
  doc.setPanels(p);
  EXPECT_EQ(doc.panels(), p);
  doc.setPanels(p);
  using Part = study::Document::Part;
  // One change said for each converter but the first, already chosen.
  std::vector<Part> expected(sim::converters().size() - 1, Part::converter);
  expected.insert(expected.end(),
                  {Part::run, Part::shown, Part::shown, Part::span, Part::cursors, Part::panels});
  EXPECT_EQ(heard, expected);
}

}  // namespace

namespace {

// The figure's caption: the figure on show against the form and the last
// run computed.
TEST(StudyCaption, SaysWhenTheFigureIsNotTheForms) {
  const sim::SimState shown = run(1, "0.06");
  sim::FormTexts form = shown.settings.form;

  const study::Caption same =
      study::figure_caption(shown, shown, sim::known_converter("half-wave"), form);
  EXPECT_FALSE(same.stale);
  EXPECT_EQ(same.text.rfind("Shown: ", 0), 0u) << same.text;

  // Another converter chosen since.
  const study::Caption other =
      study::figure_caption(shown, shown, sim::known_converter("full-wave"), form);
  EXPECT_TRUE(other.stale);
  EXPECT_EQ(other.text.rfind(
                std::string("Not what the form says now: the chosen converter is now \u201c") +
                    sim::known_converter("full-wave").label + "\u201d. Press SIMULATE",
                0),
            0u)
      << other.text;

  // An entry the converter reads changed: named; one it does not read: not.
  form.alpha = "60";
  form.m = "0.5";
  const study::Caption edited =
      study::figure_caption(shown, shown, sim::known_converter("half-wave"), form);
  EXPECT_TRUE(edited.stale);
  EXPECT_NE(edited.text.find("\u201c" + std::string(sim::form_entry("alpha")->caption) +
                             "\u201d has changed"),
            std::string::npos)
      << edited.text;
  EXPECT_EQ(edited.text.find(sim::form_entry("m")->caption), std::string::npos);

  // The form's run is computed and only not plotted yet: computed over the
  // run shown, as SIMULATE does, so that it shares its grid.
  sim::FormTexts newer_form = shown.settings.form;
  newer_form.alpha = "60";
  sim::SimState stored = shown;
  ASSERT_EQ(sim::simulate(stored, 1, newer_form).kind, sim::Outcome::completed);
  ASSERT_EQ(stored.time, shown.time);
  const study::Caption pending =
      study::figure_caption(shown, stored, sim::known_converter("half-wave"), newer_form);
  EXPECT_TRUE(pending.stale);
  EXPECT_EQ(pending.text.rfind("The form's simulation is computed but not shown", 0), 0u)
      << pending.text;
}

}  // namespace

namespace {

// 2000 samples of 10 µs: one period of 50 Hz, V(t) = dc + a sin(ωt) +
// a/3 sin(3ωt).
std::vector<double> samples_of_wave(double dc, double a) {
  std::vector<double> v(2000);
  for (std::size_t i = 0; i < v.size(); ++i) {
    const double wt = 2 * std::numbers::pi * 50 * 1e-5 * static_cast<double>(i);
    v[i] = dc + a * std::sin(wt) + a / 3 * std::sin(3 * wt);
  }
  return v;
}

std::string row_of(const std::vector<study::SpectrumRow>& rows, const std::string& what) {
  for (const auto& r : rows) {
    if (r.what == what) return r.value;
  }
  return "(no row " + what + ")";
}

}  // namespace

// The spectrum's table and CSV, as the panel shows and saves them: values
// in engineering form with the line's unit, THD of an AC line from its
// closed form (a third harmonic of a third: 33.333 %), the DC-side factors
// of a rectified one, and one row per order in the CSV.
TEST(SpectrumReport, RowsAndCsvFromTheClosedForm) {
  const std::vector<double> ac = samples_of_wave(0, 100);
  const analysis::Spectrum s = analysis::harmonics(ac, 1e-5, 50, 0, 40);
  ASSERT_TRUE(s.error.empty()) << s.error;
  const study::Line v_o{"v_o", "LOAD VOLTAGE", "V", sim::Role::output_ac};
  const auto rows = study::spectrum_rows(s, analysis::merits(s, 40), v_o, 0, 0.02);
  EXPECT_EQ(row_of(rows, "Analysed"), "0 \u2013 20 ms,\n1 whole period,\n2 000 samples");
  EXPECT_EQ(row_of(rows, "DC (mean)"), "0 V");
  EXPECT_EQ(row_of(rows, "Fundamental peak"), "100 V");
  EXPECT_EQ(row_of(rows, "Fundamental RMS"), "70.7107 V");
  EXPECT_EQ(row_of(rows, "THD"), "33.333 %\n(h = 2 \u2026 40)");
  EXPECT_EQ(row_of(rows, "Form factor"), "(no row Form factor)");

  const std::vector<double> dc = samples_of_wave(200, 10);
  const analysis::Spectrum d = analysis::harmonics(dc, 1e-5, 50, 0, 40);
  const study::Line rectified{"v_o", "LOAD VOLTAGE", "V", sim::Role::output_dc};
  const auto dc_rows = study::spectrum_rows(d, analysis::merits(d, 40), rectified, 0, 0.02);
  EXPECT_EQ(row_of(dc_rows, "THD"), "not defined for a DC output");
  EXPECT_EQ(row_of(dc_rows, "DC (mean)"), "200 V");
  // Form factor √(200² + (10² + (10/3)²) / 2) / 200.
  const double rms = std::sqrt(200.0 * 200 + (100 + 100.0 / 9) / 2);
  EXPECT_NEAR(std::stod(row_of(dc_rows, "Form factor")), rms / 200, 1e-5);  // six digits

  const std::string csv = study::spectrum_csv({"Spectrum of LOAD VOLTAGE"}, rows, s, "V");
  EXPECT_EQ(csv.rfind("# Spectrum of LOAD VOLTAGE\n# Analysed: 0 \u2013 20 ms, 1 whole period,", 0),
            0u)
      << csv;
  const std::size_t header =
      csv.find("Frequency in Hz,Order,Amplitude (peak) in V,Phase in degrees\n");
  ASSERT_NE(header, std::string::npos);
  std::istringstream body(csv.substr(header));
  std::string line;
  std::getline(body, line);
  std::vector<std::string> lines;
  while (std::getline(body, line)) lines.push_back(line);
  ASSERT_EQ(lines.size(), s.orders() + 1);
  EXPECT_EQ(lines[3].rfind("150,3,", 0), 0u) << lines[3];
  EXPECT_NEAR(std::stod(lines[3].substr(6)), 100.0 / 3, 1e-9);
}

TEST(SpectrumReport, EngineeringFormAndMethodWords) {
  EXPECT_EQ(study::engineering(325.2691193, "V"), "325.269 V");
  EXPECT_EQ(study::engineering(1.414213562e-3, "V"), "1.41421 mV");
  EXPECT_EQ(study::engineering(999.9996, "V"), "1 kV");  // the rounding carries
  EXPECT_EQ(study::engineering(12.5, "\u00b0"), "12.5\u00b0");
  EXPECT_EQ(study::engineering(0.8, ""), "0.8");
  EXPECT_EQ(study::engineering(0, "A"), "0 A");
  EXPECT_STREQ(study::method_words(analysis::Method::coherent).key, "coherent");
  EXPECT_STREQ(study::method_words(analysis::Method::flat_top).words, "flat-top window");
  EXPECT_STREQ(study::method_words(analysis::Method::plain).note, ", as they are");
}
