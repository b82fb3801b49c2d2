#pragma once

#include <QString>

#include "panels/plot_names.h"

namespace panels {

// A value with its unit in engineering form: "325.269 V", "1.41421 mV",
// "12.5°", "0.8" (no unit); six significant digits.
QString engineering(double value, const QString& unit);

// A value shown as 0 when it is rounding noise: below 1e-9 of the peak of
// the series it belongs to. The one rule of every table and readout.
double noise_to_zero(double value, double peak);

// A count with its thousands apart: 6000 -> "6 000".
QString grouped(unsigned long long n);

// A count and its noun, singular or plural: "1 sample", "6 000 samples".
QString counted(unsigned long long n, const QString& noun);

}  // namespace panels
