#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "case_name.h"
#include "sim/memory.h"
#include "sim/simulate.h"

namespace {

using sim::FormTexts;
using sim::Outcome;
using sim::SimState;

// A state with a known earlier result in every slot.
SimState earlier() {
  SimState state;
  auto form = FormTexts{};
  EXPECT_EQ(sim::simulate(state, 3, form).kind, Outcome::completed);
  EXPECT_EQ(sim::simulate(state, 1, form).kind, Outcome::completed);
  return state;
}

void expect_same_state(const SimState& a, const SimState& b) {
  EXPECT_EQ(a.s, b.s);
  EXPECT_EQ(a.time, b.time);
  for (int k = 1; k <= std::max(a.slotCount(), b.slotCount()); ++k)
    EXPECT_EQ(a.amplitude(k), b.amplitude(k)) << k;
}

TEST(Simulate, DefaultsStoreTheHalfWaveRectifier) {
  SimState state;
  const Outcome out = sim::simulate(state, 1, FormTexts{});
  EXPECT_EQ(out.kind, Outcome::completed);
  EXPECT_EQ(state.s, 1);
  ASSERT_TRUE(state.time);
  EXPECT_EQ(state.time->size(), 6000u);
  for (const auto& slot : {state.amplitude(1), state.amplitude(2), state.amplitude(3)}) {
    ASSERT_TRUE(slot);
    EXPECT_EQ(slot->size(), 6000u);
  }
  EXPECT_FALSE(state.amplitude(4));
}

TEST(Simulate, EmptySpanStillCompletes) {
  for (const char* tt : {"0", "-1"}) {
    SimState state;
    FormTexts form;
    form.simtime = tt;
    EXPECT_EQ(sim::simulate(state, 2, form).kind, Outcome::completed);
    EXPECT_TRUE(state.time->empty());
    EXPECT_TRUE(state.amplitude(3)->empty());
  }
}

struct BadCase {
  const char* name;
  int type;
  FormTexts form;
  const char* message_part;
};

class SimulateFailure : public testing::TestWithParam<BadCase> {};

TEST_P(SimulateFailure, LeavesTheStoredSimulationUntouchedAndSaysWhy) {
  const auto& c = GetParam();
  SimState state = earlier();
  const SimState before = state;
  const Outcome out = sim::simulate(state, c.type, c.form);
  EXPECT_EQ(out.kind, Outcome::failed);
  // In words, without a code's prefix.
  EXPECT_NE(out.error.rfind("simulate", 0), 0u) << out.error;
  EXPECT_NE(out.error.find(c.message_part), std::string::npos) << out.error;
  EXPECT_EQ(out.error.find('\n'), std::string::npos) << out.error;
  expect_same_state(state, before);
}

FormTexts with(std::string FormTexts::*field, std::string text) {
  FormTexts form;
  form.*field = std::move(text);
  return form;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SimulateFailure,
    testing::Values(
        BadCase{"alpha_with_point", 1, with(&FormTexts::alpha, "4.5"),
                "\"Firing Angle in Degrees\": \"4.5\" is not a whole number"},
        BadCase{"rms_with_point", 2, with(&FormTexts::peamp, "230.0"), "RMS Value of Sine Wave"},
        BadCase{"freq_text", 4, with(&FormTexts::freq, "fifty"), "Supply Frequency in Hz"},
        BadCase{"time_text", 1, with(&FormTexts::simtime, "soon"), "Simulation Time in secs"},
        BadCase{"time_inf", 1, with(&FormTexts::simtime, "inf"), "not a finite number"},
        BadCase{"time_nan", 4, with(&FormTexts::simtime, "nan"), "not a finite number"},
        BadCase{"time_huge", 1, with(&FormTexts::simtime, "1e300"), "more than any memory"},
        BadCase{"time_beyond_memory", 2, with(&FormTexts::simtime, "1e9"), "available"},
        BadCase{"zero_supply_frequency", 1, with(&FormTexts::freq, "0"), "supply frequency"},
        BadCase{"zero_switching_frequency", 3, with(&FormTexts::sf, "0"), "switching frequency"},
        BadCase{"modulation_text", 3, with(&FormTexts::m, "high"), "Modulation Index"},
        BadCase{"switching_with_point", 3, with(&FormTexts::sf, "1e3"),
                "Switching Frequency in Hz"},
        BadCase{"inverter_time_beyond_memory", 3, with(&FormTexts::simtime, "1e8"), "available"},
        BadCase{"chopper_time_text", 5, with(&FormTexts::simtime, "x"), "Simulation Time in secs"},
        BadCase{"chopper_zero_switching_frequency", 5, with(&FormTexts::sf, "0"),
                "switching frequency is 0 Hz"},
        BadCase{"chopper_voltage_with_point", 5, with(&FormTexts::peamp, "23.5"),
                "\"RMS Value of Sine Wave\": \"23.5\" is not a whole number"},
        BadCase{"chopper_duty_text", 5, with(&FormTexts::m, "half"), "Modulation Index"},
        BadCase{"chopper_time_beyond_memory", 5, with(&FormTexts::simtime, "1e8"), "available"},
        BadCase{"newline_is_escaped", 1, with(&FormTexts::alpha, "4\n5"), "\"4\\n5\""},
        BadCase{"unknown_type", 99, FormTexts{}, "no converter type 99"},
        // Real entries that parse but are no number a converter can use.
        BadCase{"modulation_nan", 3, with(&FormTexts::m, "nan"),
                "\"Modulation Index\": \"nan\" is not a finite number"},
        BadCase{"modulation_inf", 3, with(&FormTexts::m, "inf"),
                "\"Modulation Index\": \"inf\" is not a finite number"},
        BadCase{"modulation_beyond_double", 3, with(&FormTexts::m, "-1e999"),
                "\"Modulation Index\": \"-1e999\" is not a finite number"},
        BadCase{"duty_nan", 5, with(&FormTexts::m, "nan"), "is not a finite number"}),
    CaseName{});

TEST(Simulate, FieldsTheTypeDoesNotReadAreNotParsed) {
  FormTexts for_phase_control;
  for_phase_control.sf = "not a number";
  for_phase_control.m = "";
  for (int type : {1, 2, 4}) {
    SimState state;
    EXPECT_EQ(sim::simulate(state, type, for_phase_control).kind, Outcome::completed) << type;
  }
  FormTexts for_inverter;
  for_inverter.peamp = "abc";
  for_inverter.alpha = "4.5";
  SimState state;
  EXPECT_EQ(sim::simulate(state, 3, for_inverter).kind, Outcome::completed);
  EXPECT_EQ(state.s, 3);
  EXPECT_EQ(state.amplitude(5)->size(), state.time->size());
}

TEST(Simulate, ChopperStoresItsFourWaveformsAndKeepsTheFifthSlot) {
  SimState state = earlier();  // the inverter wrote amplitude5
  const sim::Series fifth = state.amplitude(5);
  EXPECT_EQ(sim::simulate(state, 5, FormTexts{}).kind, Outcome::completed);
  EXPECT_EQ(state.s, sim::dc_chopper);
  EXPECT_EQ(state.time->size(), 60000u);  // 0.06 s on the 1 us grid
  for (int k = 1; k <= 4; ++k) EXPECT_EQ(state.amplitude(k)->size(), 60000u) << k;
  EXPECT_EQ(state.amplitude(5), fifth);
  EXPECT_EQ(state.f1, 1000);  // the switching frequency sets the period
  EXPECT_TRUE(sim::consistent(state));
  // The RMS entry is the DC voltage and the modulation index the duty ratio.
  EXPECT_EQ(state.amplitude(4)->front(), 230.0);
  EXPECT_EQ(state.amplitude(2)->front(), 0.8);
}

TEST(Simulate, ChopperReadsVoltageSwitchingDutyThenTime) {
  FormTexts form;
  form.peamp = "a";
  form.sf = "b";
  form.m = "c";
  form.simtime = "d";
  const char* order[] = {"RMS Value of Sine Wave", "Switching Frequency in Hz", "Modulation Index",
                         "Simulation Time in secs"};
  std::string FormTexts::*mend[] = {&FormTexts::peamp, &FormTexts::sf, &FormTexts::m,
                                    &FormTexts::simtime};
  const char* good[] = {"100", "1000", "0.5", "0.001"};
  for (int i = 0; i < 4; ++i) {
    SimState state;
    const Outcome out = sim::simulate(state, 5, form);
    EXPECT_NE(out.error.find(order[i]), std::string::npos) << out.error;
    form.*mend[i] = good[i];
  }
  SimState state;
  EXPECT_EQ(sim::simulate(state, 5, form).kind, Outcome::completed);
}

// A new setting on the same grid (a live drag) takes what did not move
// from the run before: the grid, and every series it computed again
// unchanged (the angle and input of the phase-controlled types, the
// carrier of the chopper and the inverters, the bridge's supply). Every
// slot is a fresh SIMULATE's, bit for bit; a slot is shared exactly when
// its values are the run before's. When the switching frequency moves, only
// the grid is taken.
struct RefireCase {
  std::string name;
  int type;
  std::string sim::FormTexts::*moved;
  const char* then;
  const char* now;
  std::string sim::FormTexts::*also;  // another entry changed with it, or null
  const char* also_now;
  int slots;                // the model writes amplitude1 .. slots
  std::vector<int> shared;  // slots taken from the run before
};

class Refire : public testing::TestWithParam<RefireCase> {};

TEST_P(Refire, EqualsAFreshRunAndSharesWhatDidNotMove) {
  const RefireCase& c = GetParam();
  sim::FormTexts form;
  form.simtime = c.type == sim::dc_chopper ? "0.01" : "0.05";
  form.*c.moved = c.then;
  sim::SimState state;
  ASSERT_EQ(sim::simulate(state, c.type, form).kind, sim::Outcome::completed);
  const sim::SimState before = state;
  form.*c.moved = c.now;
  if (c.also) form.*c.also = c.also_now;
  ASSERT_EQ(sim::simulate(state, c.type, form).kind, sim::Outcome::completed);
  sim::SimState fresh;
  ASSERT_EQ(sim::simulate(fresh, c.type, form).kind, sim::Outcome::completed);
  ASSERT_EQ(state.time->size(), fresh.time->size());
  EXPECT_TRUE(std::equal(state.time->begin(), state.time->end(), fresh.time->begin()));
  for (int k = 1; k <= c.slots; ++k) {
    const sim::Waveform &got = *state.amplitude(k), &want = *fresh.amplitude(k);
    ASSERT_EQ(got.size(), want.size()) << "slot " << k;
    for (std::size_t i = 0; i < got.size(); ++i) {
      // Bit for bit: -0 and 0 differ here.
      ASSERT_EQ(std::signbit(got[i]), std::signbit(want[i])) << "slot " << k << " at " << i;
      ASSERT_EQ(got[i], want[i]) << "slot " << k << " at " << i;
    }
    const bool shared = std::find(c.shared.begin(), c.shared.end(), k) != c.shared.end();
    EXPECT_EQ(state.amplitude(k) == before.amplitude(k), shared) << "slot " << k;
    const sim::Waveform& was = *before.amplitude(k);
    const bool unchanged = was.size() == want.size() &&
                           std::memcmp(was.data(), want.data(), want.size() * sizeof(double)) == 0;
    EXPECT_EQ(shared, unchanged) << "slot " << k;
  }
  EXPECT_EQ(state.time, before.time);
}

using F = sim::FormTexts;
INSTANTIATE_TEST_SUITE_P(
    Moves, Refire,
    testing::Values(
        RefireCase{"half_wave", sim::half_wave, &F::alpha, "30", "75", nullptr, "", 3, {1, 2}},
        RefireCase{"full_wave_to_0", sim::full_wave, &F::alpha, "45", "0", nullptr, "", 3, {1, 2}},
        RefireCase{
            "regulator_to_180", sim::ac_regulator, &F::alpha, "10", "180", nullptr, "", 3, {1, 2}},
        RefireCase{"supply_moved", sim::half_wave, &F::alpha, "30", "75", &F::peamp, "110", 3, {1}},
        RefireCase{"chopper_duty", sim::dc_chopper, &F::m, "0.3", "0.75", nullptr, "", 4, {1}},
        // A supply of another voltage switches the same carrier.
        RefireCase{
            "chopper_supply", sim::dc_chopper, &F::m, "0.5", "0.5", &F::peamp, "48", 4, {1, 2, 3}},
        RefireCase{"inverter_m", sim::sine_pwm_inverter, &F::m, "0.8", "0.5", nullptr, "", 5, {1}},
        RefireCase{"bridge_alpha",
                   sim::six_pulse_bridge,
                   &F::alpha,
                   "30",
                   "60",
                   nullptr,
                   "",
                   5,
                   {1, 2, 3, 4}},
        // Sine modulation has no zero-sequence signal at any index.
        RefireCase{"three_phase_inverter_m",
                   sim::three_phase_pwm_inverter,
                   &F::m,
                   "0.8",
                   "0.5",
                   nullptr,
                   "",
                   10,
                   {1, 5}},
        // Another carrier: only the (empty) zero-sequence signal stays.
        RefireCase{"three_phase_inverter_carrier_moved",
                   sim::three_phase_pwm_inverter,
                   &F::m,
                   "0.8",
                   "0.5",
                   &F::sf,
                   "2000",
                   10,
                   {5}},
        RefireCase{"chopper_frequency_moved",
                   sim::dc_chopper,
                   &F::m,
                   "0.3",
                   "0.75",
                   &F::sf,
                   "2000",
                   4,
                   {}}),
    CaseName());

TEST(Simulate, SlotsATypeDoesNotWriteKeepTheEarlierResult) {
  SimState state = earlier();  // inverter, then half-wave
  EXPECT_EQ(state.s, 1);
  ASSERT_TRUE(state.amplitude(4));
  EXPECT_EQ(state.amplitude(4)->size(), 60000u);  // the inverter's 1 us grid
  EXPECT_EQ(state.amplitude(3)->size(), state.time->size());
}

}  // namespace

