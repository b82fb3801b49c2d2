#pragma once

#include <QString>

#include "analysis/statistics.h"
#include "panels/plot_names.h"

namespace panels {

// A value with its unit in engineering form: "325.269 V", "1.41421 mV",
// "12.5°", "0.8" (no unit); six significant digits.
QString engineering(double value, const QString& unit);

// A value shown as 0 when it is rounding noise: the one rule of every table,
// readout, CSV file and report.
using analysis::noise_to_zero;

// A count with its thousands apart: 6000 -> "6 000".
QString grouped(unsigned long long n);

// A count and its noun, singular or plural: "1 sample", "6 000 samples".
QString counted(unsigned long long n, const QString& noun);

}  // namespace panels
