#pragma once

#include <QString>

namespace plot {

// A value with its unit in engineering form: "325.269 V", "1.41421 mV",
// "12.5°", "0.8" (no unit); six significant digits.
QString engineering(double value, const QString& unit);

// A count with its thousands apart: 6000 -> "6 000".
QString grouped(unsigned long long n);

}  // namespace plot
