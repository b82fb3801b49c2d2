// The command line: the study its options describe, the numbers its report
// gives against closed forms, and the program's exit statuses, messages and
// files (all or nothing, the same bytes every run).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "cli/batch.h"
#include "sim/converter.h"
#include "sim_helpers.h"
#include "study/session.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

std::string read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void write(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// A folder of its own for each test.
class CliFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() /
          ("convsim-cli-test-" + std::to_string(::getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override {
    fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add);
    fs::remove_all(dir);
  }

  struct Ran {
    int status;
    std::string out, err;
  };
  // Runs convsim-cli with `args` (shell words), its output and errors kept.
  Ran run(const std::string& args) {
    const fs::path out = dir / "stdout", err = dir / "stderr";
    const std::string command = std::string(CONVSIM_CLI) + " " + args + " > '" + out.string() +
                                "' 2> '" + err.string() + "'";
    const int raw = std::system(command.c_str());
    Ran r{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, read(out), read(err)};
    fs::remove(out);
    fs::remove(err);
    return r;
  }

  fs::path dir;
};

TEST(CliStudy, OptionsGoOverTheSession) {
  cli::Given g;
  g.type = "ac-regulator";
  g.entries = {{"alpha", "60"}, {"lload", "20"}};
  g.steady = true;
  const study::Session s = cli::study_of(g, nullptr);
  EXPECT_EQ(s.converter, &sim::known_converter("ac-regulator"));
  EXPECT_EQ(s.form.alpha, "60");
  EXPECT_EQ(s.form.lload, "20");
  EXPECT_EQ(s.form.peamp, sim::FormTexts{}.peamp);
  EXPECT_TRUE(s.form.steady);
}

// Report numbers against the textbook's: a resistive load over whole
// periods, to within the half sample's jump at the firing (Vm h f1 at most).
struct Textbook {
  const char* type;
  int alpha_deg;
  double mean, rms;  // of the load voltage
};

const double vm = 230 * std::numbers::sqrt2;

// --series names a line by its key, exactly (the inverter's v_aN and v_an
// are two lines), or by its legend in any case; a line named twice is
// refused rather than written twice.
TEST(CliSeries, KeysAndLegendsInAnyCaseNameOneColumn) {
  cli::Given g;
  g.type = "ac-regulator";
  g.entries = {{"lload", "20"}};
  const study::Session s = cli::study_of(g, nullptr);
  const sim::SimState run = cli::simulate(s, nullptr);
  const study::Window span = cli::span_of(run, s, {}, {});
  for (const char* name : {"i_o", "LOAD CURRENT", "load current", "Load Current"}) {
    SCOPED_TRACE(name);
    const study::Table t = cli::samples_table(run, span, {name});
    ASSERT_EQ(t.keys.size(), 2u);
    EXPECT_EQ(t.keys[1], "i_o");
    EXPECT_EQ(t.header[1], "LOAD CURRENT in A");
  }
  EXPECT_THROW(cli::samples_table(run, span, {"I_O"}), cli::BadInput);
  // report names its line the same way.
  for (const char* name : {"i_o", "load current"}) {
    cli::ReportRequest request;
    request.line = name;
    const json r = json::parse(cli::report(run, s, span, request));
    EXPECT_EQ(r["series"], "LOAD CURRENT") << name;
  }
  try {
    cli::samples_table(run, span, {"i_o", "load current"});
    ADD_FAILURE() << "a line named twice was taken";
  } catch (const cli::BadInput& e) {
    EXPECT_NE(std::string(e.what()).find("already asked for"), std::string::npos) << e.what();
  }

  g.type = "three-phase-inverter";
  const study::Session inverter = cli::study_of(g, nullptr);
  const sim::SimState three = cli::simulate(inverter, nullptr);
  const study::Table poles =
      cli::samples_table(three, cli::span_of(three, inverter, {}, {}), {"v_aN", "v_an"});
  EXPECT_EQ(poles.keys, (std::vector<std::string>{"t", "v_aN", "v_an"}));
}

class CliReport : public ::testing::TestWithParam<Textbook> {};

TEST_P(CliReport, MatchesTheClosedForms) {
  const Textbook& c = GetParam();
  cli::Given g;
  g.type = c.type;
  g.entries = {{"alpha", std::to_string(c.alpha_deg)}};
  const study::Session s = cli::study_of(g, nullptr);
  const sim::SimState run = cli::simulate(s, nullptr);
  cli::ReportRequest request;
  request.whole_periods = true;
  const json r = json::parse(cli::report(run, s, cli::span_of(run, s, {}, {}), request));
  const double tolerance = 325.27 * 10e-6 * 50;  // Vm h f1
  EXPECT_EQ(r["series"], "LOAD VOLTAGE");
  EXPECT_NEAR(r["mean"].get<double>(), c.mean, tolerance);
  EXPECT_NEAR(r["rms"].get<double>(), c.rms, tolerance);
  // A resistor's steady state too, as the window's panel gives it.
  EXPECT_TRUE(r["steady_state"].is_array() && !r["steady_state"].empty());
  EXPECT_EQ(r["harmonics"].size(), 40u);
  // THD for an AC output, the form and ripple factors for a DC one.
  const bool ac = std::string(c.type) == "ac-regulator";
  EXPECT_EQ(r["thd"].is_null(), !ac);
  EXPECT_EQ(r["form_factor"].is_null(), ac);
  EXPECT_EQ(r["ripple_factor"].is_null(), ac);
  // The steady state as numbers, from the exact steady state rather than the
  // samples: with R = 10 Ω the supply's current is the load's, so the input
  // power factor is V_o,rms / V_s.
  const json& f = r["figures"];
  ASSERT_TRUE(f.is_object()) << f;
  const double exact = 1e-9 * vm;
  EXPECT_NEAR(f["v_o_mean"].get<double>(), c.mean, exact);
  EXPECT_NEAR(f["v_o_rms"].get<double>(), c.rms, exact);
  EXPECT_NEAR(f["i_o_rms"].get<double>(), c.rms / 10, exact / 10);
  EXPECT_NEAR(f["power_r"].get<double>(), c.rms * c.rms / 10, exact * vm / 10);
  EXPECT_NEAR(f["power_factor"].get<double>(), c.rms / 230, 1e-9);
  // An AC output's mean is 0, not its rounding noise, and never −0.
  if (ac) {
    EXPECT_EQ(r["mean"].get<double>(), 0);
    EXPECT_EQ(f["v_o_mean"].get<double>(), 0);
    EXPECT_FALSE(std::signbit(f["v_o_mean"].get<double>()));
  }
}

const double pi = std::numbers::pi;
double rad(double deg) { return deg * pi / 180; }

INSTANTIATE_TEST_SUITE_P(
    ResistiveLoad, CliReport,
    ::testing::Values(
        // Half-wave: RMS (Vm / 2) sqrt(1 - a/pi + sin 2a / (2 pi)).
        Textbook{"half-wave", 60, convsim_test::half_wave_mean(vm, rad(60)),
                 convsim_test::regulator_rms(vm, rad(60)) / std::numbers::sqrt2},
        Textbook{"full-wave", 45, convsim_test::full_wave_mean(vm, rad(45)),
                 convsim_test::regulator_rms(vm, rad(45))},
        Textbook{"ac-regulator", 90, 0, convsim_test::regulator_rms(vm, rad(90))}));

TEST(CliReportSupply, TheSupplyIsOneExactHarmonic) {
  cli::Given g;
  g.type = "half-wave";
  const study::Session s = cli::study_of(g, nullptr);
  const sim::SimState run = cli::simulate(s, nullptr);
  cli::ReportRequest request;
  request.line = "INPUT VOLTAGE";
  request.orders = 5;
  const json r = json::parse(cli::report(run, s, cli::span_of(run, s, {}, {}), request));
  ASSERT_EQ(r["harmonics"].size(), 5u);
  EXPECT_EQ(r["harmonics"][0]["order"], 1);
  EXPECT_NEAR(r["harmonics"][0]["rms"].get<double>(), 230, 1e-9 * 230);
  // sin ωt = cos(ωt − 90°).
  EXPECT_NEAR(r["harmonics"][0]["phase_deg"].get<double>(), -90, 1e-6);
  EXPECT_LT(r["harmonics"][2]["rms"].get<double>(), 1e-9);
  EXPECT_LT(r["thd"].get<double>(), 1e-9);
}

// The three-phase inverter at six-step: v_ab's RMS fundamental is
// (√6/π) V_dc, and its steady state is per phase of the star.
// The supply side of a 1 kW dimmer at 90°: Class A fails, order by order.
TEST(CliReportSupplySide, DimmerFailsClassA) {
  cli::Given g;
  g.type = "ac-regulator";
  g.entries = {{"alpha", "90"}, {"rload", "52.9"}};
  const study::Session s = cli::study_of(g, nullptr);
  const sim::SimState run = cli::simulate(s, nullptr);
  const json r = json::parse(cli::report(run, s, cli::span_of(run, s, {}, {}), {}));
  const json& iec = r["supply"]["iec_61000_3_2"];
  EXPECT_EQ(iec["verdict"], "fail");
  ASSERT_EQ(iec["orders"].size(), 39u);
  const json& third = iec["orders"][1];
  EXPECT_EQ(third["order"], 3);
  // (2/π)(Vm/R)/2 · √2 at 90°, the textbook's integral: 1.3842 A.
  const double i3 = 230 / 52.9 / std::numbers::pi;
  EXPECT_NEAR(third["rms"].get<double>(), i3, 1e-12);
  EXPECT_DOUBLE_EQ(third["limit"].get<double>(), 2.30);
  EXPECT_NEAR(third["margin"].get<double>(), 2.30 - i3, 1e-12);
  EXPECT_NEAR(third["margin_percent"].get<double>(), (2.30 - i3) / 2.30 * 100, 1e-10);
  EXPECT_FALSE(third["at_limit"].get<bool>());
  // A resistor: the power factor is V_o,rms / V, √(1/2) at 90°, the same
  // number in the supply block and the figures.
  EXPECT_NEAR(r["supply"]["power_factor"].get<double>(), std::sqrt(0.5), 1e-12);
  EXPECT_EQ(r["supply"]["power_factor"], r["figures"]["power_factor"]);
}

// Options the converter does not read change nothing, and say so.
TEST(CliStudy, OptionsNotReadAreSaid) {
  cli::Given g;
  g.type = "half-wave";
  g.entries = {{"sf", "5000"}, {"alpha", "30"}};
  g.modulation = "six-step";
  std::vector<std::string> warnings;
  (void)cli::study_of(g, &warnings);
  ASSERT_EQ(warnings.size(), 2u);
  EXPECT_EQ(warnings[0], "--sf: the half-wave converter does not read it");
  EXPECT_EQ(warnings[1], "--modulation: the half-wave converter does not read it");
}

TEST(CliReportInverter, SixStepLineVoltageIsTheClosedForm) {
  cli::Given g;
  g.type = "three-phase-inverter";
  g.modulation = "six-step";
  g.entries = {{"peamp", "600"}, {"lload", "20"}};
  g.steady = true;
  const study::Session s = cli::study_of(g, nullptr);
  const sim::SimState run = cli::simulate(s, nullptr);
  const json r = json::parse(cli::report(run, s, cli::span_of(run, s, {}, {}), {}));
  EXPECT_EQ(r["series"], "LINE VOLTAGE AB");
  EXPECT_NEAR(r["harmonics"][0]["rms"].get<double>(), std::sqrt(6.0) / pi * 600, 1e-3 * 600);
  bool per_phase = false;
  for (const json& row : r["steady_state"]) {
    per_phase = per_phase || row.dump().find("Phase current, RMS") != std::string::npos;
  }
  EXPECT_TRUE(per_phase) << r["steady_state"].dump();
}

// Bad options: status 2, one line naming the option, nothing on standard
// output.
struct BadCall {
  const char* name;
  const char* args;
  const char* says;
};

class CliRefuses : public CliFiles, public ::testing::WithParamInterface<BadCall> {};

TEST_P(CliRefuses, WithStatusTwoAndOneLine) {
  const Ran r = run(GetParam().args);
  EXPECT_EQ(r.status, 2) << r.err;
  EXPECT_TRUE(r.out.empty()) << r.out;
  EXPECT_NE(r.err.find(GetParam().says), std::string::npos) << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  EXPECT_LE(r.err.size(), 320u) << r.err;
}

// A supply of 10^307 Hz: a resistor's supply current cannot be followed.
const std::string huge_frequency = "report --type ac-regulator --freq 1" + std::string(307, '0');

INSTANTIATE_TEST_SUITE_P(
    Options, CliRefuses,
    ::testing::Values(
        BadCall{"NoCommand", "", "A subcommand is required"},
        BadCall{"UnknownOption", "run --colour red", "--colour"},
        BadCall{"UnknownType", "run --type flyback", "--type: no converter is called"},
        BadCall{"UnknownClass", "report --iec-class B", "--iec-class: B is no IEC 61000-3-2 class"},
        BadCall{"BadEntry", "run --alpha 4,5",
                "\"Firing Angle in Degrees\": \"4,5\" is not a whole number"},
        BadCall{"NegativeR", "report --lload 10 --rload -1", "Resistance R"},
        BadCall{"NotANumber", "run --from soon", "--from"},
        BadCall{"BackwardSpan", "run --from 0.02 --to 0.01", "the span must end after it starts"},
        BadCall{"UnknownSeries", "run --series 'FLUX'", "no line called \u201cFLUX\u201d"},
        BadCall{"WrongVariable", "sweep --type sine-pwm-inverter --over alpha", "is swept over m"},
        BadCall{"NoVariable", "sweep --type half-wave", "--over"},
        BadCall{"UnknownModulation", "run --type three-phase-inverter --modulation svm",
                "\"Modulation\": \"svm\" is not one of sine, third-harmonic, min-max, six-step"},
        BadCall{"MissingSession", "run --session /nonexistent.convsim",
                "No such file or directory"},
        BadCall{"ASessionFolder", "run --session /tmp", "it is a folder"},
        BadCall{"NegativeOrders", "report --orders -3", "--orders"},
        BadCall{"NoSamples", "run --simtime 0", "--simtime"},
        BadCall{"AFolderAsOutput", "run --csv /tmp", "it is a folder"},
        BadCall{"ADevice", "report --out /dev/null", "not a regular file"},
        BadCall{"OrdersNotWhole", "report --orders 2.5", "--orders: \"2.5\" is not a whole number"},
        BadCall{"NegativeThreads", "--threads -1 run", "--threads: \"-1\" is not a whole number"},
        BadCall{"EmptyThreads", "--threads '' run", "--threads: \"\" is not a whole number"},
        BadCall{"EmptyType", "run --type ''", "--type: no converter is called \u201c\u201d"},
        BadCall{"EmptySeriesNames", "run --series ,, --from 0", "--series: an empty name"},
        BadCall{"SpanNotANumber", "run --from nan", "the span's ends must be finite numbers"},
        // CLI11 takes an empty value for an option not given: refused instead.
        BadCall{"EmptyFrom", "run --from ''", "--from: an empty value"},
        BadCall{"EmptyTo", "report --to ''", "--to: an empty value"},
        BadCall{"EmptyReportSeries", "report --series ''", "--series: an empty value"},
        BadCall{
            "ReportOnAnAngle", "report --series angle",
            "\u201cangle\u201d is not analysed (angles, carriers, gates and duty ratios are not)"},
        BadCall{"EmptyOut", "report --out ''", "--out: an empty value"},
        BadCall{"EmptyCsv", "run --csv ''", "--csv: an empty value"},
        BadCall{"SimtimeBeyondMemory", "run --simtime 1e307",
                "the simulation time 1e+307 s would need more samples per waveform than any "
                "memory can hold"},
        BadCall{"HugeFrequencyRegulator", huge_frequency.c_str(), "\"Supply Frequency in Hz\""},
        // The reactance, not R, leaves a current too small to compute.
        BadCall{"HugeLRegulator", "report --type ac-regulator --lload 1e307",
                "\"Inductance L in mH\": 1e+307 mH is too large"},
        BadCall{"SpanAfterTheRun", "run --from 1 --to 2", "holds no sample of the run"},
        BadCall{"ReportSpanBeforeTheRun", "report --from -2 --to -1", "holds no sample of the run"},
        // An entry at fault is named, in every command alike.
        BadCall{"TinyRRun", "run --rload 1e-307", "\"Resistance R in \u03a9\": 1e-307"},
        BadCall{"TinyRReport", "report --rload 1e-307", "\"Resistance R in \u03a9\": 1e-307"},
        BadCall{"TinyRSweep", "sweep --over alpha --rload 1e-307",
                "\"Resistance R in \u03a9\": 1e-307"},
        BadCall{"HugeRBridge", "report --type three-phase-bridge --rload 1e307",
                "\"Resistance R in \u03a9\": 1e+307 \u03a9 is too large"},
        BadCall{"HugeLBridge", "report --type three-phase-bridge --lload 1e307",
                "\"Inductance L in mH\""},
        BadCall{"TinyLChopper", "run --type dc-chopper --lload 1e-307",
                "\"Inductance L in mH\": 1e-307 mH against R = 10"},
        // Each point would run over the simulation time (the carrier does
        // not repeat every period), and that is too long: as the panel says.
        BadCall{"SweepTooLong", "sweep --type sine-pwm-inverter --over m --sf 1001 --simtime 3",
                "No sweep"}),
    [](const auto& bad) { return std::string(bad.param.name); });

TEST_F(CliFiles, AFileIsWrittenWholeOrNotAtAll) {
  const fs::path csv = dir / "out.csv";
  write(csv, "kept\n");
  // Bad input: the file stays as it was, and no temporary file is left.
  EXPECT_EQ(run("run --alpha x --csv '" + csv.string() + "'").status, 2);
  EXPECT_EQ(read(csv), "kept\n");
  // A folder that cannot be written: status 1, the system's reason.
  if (::geteuid() != 0) {
    fs::permissions(dir, fs::perms::owner_write, fs::perm_options::remove);
    const Ran r = run("run --csv '" + csv.string() + "'");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Permission denied"), std::string::npos) << r.err;
    fs::permissions(dir, fs::perms::owner_write, fs::perm_options::add);
    EXPECT_EQ(read(csv), "kept\n");
  }
  // Success replaces it.
  EXPECT_EQ(run("run --simtime 0.001 --csv '" + csv.string() + "'").status, 0);
  EXPECT_EQ(read(csv).rfind("# convsim waveforms", 0), 0u);
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& f : fs::directory_iterator(dir)) ++files;
  EXPECT_EQ(files, 1u);
}

