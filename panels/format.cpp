#include "panels/format.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "sim/parse.h"

namespace panels {

QString engineering(double value, const QString& unit) {
  if (unit.isEmpty() || unit.startsWith(QChar(0x00b0)))
    return QString::number(value, 'g', 6) + unit;
  if (value == 0 || !std::isfinite(value)) return QString::number(value, 'g', 6) + " " + unit;
  static const char* const prefixes[] = {"p", "n", "\u00b5", "m", "", "k", "M", "G"};
  int exponent = static_cast<int>(std::floor(std::log10(std::fabs(value)) / 3)) * 3;
  exponent = std::clamp(exponent, -12, 9);
  double mantissa = value / std::pow(10.0, exponent);
  // Rounding to six digits can carry into the next prefix (999.9996 -> 1000).
  if (std::fabs(QString::number(mantissa, 'g', 6).toDouble()) >= 1000 && exponent < 9) {
    exponent += 3;
    mantissa = value / std::pow(10.0, exponent);
  }
  return QString::number(mantissa, 'g', 6) + " " +
         QString::fromUtf8(prefixes[(exponent + 12) / 3]) + unit;
}

QString grouped(unsigned long long n) { return QString::fromStdString(sim::grouped(n)); }

QString counted(unsigned long long n, const QString& noun) {
  return grouped(n) + " " + noun + (n == 1 ? "" : "s");
}

}  // namespace panels