namespace {

// A hostile text, and whether it is a valid whole number, a valid real
// number, and a usable simulation time (a finite real).
struct HostileCase {
  const char* name;
  std::string text;
  bool whole, real, time;
};

class HostileText : public testing::TestWithParam<HostileCase> {};

// Put into any entry, a text either gives the value the rules give (the
// action completes) or fails cleanly with nothing changed.
TEST_P(HostileText, InAnyEntryCompletesOrFailsCleanly) {
  const auto& c = GetParam();
  struct Field {
    std::string FormTexts::*member;
    std::vector<int> read_by;  // types that read it
    bool whole, is_time;
  };
  const Field fields[] = {{&FormTexts::peamp, {1, 2, 4, 5}, true, false},
                          {&FormTexts::freq, {1, 2, 3, 4}, true, false},
                          {&FormTexts::simtime, {1, 2, 3, 4, 5}, false, true},
                          {&FormTexts::sf, {3, 5}, true, false},
                          {&FormTexts::m, {3, 5}, false, false},
                          {&FormTexts::alpha, {1, 2, 4}, true, false}};
  for (const Field& f : fields) {
    for (int type = 1; type <= 5; ++type) {
      FormTexts form;
      form.simtime = "0.002";
      form.*f.member = c.text;
      SimState state = earlier();
      const SimState before = state;
      const Outcome out = sim::simulate(state, type, form);
      const bool read = std::find(f.read_by.begin(), f.read_by.end(), type) != f.read_by.end();
      bool valid = f.is_time ? c.time : f.whole ? c.whole : c.real;
      // A zero frequency parses but leaves the supply or carrier without a period.
      const bool zero = c.text.find_first_of("123456789") == std::string::npos;
      const bool frequency =
          (f.member == &FormTexts::freq && type != 3) || f.member == &FormTexts::sf;
      if (frequency && zero) valid = false;
      SCOPED_TRACE(testing::Message() << "type " << type << ", field " << (&f - fields));
      if (!read || valid) {
        EXPECT_NE(out.kind, Outcome::failed) << out.error;
        EXPECT_EQ(state.s, type);
      } else {
        EXPECT_EQ(out.kind, Outcome::failed);
        EXPECT_EQ(out.error.find('\n'), std::string::npos);
        expect_same_state(state, before);
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HostileText,
    testing::Values(HostileCase{"empty", "", false, false, false},
                    HostileCase{"blanks_only", "   ", false, false, false},
                    HostileCase{"exponent", "1e-3", false, true, true},
                    HostileCase{"point_zero", "2.0", false, true, true},
                    HostileCase{"hex", "0x10", false, false, false},
                    HostileCase{"underscore", "1_000", false, false, false},
                    HostileCase{"devanagari_digits", "\xe0\xa5\xa7\xe0\xa5\xa8", false, false,
                                false},
                    // Beyond the range of a double, or no finite number at
                    // all: no real entry takes them.
                    HostileCase{"digits_400", "9" + std::string(399, '9'), false, false, false},
                    HostileCase{"nan", "nan", false, false, false},
                    HostileCase{"inf", "inf", false, false, false},
                    HostileCase{"minus_inf", "-inf", false, false, false},
                    HostileCase{"minus_zero", "-0", true, true, true},
                    HostileCase{"plus_alone", "+", false, false, false},
                    HostileCase{"double_minus", "--5", false, false, false},
                    HostileCase{"newline_inside", "5\n0", false, false, false},
                    HostileCase{"trailing_newline", "0\n", true, true, true},
                    HostileCase{"very_long", std::string(100000, '7') + "x", false, false, false}),
    CaseName{});

}  // namespace

// The memory guard against stated available memory: a run needs 8 bytes a
// sample for each of its waveforms plus what PLOT adds, and must leave a
// tenth of what is available, and at least 1 GB, free.
struct MemoryCase {
  std::string name;
  double samples;
  std::size_t series;
  double available;  // bytes
  bool accepted;
};

class MemoryGuard : public ::testing::TestWithParam<MemoryCase> {};

TEST_P(MemoryGuard, KeepsItsMargin) {
  const MemoryCase& c = GetParam();
  const auto samples = static_cast<std::size_t>(c.samples);
  const auto available = static_cast<std::uint64_t>(c.available);
  if (c.accepted) {
    EXPECT_NO_THROW(sim::check_memory(samples, c.series, available));
  } else {
    try {
      sim::check_memory(samples, c.series, available);
      ADD_FAILURE() << "accepted";
    } catch (const sim::Failure& e) {
      const std::string says = e.what();
      EXPECT_NE(says.find("must stay free"), std::string::npos) << says;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MemoryGuard,
    ::testing::Values(
        // 500 s of chopper: 5e8 samples, time + 4 waveforms: 5e8 * (40 + 16) = 28 GB.
        MemoryCase{"chopper_500_s_on_24_GB", 5e8, 5, 23.3e9, false},
        // 100 s of chopper: 5.6 GB, well inside 23.3 GB less 2.33 GB.
        MemoryCase{"chopper_100_s_on_24_GB", 1e8, 5, 23.3e9, true},
        // Margin of 10 %: 20.9 GB is fine, 21.0 GB is not (20.97 GB may be used).
        MemoryCase{"just_inside_a_tenth", 20.9e9 / 56, 5, 23.3e9, true},
        MemoryCase{"just_beyond_a_tenth", 21.0e9 / 56, 5, 23.3e9, false},
        // On a small machine the 1 GB floor rules: of 4 GB, 3 GB may be used.
        MemoryCase{"small_machine_inside", 2.9e9 / 56, 5, 4e9, true},
        MemoryCase{"small_machine_beyond", 3.1e9 / 56, 5, 4e9, false},
        MemoryCase{"defaults", 6000, 4, 1.5e9, true}),
    CaseName());

// A value the converter is not meant to see is still computed as given, and
// the outcome says what the converter then does.
struct OddValue {
  std::string name;
  int type;
  std::string FormTexts::*field;
  std::string text;
  std::string warning;
};

class OddValues : public ::testing::TestWithParam<OddValue> {};

TEST_P(OddValues, AreComputedWithAWarning) {
  const OddValue& c = GetParam();
  FormTexts form;
  form.*c.field = c.text;
  SimState state;
  const Outcome out = sim::simulate(state, c.type, form);
  ASSERT_EQ(out.kind, Outcome::completed) << out.error;
  std::string all;
  for (const auto& w : out.warnings) all += w + "\n";
  EXPECT_NE(all.find(c.warning), std::string::npos) << all;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OddValues,
    ::testing::Values(
        OddValue{"alpha_below_0", 1, &FormTexts::alpha, "-30",
                 "firing angle -30\u00b0 is below 0\u00b0: it conducts as at 0\u00b0"},
        OddValue{"alpha_above_180", 4, &FormTexts::alpha, "200",
                 "above 180\u00b0: the load sees no voltage"},
        OddValue{"negative_rms", 2, &FormTexts::peamp, "-230", "RMS value -230 V is negative"},
        OddValue{"negative_supply", 1, &FormTexts::freq, "-50",
                 "outside every firing window, so the load sees no voltage"},
        OddValue{"negative_reference", 3, &FormTexts::freq, "-50", "swap half-periods"},
        OddValue{"negative_modulation", 3, &FormTexts::m, "-0.5", "swap half-periods"},
        OddValue{"negative_switching", 3, &FormTexts::sf, "-1000",
                 "switching frequency -1000 Hz is negative"},
        OddValue{"duty_above_1", 5, &FormTexts::m, "1.5", "above 1: the switch stays on"},
        OddValue{"duty_below_0", 5, &FormTexts::m, "-0.2", "below 0: the switch stays off"}),
    CaseName());

// What a warning says happens does happen.
TEST(OddValues, WarningsTellTheTruth) {
  FormTexts form;
  form.alpha = "-30";
  SimState below, at_zero;
  ASSERT_EQ(sim::simulate(below, 2, form).kind, Outcome::completed);
  form.alpha = "0";
  ASSERT_EQ(sim::simulate(at_zero, 2, form).kind, Outcome::completed);
  EXPECT_EQ(*below.amplitude(3), *at_zero.amplitude(3));  // "conducts as at 0°"
  form = FormTexts{};
  form.freq = "-50";
  SimState mirrored;
  ASSERT_EQ(sim::simulate(mirrored, 1, form).kind, Outcome::completed);
  for (double v : *mirrored.amplitude(3)) ASSERT_EQ(v, 0.0);  // "sees no voltage"
  // An inverted supply: every thyristor is reverse-biased when fired, with a
  // resistor as with an inductive load, and after a new firing angle too.
  for (int type : {1, 2, 4}) {
    for (const char* l : {"0", "20"}) {
      SCOPED_TRACE(std::to_string(type) + ", L = " + l);
      form = FormTexts{};
      form.peamp = "-230";
      form.lload = l;
      SimState inverted;
      ASSERT_EQ(sim::simulate(inverted, type, form).kind, Outcome::completed);
      form.alpha = "60";
      ASSERT_EQ(sim::simulate(inverted, type, form).kind, Outcome::completed);
      EXPECT_LT(*std::min_element(inverted.amplitude(2)->begin(), inverted.amplitude(2)->end()),
                -300);  // the supply is there
      for (double v : *inverted.amplitude(3)) ASSERT_EQ(v, 0.0);
    }
  }
}