TEST_F(CliFiles, TheSameBytesEveryRunOnAnyNumberOfThreads) {
  const std::string args = " --type three-phase-inverter --simtime 0.04 --rload 5 --lload 20";
  const Ran one = run("--threads 1 run" + args);
  const Ran two = run("--threads 2 run" + args);
  const Ran again = run("run" + args);
  ASSERT_EQ(one.status, 0) << one.err;
  EXPECT_EQ(one.out, two.out);
  EXPECT_EQ(one.out, again.out);
  const Ran report1 = run("--threads 1 report" + args);
  const Ran report2 = run("--threads 2 report" + args);
  EXPECT_EQ(report1.out, report2.out);
  const Ran sweep1 = run("--threads 1 sweep --over m" + args);
  const Ran sweep2 = run("--threads 2 sweep --over m" + args);
  EXPECT_EQ(sweep1.out, sweep2.out);
  EXPECT_TRUE(one.err.empty() && report1.err.empty()) << one.err << report1.err;
}

TEST_F(CliFiles, ASessionGivesItsConverterFormAndView) {
  study::Session s;
  s.converter = &sim::known_converter("full-wave");
  s.form.alpha = "30";
  s.form.simtime = "0.04";
  s.span = study::Window{0.01, 0.02};
  write(dir / "s.convsim", study::session_text(s));
  const Ran r = run("run --session '" + (dir / "s.convsim").string() + "'");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("Full-wave"), std::string::npos);
  EXPECT_NE(r.out.find("firing angle 30\u00b0"), std::string::npos);
  // 0.01 s to 0.02 s on the 10 µs grid: 1001 samples, a header and comments.
  std::size_t rows = 0;
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);) rows += !line.empty() && line[0] != '#';
  EXPECT_EQ(rows, 1 + 1001u);
}

