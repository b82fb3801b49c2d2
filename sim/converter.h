#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/parallel.h"
#include "sim/figure.h"
#include "sim/form.h"
#include "sim/load.h"
#include "sim/waveforms.h"

namespace sim {

struct SimState;

// A range a value is swept or dragged over, in steps.
struct Range {
  double lo = 0, hi = 0, step = 0;
  // From lo to hi at `step` points a decade (a characteristic's), each
  // rounded to three significant digits, rather than `step` apart.
  bool logarithmic = false;
};

// One entry a converter reads, as it reads it.
struct EntryUse {
  const char* name;  // the form's entry
  // How this converter reads it where its caption does not say (a tooltip);
  // empty when the caption says it all.
  const char* reads_as = "";
  // What this converter calls it, where that differs from the caption
  // ("DC supply V"); empty otherwise.
  const char* called = "";
  // Its live slider: caption and range; no slider when step is 0.
  const char* slider_caption = "";
  Range slider{};
  // Its initial value leaves it out (a ripple-free current of 0: none):
  // sessions and a characteristic's settings name it only where it is set.
  bool optional = false;
};

// The figure a control characteristic plots with its textbook curve.
enum class Curve { mean_v, rms_v, fundamental };

// What a model hands back to SIMULATE.
struct ModelRun {
  Waveforms waveforms;
  // The frequency the waveforms repeat at (Hz): their period is 1 / f1.
  double f1 = 0;
};

// A line computed from the stored ones when asked, as the inverter's output
// from its two gates: never stored, never drawn in the figure.
struct DerivedLine {
  std::string key;   // as a figure line's: "v_o"
  std::string name;  // "OUTPUT VOLTAGE (per unit)"
  std::string unit;
  Role role;
  int repeats = 1;
  // Samples [first, last) of the line. Throws Failure when a slot it needs
  // is missing or short.
  std::function<Waveform(const Waveforms&, std::size_t first, std::size_t last,
                         const base::Control&)>
      compute;
};

// Everything the program knows of one converter: the form reads it, the
// window offers it, SIMULATE runs its model, the figure and every panel
// follow it. Adding a converter is one description plus its model.
struct ConverterSpec {
  const char* key;                // fixed, for files and the command line: "half-wave"
  int code;                       // the type code, as its radio button numbers it
  const char* label;              // of its radio button
  const char* name;               // in messages: "Half-wave controlled rectifier"
  std::vector<EntryUse> entries;  // read in this order; the load's last
  // Entries of its own, beside the form's shared ones (each also listed in
  // `entries` where it is read): the form, Explore, sessions and the
  // command line offer them once the converter is added.
  std::vector<Entry> own_entries;
  double step;       // of its time grid, s
  bool drives_load;  // drives the form's load (R, L)
  bool reads_e;      // and its back-EMF
  // Fed from a DC supply (its RMS entry is the DC voltage): no supply angle,
  // power factor or firing window, and its steady state is timed from
  // switch-on.
  bool dc_supply = false;
  // Reads the form's modulation choice (the three-phase inverter).
  bool reads_modulation = false;
  // An entry it reads that other settings leave unread (six-step reads no
  // modulation index): why, or null while it is read.
  std::function<const char*(const FormTexts&, std::string_view entry)> leaves_unread;
  // Drives a balanced star of R and L per phase: its steady state is per
  // phase, with the power of all three.
  bool star_load = false;
  // Its output is held up by a capacitor that diodes charge: the steady
  // state gives the output's extremes and ripple and the conduction per
  // half-cycle (its start in alpha_min, its end in extinction, degrees).
  bool smoothing = false;
  // A smoothing converter's pulses a supply period: 2 for a single-phase
  // bridge (its conduction given per half-cycle), 6 for a six-pulse one
  // (per pair, within its 60°).
  int pulses = 2;
  // A DC-DC converter whose inductor and output capacitor store the energy
  // it passes on (boost, buck-boost): the steady state gives the output's
  // extremes and ripple, the inductor's current and its conduction mode.
  bool dc_dc = false;
  // Slots its model fills with a resistive load; a reactive load adds its
  // currents in the next load_slots slots.
  int stored_slots;
  int load_slots = 1;
  // With a load current, the line of the current it draws from its supply
  // (phase a's for a three-phase one) and of the supply voltage it is drawn
  // at, by key; empty for none (a DC supply has no voltage line: it is the
  // RMS entry).
  const char* supply_current = "";
  const char* supply_voltage = "";
  int supply_phases = 1;  // phases alike that draw it: the supply's powers are theirs
  // The entry whose value 0 leaves the waveforms without a period.
  const char* period_entry;
  // The figure, with or without the load current's panel.
  std::function<FigureLayout(bool load_current)> figure;
  // Whether the figure draws a line, by key, for these settings; null: every
  // line. A line the settings leave empty (the six-step inverter's carrier)
  // stays in the run and its files, but is neither drawn nor in the legend.
  std::function<bool(std::string_view key, const Settings& in)> draws;
  std::vector<DerivedLine> derived;
  // The output voltage's line, by key: a figure line or a derived one.
  const char* output = "v_o";
  bool ac_output;  // its output is AC (fundamental and THD), else DC (ripple)
  // The control characteristic: the entry swept and its caption, the
  // output's unit in its axis, the figure with a textbook curve and that
  // curve at control value x (NaN where there is none).
  struct Control {
    const char* entry = "";
    const char* caption = "";
    Range range;
    bool per_unit = false;  // the output voltage is in per unit
    // Its voltages are taken in per unit of the supply entry (a DC link).
    bool per_unit_of_supply = false;
    // The fundamental is given as its RMS value rather than its peak.
    bool fundamental_rms = false;
    Curve curve = Curve::mean_v;
    std::function<double(const Settings&, double x)> closed_form;
    // What the characteristic's legend calls that curve.
    const char* closed_form_name = "resistive load, closed form";
    // Limits drawn over the curve's figure: at a control value x, or at a
    // level y of the figure (the other NaN).
    struct Mark {
      double x, y;
      const char* label;
    };
    std::vector<Mark> marks;
  } control;
  // One line saying what a run was computed from, without its load.
  std::function<std::string(const Settings&)> describe;
  // Values the model computes as they stand, though the converter is not
  // meant to see them: what it then does.
  std::function<void(const Settings&, std::vector<std::string>& warnings)> warn;
  // The model: the load is null for a resistive one.
  std::function<ModelRun(const Settings&, const Load* load, bool steady_start, const base::Control&,
                         std::vector<std::string>& warnings)>
      model;
  // A run that takes from `before` (a run of this converter at settings
  // `then`) what the settings that moved leave as it was, as a live drag's
  // frames do; nothing where it can take nothing (the model then runs).
  // Its waveforms are the model's, bit for bit.
  std::function<std::optional<ModelRun>(const Settings& now, const Settings& then,
                                        const Waveforms& before, const Load* load,
                                        const base::Control&, std::vector<std::string>& warnings)>
      rerun;
  // How its steady state names the window of firing angles that find the
  // supply above a back-EMF.
  const char* firing_window =
      "Firing window \u03b1min = asin(E / Vm) to 180\u00b0 \u2212 \u03b1min";
  // A note for the Spectrum panel on what its settings do to the harmonics
  // (a carrier that is not synchronous); empty for none.
  std::function<std::string(const Settings&)> spectrum_note;
  // The time its waveforms repeat over once in their steady state (s): the
  // supply's period, or the switching period; 0 where they do not repeat
  // (a carrier that is not a whole multiple of the reference). Null for 0.
  std::function<double(const Settings&)> steady_period;
  // Its load's periodic steady state; null when it drives no load.
  std::function<SteadyState(const Settings&, const Load&)> steady;

