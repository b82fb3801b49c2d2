#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/parallel.h"
#include "sim/simulate.h"

namespace study {

// The control characteristic of a converter: its figures with the control
// variable (firing angle, modulation index or duty ratio) swept over its
// range and every other setting as given.

// What is swept for a converter: the entry, its caption, unit and range.
struct ControlVariable {
  std::string entry;    // "alpha", "m"
  std::string caption;  // "Firing angle α in degrees"
  double lo = 0, hi = 0, step = 1;
  // Points spread evenly on a logarithmic axis, `step` a decade, each
  // rounded to three significant digits (a capacitance).
  bool log = false;
  std::size_t count() const;
  double at(std::size_t k) const;
  // The point nearest x.
  std::size_t nearest(double x) const;
  // The value a fraction 0 .. 1 of the way from lo to hi, as the axis
  // spreads them.
  double along(double fraction) const;
  // The text the entry is given for point k ("45", "0.25").
  std::string text(std::size_t k) const;
};
ControlVariable control_variable(const sim::ConverterSpec& c);

// The figures of one point; NaN where a figure does not apply (THD of a DC
// output, ripple of an AC one, current without a load) or the simulation
// failed.
struct CharacteristicPoint {
  double x = 0;
  double v_mean = 0, v_rms = 0;  // load (output) voltage over whole periods
  // The output's fundamental (AC outputs): its peak, or its RMS where the
  // converter's curve is of that. Voltages are in per unit of the DC link
  // where the converter's curve is.
  double fundamental = 0;
  double thd = 0, ripple = 0;
  double i_mean = 0, power_factor = 0;  // steady state, with a load
  // The supply side, a resistor's too: its power factor, the THD of its
  // current (as a fraction) and the Class A margin of the order closest to
  // its limit, in % of that limit (negative where it fails); NaN where the
  // converter draws from no AC supply or no verdict is given.
  double supply_pf = 0, supply_thd = 0, class_a_margin = 0;
  // An output held up by a capacitor: its extremes and ripple (V); the
  // diodes' conduction each half-cycle or pulse (degrees) and the supply
  // current's peak and RMS value (A); a DC-DC converter's inductor current,
  // mean and ripple (A), and K / K_crit (continuous conduction at or above
  // 1). NaN where they do not apply.
  double v_max = 0, v_min = 0, v_ripple = 0;
  double conduction = 0, i_s_peak = 0, i_s_rms = 0;
  double i_l_mean = 0, i_l_ripple = 0, k_ratio = 0;
  std::string error;  // why this point has no figures
};

struct Characteristic {
  const sim::ConverterSpec* converter = nullptr;  // swept; null before a sweep
  ControlVariable variable;
  sim::FormTexts form;  // swept from
  std::vector<CharacteristicPoint> points;
};

// Why c is not swept from the form, in a sentence, or nothing when it
// is: no control variable, or points that would run over more than
// most_samples_per_point samples each (a point runs over the fewest whole
// steady periods where the waveforms repeat, else over the simulation time).
std::optional<std::string> sweep_refusal(const sim::ConverterSpec& c, const sim::FormTexts& form);

// Sweeps a converter from the form's texts: one SIMULATE per point, the points
// spread over the cores, each started in its periodic steady state whatever
// the form's box says, so that with a load every figure of a point is the
// steady state's. Stops with base::Cancelled when asked.
Characteristic sweep(const sim::ConverterSpec& converter, const sim::FormTexts& form,
                     const base::Control& control = {});

// The textbooks' curve for a resistive load at control value x, for the
// figure it describes: the half-wave mean Vm (1 + cos α) / (2π), the
// full-wave mean twice that, the regulator's RMS V √(1 − α/π + sin 2α / (2π)),
// the inverter's fundamental m (per unit, m up to 1), the chopper's mean D V.
// NaN where there is none (the inverter above m = 1).
double closed_form(const sim::ConverterSpec& c, const sim::Settings& settings, double x);

// What the closed forms read of the form: the supply and the modulation;
// the switching frequency, R and L, which a DC-DC converter's law reads; the
// supply's frequency and the converters' own entries (a ripple-free load's
// I_d and L_s). NaN where a text is no number.
sim::Settings closed_form_settings(const sim::FormTexts& form);

// A figure of the characteristic, plotted against the control variable.
struct CharacteristicFigure {
  std::string key;    // "v_o_mean", "thd", "supply_power_factor", ...
  std::string label;  // as the list names it: "Mean of the load voltage (V)"
  std::string axis;   // its axis's caption: "Volts", "THD (%)"
  std::function<double(const CharacteristicPoint&)> value;
};

// The figures a sweep gives: the output voltage's always; the load
// current's and power factor where its points have them; the supply's
// where the converter draws from an AC supply.
std::vector<CharacteristicFigure> characteristic_figures(const Characteristic& c);
// Every figure a sweep of converter c can give, with or without a load.
std::vector<CharacteristicFigure> characteristic_figures(const sim::ConverterSpec& c);
// The key of the figure c's textbook curve describes.
std::string curve_figure(const sim::ConverterSpec& c);

// What a characteristic is of, in two lines: the converter, and the settings
// other than the swept one, as typed.
std::vector<std::string> describe(const Characteristic& c);

// The characteristic as CSV: its description as comment lines, a header
// with units, one row per point with the closed form beside it.
std::string characteristic_csv(const Characteristic& c);

}  // namespace study