// A sweep runs each point over whole steady periods where the waveforms
// repeat, whatever the simulation time: a long one is not refused, and gives
// the same points.
TEST_F(CliFiles, ASweepOverWholePeriodsDoesNotReadTheSimulationTime) {
  const Ran shorter = run("sweep --over alpha --simtime 0.06");
  const Ran longer = run("sweep --over alpha --simtime 100");
  ASSERT_EQ(longer.status, 0) << longer.err;
  // The same points: all but the line that names the settings swept from.
  auto points = [](const std::string& csv) {
    const auto settings = csv.find("\n# Other settings");
    return csv.substr(csv.find('\n', settings + 1));
  };
  EXPECT_NE(shorter.out.find("Simulation Time in secs = 0.06"), std::string::npos);
  EXPECT_EQ(points(shorter.out), points(longer.out));
}

// The session's spectrum line that this run does not have is blamed on the
// session, not on an option that was not given.
TEST_F(CliFiles, AnUnknownSpectrumLineIsTheSessions) {
  study::Session s;
  s.panels.spectrum_line = "LINE VOLTAGE AB";
  write(dir / "s.convsim", study::session_text(s));
  const Ran r = run("report --session '" + (dir / "s.convsim").string() + "'");
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("--session: its spectrum line"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("--series:"), std::string::npos) << r.err;
}

