/*
 * Describes the three-leg inverter to the rest of the program and connects it to the simulation.
 * Settings are narrowed by input_of to what the simulation takes, and model, rerun and steady all
 * go through it. A full run computes everything; rerun takes over the grid and carrier of the run
 * before when only values that leave them unchanged have moved, and declines otherwise. Six-step
 * modulation reads neither the index nor the carrier, so many of the callbacks treat it as a case
 * apart.
 */
#include "sim/three_phase_inverter.h"

#include <cmath>
#include <limits>
#include <numbers>
#include <optional>
#include <string_view>

#include "sim/converter.h"

namespace sim {
namespace {

// Stands for "no value": a point of the control curve without a closed form, or the coordinate a
// mark does not have.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
// Where the injected modulations stop being linear, and the line voltage's
// fundamental RMS at six-step, per unit of V_dc.
const double injection_limit = 2 / std::sqrt(3.0);
// About 0.780, so a 400 V link gives a line fundamental of about 312 V RMS.
const double six_step_level = std::sqrt(6.0) / std::numbers::pi;

// The initialisers are positional and the first five are doubles, so two swapped by mistake would
// still compile; keep them in the order of InverterInput's fields.
InverterInput input_of(const Settings& in) {
  return {in.v, in.f1, in.m1, in.f2, in.tt, in.modulation};
}

// The line voltages the figure does not draw, worked out from the poles.
DerivedLine line_voltage(const char* key, const char* name, int from, int to) {
  // from and to are slot numbers counted from 1, as in the figure. The negative rail is common to
  // both poles and cancels in their difference. The lambda captures the slots by value because it
  // outlives this call.
  return {key,
          name,
          "V",
          Role::output_ac,
          1,
          [from, to](const Waveforms& w, std::size_t first, std::size_t last,
                     const base::Control& control) {
            return slot_difference(w, from, to, first, last, control,
                                   "the inverter's pole voltages");
          }};
}

}  // namespace

// The three-phase two-level inverter: three legs modulated against one
// triangular carrier, driving a balanced star of R and L.
const ConverterSpec& three_phase_inverter_converter() {
  static const ConverterSpec description = [] {
    ConverterSpec c;
    c.key = "three-phase-inverter";
    c.code = 7;
    c.label = "Three Phase PWM Inverter";
    c.name = "Three-phase PWM inverter";
    c.entries = {
        {"simtime"},
        {"peamp", "The three-phase inverter reads this as its DC link voltage V_dc.",
         "DC link V_dc"},
        {"freq", "The three-phase inverter reads this as its output (reference) frequency."},
        {"m", "Six-step modulation does not read it.", "", "Modulation index m", {0, 3, 0.01}},
        {"sf",
         "The triangular carrier's frequency; six-step modulation does not read it.",
         "",
         "Switching frequency",
         {100, 20000, 100}},
        {"rload", "Per phase of the star-connected load.", "", "Resistance R", {0.1, 100, 0.1}},
        {"lload", "Per phase of the star-connected load.", "", "Inductance L", {0, 500, 1}}};
    c.step = sine_pwm_step;
    c.drives_load = true;
    c.reads_e = false;
    c.reads_modulation = true;
    c.star_load = true;
    // Works on the form's texts, before anything is parsed, so it compares the modulation's key
    // and the entry's name. Null means the entry is read.
    c.leaves_unread = [](const FormTexts& form, std::string_view entry) -> const char* {
      if (form.modulation != modulation_name(Modulation::six_step).key) return nullptr;
      return entry == "m" || entry == "sf" ? "Not read with six-step modulation." : nullptr;
    };
    // The ten slots hold the carrier, three references, the zero sequence, three pole voltages,
    // v_ab and v_an. The phase currents follow in 11 to 13 when there is a load.
    c.stored_slots = 10;
    c.load_slots = 3;
    c.period_entry = "freq";
    c.steady_period = [](const Settings& in) {
      // With a carrier the waveforms repeat each output period only if it holds a whole number of
      // carrier periods: 1000 Hz over 50 Hz is 20, giving 20 ms, while 1030 Hz gives 20.6 and so
      // 0, for no such period.
      return in.modulation == Modulation::six_step || whole_ratio(in.f2, in.f1) ? 1 / in.f1 : 0.0;
    };
    // Six-step hides the carrier alone; the slot numbers of the other lines do not move.
    c.draws = [](std::string_view key, const Settings& in) {
      return key != "carrier" || in.modulation != Modulation::six_step;
    };
    c.figure = [](bool load_current) {
      PanelSpec modulation{{{"carrier", 1, "CARRIER", Role::carrier},
                            {"ref_a", 2, "REFERENCE A", Role::reference},
                            {"ref_b", 3, "REFERENCE B", Role::reference},
                            {"ref_c", 4, "REFERENCE C", Role::reference},
                            {"ref_0", 5, "ZERO SEQUENCE", Role::reference}},
                           "THREE PHASE PWM INVERTER",
                           "Per unit",
                           "",
                           true};
      PanelSpec poles{{{"v_aN", 6, "POLE VOLTAGE A", Role::pole},
                       {"v_bN", 7, "POLE VOLTAGE B", Role::pole},
                       {"v_cN", 8, "POLE VOLTAGE C", Role::pole}},
                      "",
                      "Volts",
                      "V",
                      true};
      PanelSpec outputs{{{"v_ab", 9, "LINE VOLTAGE AB", Role::output_ac},
                         {"v_an", 10, "PHASE VOLTAGE AN", Role::output_ac}},
                        "",
                        "Volts",
                        "V",
                        true};
      FigureLayout f{{modulation, poles, outputs}, "Time in ms"};
      if (load_current) {
        f.panels.push_back({{{"i_a", 11, "PHASE CURRENT A", Role::current_ac},
                             {"i_b", 12, "PHASE CURRENT B", Role::current_ac},
                             {"i_c", 13, "PHASE CURRENT C", Role::current_ac}},
                            "",
                            "Amperes",
                            "A",
                            true});
      }
      return f;
    };
    // Slots 6, 7 and 8 are the poles a, b and c of the figure and must change with it. Taking c
    // against a, not a against c, keeps the cyclic order, so v_ab, v_bc and v_ca add up to zero.
    c.derived = {line_voltage("v_bc", "LINE VOLTAGE BC", 7, 8),
                 line_voltage("v_ca", "LINE VOLTAGE CA", 8, 6)};
    c.output = "v_ab";
    c.ac_output = true;
    c.control.entry = "m";
    c.control.caption = "Modulation index m";
    c.control.range = {0, 3, 0.02};
    c.control.per_unit = true;
    c.control.per_unit_of_supply = true;
    c.control.fundamental_rms = true;
    c.control.curve = Curve::fundamental;
    // The line voltage's fundamental RMS over V_dc: (√3 / 2√2) m while the
    // modulation is linear (m up to 1, or 2/√3 with injection); √6 / π at
    // six-step, whatever m.
    c.control.closed_form = [](const Settings& in, double x) {
      // A leg's fundamental has the peak m V_dc / 2; times √3 for the line voltage and over √2 for
      // RMS this is about 0.612 m. m = 0.8 gives 0.490, the sinusoidal limit 0.612 and the
      // injection limit 0.707.
      const double linear = std::sqrt(3.0) / (2 * std::numbers::sqrt2) * x;
      switch (in.modulation) {
        case Modulation::sine:
          return x <= 1 ? linear : nan;
        case Modulation::third_harmonic:
        case Modulation::min_max:
          return x <= injection_limit ? linear : nan;
        case Modulation::six_step:
          break;
      }
      // Reached by six-step through the break; x plays no part here.
      return six_step_level;
    };
    // The first two marks sit at a modulation index, the third at a level of the curve; the
    // coordinate left out is nan.
    c.control.marks = {{1, nan, "sinusoidal limit"},
                       {injection_limit, nan, "injection limit 2/\u221a3"},
                       {nan, six_step_level, "six-step \u221a6/\u03c0 = 0.780"}};
    c.describe = [](const Settings& in) {
      const std::string head = number(in.v) + " V DC link, " + number(in.f1) + " Hz, ";
      if (in.modulation == Modulation::six_step) return head + "six-step, " + number(in.tt) + " s";
      return head + modulation_name(in.modulation).words + ", modulation index " + number(in.m1) +
             ", carrier " + number(in.f2) + " Hz, " + number(in.tt) + " s";
    };
    c.warn = [](const Settings& in, std::vector<std::string>& out) {
      if (in.v < 0) {
        out.push_back("the DC link voltage " + number(in.v) +
                      " V is negative: each pole switches between 0 and " + number(in.v) + " V");
      }
      if (in.f1 < 0) {
        out.push_back("the output frequency " + number(in.f1) +
                      " Hz is negative: the phase sequence is reversed (a, c, b)");
      }
      if (in.modulation != Modulation::six_step && in.m1 < 0) {
        out.push_back("the modulation index " + number(in.m1) +
                      " is negative: the references change sign, so every leg is shifted by "
                      "half a period");
      }
    };
    c.spectrum_note = [](const Settings& in) -> std::string {
      // An empty note means there is nothing to say. Testing f1 here also keeps the division below
      // from dividing by zero.
      if (in.modulation == Modulation::six_step || in.f1 == 0) return {};
      const double ratio = in.f2 / in.f1;
      // Odd multiples of 3 leave 3 when divided by 6: 1050 Hz over 50 Hz is 21 and passes, while
      // 18 leaves 0 and 20 leaves 2. Rounding gives fmod an exact whole number, and fabs lets a
      // negative output frequency pass the same test.
      const bool odd_triple =
          whole_ratio(in.f2, in.f1) && std::fmod(std::fabs(std::round(ratio)), 6) == 3;
      if (odd_triple) return {};
      return "The carrier ratio f_c / f = " + number(ratio) +
             " is not an odd multiple of 3: the three legs' pulse patterns differ, so even "
             "harmonics and, where the ratio is not whole, sub-harmonics can appear.";
    };
    // Shared by model and rerun, so both give the same aliasing warnings for the same settings.
    // They capture it by value, as this local is gone once the initialiser returns.
    auto warn = [](const Settings& in, std::vector<std::string>& warnings) {
      warn_alias(warnings, "output frequency", in.f1, sine_pwm_step);
      if (in.modulation != Modulation::six_step) {
        warn_alias(warnings, "switching frequency", in.f2, sine_pwm_step);
      }
    };
    c.model = [warn](const Settings& in, const Load* load, bool steady_start,
                     const base::Control& control, std::vector<std::string>& warnings) {
      ModelRun run{three_phase_inverter(input_of(in), load, steady_start, control), in.f1};
      warn(in, warnings);
      return run;
    };
    // A new index or DC link on the same span, output frequency and carrier
    // (a live drag) takes the grid and the carrier of the run before. (A new
    // output frequency repeats the carrier over another stretch.)
    c.rerun = [warn](const Settings& in, const Settings& then, const Waveforms& before,
                     const Load* load, const base::Control& control,
                     std::vector<std::string>& warnings) -> std::optional<ModelRun> {
      const bool six_step = in.modulation == Modulation::six_step;
      // An empty result tells the caller that a full run is needed. The comparisons are exact
      // because the old samples are reused as they are. Going from m = 0.8 to 0.9, or from sine to
      // min-max, passes; going to or from six-step does not, and neither does a new carrier
      // frequency unless both runs are six-step.
      if (load || in.tt != then.tt || in.f1 != then.f1 ||
          six_step != (then.modulation == Modulation::six_step) ||
          (!six_step && in.f2 != then.f2)) {
        return std::nullopt;
      }
      ModelRun run{three_phase_inverter(input_of(in), nullptr, false, control, &before), in.f1};
      warn(in, warnings);
      return run;
    };
    c.steady = [](const Settings& in, const Load& load) {
      return inverter_steady_state(input_of(in), load);
    };
    return c;
  }();
  return description;
}

}  // namespace sim