  const EntryUse* use(std::string_view entry) const;
  // The figure's line of that key (with or without the load current's
  // panel), or null; the derived line of that key, or null.
  std::optional<LineSpec> line(std::string_view line_key, bool load_current) const;
  const DerivedLine* derived_line(std::string_view line_key) const;
  bool reads(std::string_view entry) const { return use(entry) != nullptr; }
};

// Every converter, in the order the window offers them.
const std::vector<const ConverterSpec*>& converters();
// The converter of that type code or key, or null.
const ConverterSpec* converter(int code);
const ConverterSpec* converter(std::string_view key);
// The converter of a type code the program has; throws std::logic_error
// for one it has not.
const ConverterSpec& known_converter(int code);
const ConverterSpec& known_converter(std::string_view key);
// Adds a converter after the others (a plug-in, or a test's). Its code and
// key must be new. Not thread-safe: add before any window or run reads the
// list.
void add_converter(const ConverterSpec& description);

// The descriptions, one file each.
const ConverterSpec& half_wave_converter();
const ConverterSpec& full_wave_converter();
const ConverterSpec& sine_pwm_inverter_converter();
const ConverterSpec& ac_regulator_converter();
const ConverterSpec& dc_chopper_converter();
const ConverterSpec& three_phase_bridge_converter();
const ConverterSpec& three_phase_inverter_converter();
const ConverterSpec& diode_bridge_c_converter();
const ConverterSpec& boost_converter();
const ConverterSpec& buck_boost_converter();
const ConverterSpec& three_phase_diode_bridge_c_converter();
const ConverterSpec& half_controlled_converter();

// The fewest steady periods of c at these settings that are a whole number
// of grid steps (up to 10; three where none is), as a span in s: over it a
// steady run's figures are those of any longer one. 0 where c's waveforms do
// not repeat.
double steady_window(const ConverterSpec& c, const Settings& in);

// Helpers the descriptions share: a frequency the grid aliases, a negative
// switching frequency (whose carrier is not the usual sawtooth), and a
// number as messages write it.
void warn_alias(std::vector<std::string>& out, const char* what, double f, double step);
void warn_negative_switching(const Settings& in, std::vector<std::string>& out);
std::string number(double x);
// Whether a / b is a whole number (to a billionth), b not 0.
bool whole_ratio(double a, double b);

// For the circuits the switched linear engine solves, whose load is R: a
// run of waveforms w with the steady state solved for it, from rest or in
// it, repeating at f Hz, where `what` (the frequency's name) on a grid of
// `step` is said to alias.
ModelRun engine_run(Waveforms w, double r, bool steady_start, SteadyState steady, double f,
                    const char* what, double step, std::vector<std::string>& warnings);
// The steady state `solve` gives; none (its figures not numbers) where the
// settings are refused (solve throws Failure).
SteadyState steady_or_none(const std::function<SteadyState()>& solve);

}  // namespace sim