// Written through a link: the file it points to is replaced and the link
// stays a link. A read-only file is not replaced, for root too.
TEST_F(CliFiles, ALinkIsFollowedAndAReadOnlyFileKept) {
  const fs::path real = dir / "real.csv", link = dir / "link.csv";
  write(real, "old\n");
  fs::create_symlink("real.csv", link);
  const Ran through = run("run --simtime 0.001 --csv '" + link.string() + "'");
  ASSERT_EQ(through.status, 0) << through.err;
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(read(real).rfind("# convsim waveforms", 0), 0u);
  // A link to a file not yet there makes it.
  const fs::path dangling = dir / "dangling.csv";
  fs::create_symlink("made.csv", dangling);
  ASSERT_EQ(run("run --simtime 0.001 --csv '" + dangling.string() + "'").status, 0);
  EXPECT_TRUE(fs::is_symlink(dangling));
  EXPECT_EQ(read(dir / "made.csv").rfind("# convsim waveforms", 0), 0u);

  const fs::path fixed = dir / "fixed.csv";
  write(fixed, "kept\n");
  fs::permissions(fixed, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  const Ran refused = run("run --simtime 0.001 --csv '" + fixed.string() + "'");
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("Permission denied; nothing was written"), std::string::npos)
      << refused.err;
  EXPECT_EQ(read(fixed), "kept\n");
  // Nothing else was left beside them.
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& f : fs::directory_iterator(dir)) ++files;
  EXPECT_EQ(files, 5u);
}

