/*
 * Puts a computed spectrum into words and into CSV. spectrum_rows() turns the spectrum and its
 * merits into label and value texts, choosing rows by whether the line is derived or on the DC
 * side; spectrum_csv() repeats the rows it is given as # lines above a table of the harmonics. No
 * state is kept between calls.
 */
#include "study/spectrum_report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

#include "analysis/statistics.h"
#include "sim/parse.h"
#include "study/table.h"

namespace study {
namespace {

// printf's way with one double: "%.6g", "%.2f".
std::string printed(const char* format, double x) {
  char text[64];
  std::snprintf(text, sizeof text, format, x);
  return text;
}

// v is a fraction: 0.05 reads "5 %". V₁ is tested first, so that a non-finite one is not reported
// as zero.
std::string percent(const std::optional<double>& v, double v1) {
  if (!std::isfinite(v1)) return "undefined (V\u2081 is not a finite number)";
  if (!v) return "undefined (V\u2081 = 0)";
  // Below this it is the rounding of the transform, not distortion.
  return printed("%.5g", *v < 1e-9 ? 0.0 : *v * 100) + " %";
}

std::string ratio(const std::optional<double>& v, double dc) {
  if (!std::isfinite(dc)) return "undefined (V_dc is not a finite number)";
  return v ? printed("%.6g", *v) : std::string("undefined (V_dc = 0)");
}

std::string counted(unsigned long long n, const char* noun) {
  return sim::grouped(n) + " " + noun + (n == 1 ? "" : "s");
}

}  // namespace

MethodWords method_words(analysis::Method m) {
  switch (m) {
    case analysis::Method::flat_top:
      return {"flat_top", "flat-top window", ", flat-top window"};
    case analysis::Method::plain:
      return {"plain", "whole periods as they are", ", as they are"};
    case analysis::Method::coherent:
      // Leaves the switch for the return below, whose empty note adds nothing to the "Analysed"
      // row.
      break;
  }
  return {"coherent", "coherent whole periods", ""};
}

// The exponent is rounded down to a multiple of three: 0.00123 V has log10 about -2.91, which
// gives -3, a mantissa of 1.23 and "1.23 mV".
std::string engineering(double value, std::string_view unit) {
  const std::string u(unit);
  if (u.empty() || u.rfind("\u00b0", 0) == 0) return printed("%.6g", value) + u;
  // Zero and non-finite values have no logarithm that could be cast to an int exponent.
  if (value == 0 || !std::isfinite(value)) return printed("%.6g", value) + " " + u;
  static const char* const prefixes[] = {"p", "n", "\u00b5", "m", "", "k", "M", "G"};
  int exponent = static_cast<int>(std::floor(std::log10(std::fabs(value)) / 3)) * 3;
  // Keeps the prefix index below within 0 to 7; beyond the ends the mantissa grows or shrinks
  // instead, so 5e12 V reads "5000 GV".
  exponent = std::clamp(exponent, -12, 9);
  double mantissa = value / std::pow(10.0, exponent);
  // Rounding to six digits can carry into the next prefix (999.9996 -> 1000).
  if (std::fabs(std::stod(printed("%.6g", mantissa))) >= 1000 && exponent < 9) {
    exponent += 3;
    mantissa = value / std::pow(10.0, exponent);
  }
  return printed("%.6g", mantissa) + " " + prefixes[(exponent + 12) / 3] + u;
}

// from and to are in seconds and shown in milliseconds. The phase is read straight from s.h[1], so
// the spectrum must reach order 1.
std::vector<SpectrumRow> spectrum_rows(const analysis::Spectrum& s, const analysis::Merits& m,
                                       const Line& line, double from, double to) {
  auto v = [&](double x) { return engineering(analysis::noise_to_zero(x, s.peak), line.unit); };
  const bool dc = sim::dc_side(line.role);
  std::vector<SpectrumRow> rows = {
      {"Analysed", printed("%.6g", from * 1000) + " \u2013 " + printed("%.6g", to * 1000) +
                       " ms,\n" + std::to_string(s.periods) + " whole period" +
                       (s.periods == 1 ? "" : "s") + ",\n" + counted(s.samples, "sample") +
                       method_words(s.method).note},
      {"DC (mean)", v(s.dc)},
      {"Fundamental frequency", printed("%.10g", std::fabs(s.f1)) + " Hz"},
      {"Fundamental peak", v(s.amplitude(1))},
      {"Fundamental RMS", v(s.amplitude(1) / std::numbers::sqrt2)},
      {"Fundamental phase", printed("%.2f", s.h[1].phase * 180 / std::numbers::pi) + "\u00b0"},
      {"Total RMS", v(s.rms)},
  };
  // THD measures the distortion of an AC quantity; of a DC-side output the
  // ripple and form factors say what there is to say.
  if (dc) {
    rows.push_back({"THD", "not defined for a DC output"});
  } else {
    rows.push_back({"THD", percent(m.thd, s.amplitude(1)) + "\n(h = 2 \u2026 " +
                               std::to_string(m.up_to) + ")"});
  }
  if (line.isDerived()) rows.push_back({"Weighted THD", percent(m.weighted_thd, s.amplitude(1))});
  if (dc) {
    rows.push_back({"Form factor", ratio(m.form_factor, s.dc)});
    rows.push_back({"Ripple factor", ratio(m.ripple_factor, s.dc)});
  }
  return rows;
}

std::string spectrum_csv(const std::vector<std::string>& about,
                         const std::vector<SpectrumRow>& rows, const analysis::Spectrum& s,
                         const std::string& unit) {
  std::string out;
  for (const std::string& line : about) out += "# " + line + "\n";
  // The figures of the table beside the chart, as the window shows them.
  for (const SpectrumRow& r : rows) {
    std::string value = r.value;
    // The "Analysed" and THD values hold line breaks; one left in would start a line without its
    // #.
    std::replace(value.begin(), value.end(), '\n', ' ');
    out += "# " + r.what + ": " + value + "\n";
  }
  out += "Frequency in Hz,Order,Amplitude (peak)" + (unit.empty() ? std::string() : " in " + unit) +
         ",Phase in degrees\n";
  // Order 0 is the DC part, and the last order is included. Amplitudes go out in the plain unit,
  // without the prefixes or noise rounding of the rows above.
  for (std::size_t k = 0; k <= s.orders(); ++k) {
    out += csv_number(static_cast<double>(k) * std::fabs(s.f1)) + "," + std::to_string(k) + "," +
           csv_number(s.h[k].amplitude) + "," + csv_number(s.h[k].phase * 180 / std::numbers::pi) +
           "\n";
  }
  return out;
}

}  // namespace study
