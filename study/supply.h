#pragma once

#include <optional>
#include <vector>

#include "analysis/harmonic_limits.h"
#include "sim/simulate.h"
#include "study/steady.h"

namespace study {

// What a converter draws from its supply in the periodic steady state, a
// resistor's current too: from the closed forms of the steady state's
// supply current, as exact as its other figures.
struct SupplySide {
  bool dc = false;                           // a DC supply: no phase, factors or harmonic limits
  int phases = 1;                            // the powers are those of this many phases alike
  double v_rms = 0;                          // the supply voltage (line-to-neutral), V
  double i_rms = 0, i_mean = 0, i_peak = 0;  // A
  double i1_rms = 0;                         // the fundamental, A
  double i1_phase = 0;        // its angle from the supply voltage's, degrees; negative lags
  std::optional<double> thd;  // to order 40, as a fraction
  double distortion_factor = 0, displacement_factor = 0, power_factor = 0, crest_factor = 0;
  double apparent = 0, active = 0, reactive = 0;  // VA, W, var (the fundamental's)
  analysis::ClassACheck class_a;                  // AC supplies only
  // The current's harmonics, peak, A: [h] for h = 1 .. 40 ([0] is 0).
  std::vector<double> harmonics;
};

// None for a converter that draws nothing from a supply it models (the
// inverters), a supply voltage of 0 or below, or settings without a steady
// state.
std::optional<SupplySide> supply_side(const sim::ConverterSpec& c, const sim::Settings& in,
                                      const sim::SteadyState& steady);
// The run's: its load's steady state, or a resistor's worked out.
std::optional<SupplySide> supply_side(const sim::SimState& run);

// As the Steady state panel shows it.
std::vector<ReportRow> supply_rows(const SupplySide& s);

}  // namespace study