// A run ended by a signal while it writes leaves the old file as it was and
// nothing beside it, whichever signal it is. The signal is sent once the
// write has begun (a file the program holds in the folder, its unnamed
// temporary one, has grown), however fast the machine.
TEST_F(CliFiles, AnInterruptedWriteLeavesNothing) {
  const fs::path csv = dir / "out.csv";
  write(csv, "kept\n");
  auto files = [&] {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& f : fs::directory_iterator(dir)) ++n;
    return n;
  };
  auto writes_there = [&](pid_t pid) {
    std::error_code ec;
    for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
      const std::string target = fs::read_symlink(fd.path(), ec).string();
      if (ec || target.rfind(dir.string() + "/", 0) != 0) continue;
      // Opened before the run; written once it is done.
      if (fs::file_size(fd.path(), ec) > 0 && !ec) return true;
    }
    return false;
  };
  for (int signal : {SIGINT, SIGTERM, SIGKILL}) {
    SCOPED_TRACE(signal);
    // Three million samples a series: far longer to write than to notice.
    const std::string command = "exec " + std::string(CONVSIM_CLI) + " run --simtime 30 --csv '" +
                                csv.string() + "' 2> /dev/null";
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    int raw = 0;
    bool writing = false;
    for (int waited = 0; waited < 300000 && !writing; ++waited) {
      writing = writes_there(child);
      if (!writing && waitpid(child, &raw, WNOHANG) == child) break;
      if (!writing) usleep(200);
    }
    EXPECT_TRUE(writing) << "the write never began";
    if (writing) {
      kill(child, signal);
      waitpid(child, &raw, 0);
    }
    // Ended by the signal, or by its handler with a failure: never a success.
    EXPECT_FALSE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0) << raw;
    // Compared whole, not printed: a finished write is 160 MB.
    EXPECT_TRUE(read(csv) == "kept\n");
    EXPECT_EQ(files(), 1u);
  }
}

