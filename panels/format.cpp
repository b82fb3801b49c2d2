/*
 * Converts numbers to display text by passing them to the study and sim formatters; counted() adds
 * a plain "s", so 0 takes the plural too.
 */
#include "panels/format.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "sim/parse.h"
#include "study/spectrum_report.h"

namespace panels {

QString engineering(double value, const QString& unit) {
  return QString::fromStdString(study::engineering(value, unit.toStdString()));
}

QString grouped(unsigned long long n) { return QString::fromStdString(sim::grouped(n)); }

QString counted(unsigned long long n, const QString& noun) {
  return grouped(n) + " " + noun + (n == 1 ? "" : "s");
}

}  // namespace panels
