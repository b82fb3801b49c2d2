#pragma once

#include <string>
#include <vector>

#include "sim/load.h"

namespace study {

// One row of the steady state's table.
struct ReportRow {
  std::string what, value;
};

// x to 5 significant digits with its unit, as the tables give figures; what
// is below a billionth of `scale` is rounding noise and reads 0.
std::string figure(double x, const char* unit, double scale = 0);

// The steady state of a simulation of type s as a table: for the
// phase-controlled converters β and the conduction angle (or "continuous
// conduction"), α_min when E > 0, the means and RMS values, the powers, the
// input power and displacement factors; for the chopper the same with the
// time the current flows and its extremes.
std::vector<ReportRow> steady_rows(const sim::LoadResult& load, int s);

// The gist of it in one line, for a caption.
std::string steady_summary(const sim::LoadResult& load, int s);

}  // namespace study