// Texts given at any length are quoted short; a session's view that holds
// no sample is blamed on the session, not on options that were not given.
TEST_F(CliFiles, MessagesQuoteShortAndBlameTheirSource) {
  const std::string zeros(5000, '0');
  for (const std::string& args : {"run --simtime 0." + zeros + "6", "run --type " + zeros,
                                  "sweep --over " + zeros, "run --series " + zeros}) {
    const Ran r = run(args);
    EXPECT_EQ(r.status, 2) << r.err.substr(0, 200);
    EXPECT_LE(r.err.size(), 320u) << r.err.substr(0, 200);
  }
  study::Session s;
  s.span = study::Window{5, 6};
  write(dir / "late.convsim", study::session_text(s));
  const Ran late = run("run --session '" + (dir / "late.convsim").string() + "'");
  EXPECT_EQ(late.status, 2);
  EXPECT_NE(late.err.find("--session: its view (view.span): the span 5 s to 6 s holds no sample"),
            std::string::npos)
      << late.err;
}

// What the last release wrote for these command lines, byte for byte:
// tests/golden/cases names each case and its arguments.
struct Golden {
  std::string name, args;
};

std::vector<Golden> golden_cases() {
  std::vector<Golden> out;
  std::ifstream in(fs::path(CONVSIM_GOLDEN) / "cases");
  std::string line;
  while (std::getline(in, line)) {
    const std::size_t space = line.find(' ');
    if (line.empty() || line[0] == '#' || space == std::string::npos) continue;
    out.push_back({line.substr(0, space), line.substr(space + 1)});
  }
  return out;
}

class GoldenOutput : public CliFiles, public ::testing::WithParamInterface<Golden> {};

TEST_P(GoldenOutput, IsTheLastReleasesByteForByte) {
  const Golden& g = GetParam();
  const fs::path out = dir / "out";
  const bool report = g.args.rfind("report", 0) == 0;
  const Ran r = run(g.args + (report ? " --out '" : " --csv '") + out.string() + "'");
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string want = read(fs::path(CONVSIM_GOLDEN) / (g.name + ".out"));
  ASSERT_FALSE(want.empty()) << g.name;
  EXPECT_TRUE(read(out) == want) << g.name << ": convsim-cli " << g.args;
}

INSTANTIATE_TEST_SUITE_P(Golden, GoldenOutput, ::testing::ValuesIn(golden_cases()),
                         [](const auto& test) { return test.param.name; });

}  // namespace
