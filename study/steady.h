#pragma once

#include <string>
#include <vector>

#include "sim/converter.h"
#include "sim/load.h"

namespace study {

// One row of the steady state's table.
struct ReportRow {
  std::string what, value;
};

// x to 5 significant digits with its unit, as the tables give figures; what
// is below a billionth of `scale` is rounding noise and reads 0.
std::string figure(double x, const char* unit, double scale = 0);

// A power or displacement factor as every table gives it: noise against 1
// reads 0, and rounding never takes it past ±1.
double factor(double x);

// The steady state of a simulation of converter c as a table: for the
// phase-controlled converters β and the conduction angle (or "continuous
// conduction"), α_min when E > 0, the means and RMS values, the powers, the
// input power and displacement factors; for the chopper the same with the
// time the current flows and its extremes.
std::vector<ReportRow> steady_rows(const sim::LoadResult& load, const sim::ConverterSpec& c);

// One figure of the steady state as a number, for programs: a fixed
// snake_case key, its value (NaN where it is not defined: no current flows)
// and its unit ("V", "A", "W", "deg", "s", "" for a ratio).
struct SteadyFigure {
  const char* key;
  double value;
  const char* unit;
  // A figure that is a word rather than a number ("ccm"); value is then NaN.
  const char* text = nullptr;
};

// The figures steady_rows gives as text, the same ones for the same run,
// rounding noise (below a billionth of the quantity's scale) as 0:
// v_o_mean, v_o_rms, i_o_mean, i_o_rms, power_r, and as they apply
// beta_deg, conduction_deg, extinction_s, period_s, alpha_min_deg,
// alpha_max_deg, i_max, i_min, power_e, power_factor, displacement_factor;
// for a star load v_an_rms, i_a_rms, power_r, load_power_factor; for a
// DC-DC converter mode ("ccm" or "dcm"), k, k_crit, the output's and the
// inductor's figures.
std::vector<SteadyFigure> steady_figures(const sim::LoadResult& load, const sim::ConverterSpec& c);

// The gist of it in one line, for a caption.
std::string steady_summary(const sim::LoadResult& load, const sim::ConverterSpec& c);

}  // namespace study
