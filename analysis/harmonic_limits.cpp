/*
 * Looks up the largest harmonic current allowed at each order and compares a supply current's
 * harmonics with it, one row per order. The Class D check runs the Class A check first, keeps its
 * preconditions, fundamental and note, then replaces its rows and verdict. The queries at the end
 * read only the stored rows, so they find nothing until a check has given a verdict.
 */
#include "analysis/harmonic_limits.h"

#include <algorithm>
#include <cmath>
#include <sstream>

namespace analysis {
namespace {

std::string volts(double v) {
  std::ostringstream out;
  out.precision(6);
  out << v;
  return out.str();
}

}  // namespace

double class_a_limit(int h) {
  if (h < 2 || h > 40) return 0;
  if (h % 2 == 1) {
    switch (h) {
      case 3:
        return 2.30;
      case 5:
        return 1.14;
      case 7:
        return 0.77;
      case 9:
        return 0.40;
      case 11:
        return 0.33;
      case 13:
        return 0.21;
      default:
        // 0.15 * 15 is worked out first, as a double, so dividing by h does not truncate: order 21
        // gets 2.25 / 21, about 0.107 A.
        return 0.15 * 15 / h;
    }
  }
  switch (h) {
    case 2:
      return 1.08;
    case 4:
      return 0.43;
    case 6:
      return 0.30;
    default:
      return 0.23 * 8 / h;
  }
}

ClassACheck check_class_a(double rms, std::span<const double> order_rms, double supply_rms) {
  ClassACheck out;
  if (order_rms.size() > 1) out.fundamental_rms = order_rms[1];
  if (rms > class_a_max_current) {
    out.note = "the standard does not apply: the input current is more than 16 A RMS per phase";
    return out;
  }
  // Converted to int before the subtraction, so an empty span gives -1 and not a huge unsigned
  // value.
  const int orders = static_cast<int>(order_rms.size()) - 1;
  if (orders < 40) {
    out.note = "the harmonics stop at order " + std::to_string(std::max(orders, 0)) +
               ", short of the 40 the limits go to";
    return out;
  }
  out.verdict = Verdict::pass;
  for (int h = 2; h <= 40; ++h) {
    LimitRow row;
    row.order = h;
    row.rms = order_rms[static_cast<std::size_t>(h)];
    row.limit = class_a_limit(h);
    row.margin = row.limit - row.rms;
    if (row.margin < 0) out.verdict = Verdict::fail;
    out.rows.push_back(row);
  }
  if (std::fabs(supply_rms - class_a_nominal_voltage) > 1e-9 * class_a_nominal_voltage) {
    out.note = "the limits are given for 230 V line-to-neutral systems; this supply is " +
               volts(supply_rms) + " V";
  }
  return out;
}

double class_d_limit(int h, double watts) {
  if (h < 3 || h > 39 || h % 2 == 0) return 0;
  double ma_per_watt = 3.85 / h;
  switch (h) {
    case 3:
      ma_per_watt = 3.4;
      break;
    case 5:
      ma_per_watt = 1.9;
      break;
    case 7:
      ma_per_watt = 1.0;
      break;
    case 9:
      ma_per_watt = 0.5;
      break;
    case 11:
      ma_per_watt = 0.35;
      break;
    default:
      break;
  }
  // From mA to A, then capped: order 15 at 600 W gives 3.85 / 15 * 0.6 = 0.154 A, so the Class A
  // limit of 0.15 A holds.
  return std::min(ma_per_watt * 1e-3 * watts, class_a_limit(h));
}

ClassACheck check_class_d(double rms, std::span<const double> order_rms, double supply_rms,
                          double watts) {
  ClassACheck out = check_class_a(rms, order_rms, supply_rms);
  out.iec_class = "D";
  out.rows.clear();
  if (out.verdict == Verdict::not_applicable) return out;
  // Written as a negated range so that a NaN wattage also ends here.
  if (!(watts > class_d_least_power && watts <= class_d_most_power)) {
    out.verdict = Verdict::not_applicable;
    out.note = "Class D applies above 75 W and up to 600 W of input power; this draws " +
               volts(watts) + " W" + (out.note.empty() ? "" : "; " + out.note);
    return out;
  }
  // The Class A verdict must not carry over: an even order can fail there but has no Class D
  // limit.
  out.verdict = Verdict::pass;
  for (int h = 3; h <= 39; h += 2) {
    LimitRow row;
    row.order = h;
    row.rms = order_rms[static_cast<std::size_t>(h)];
    row.limit = class_d_limit(h, watts);
    row.margin = row.limit - row.rms;
    if (row.margin < 0) out.verdict = Verdict::fail;
    out.rows.push_back(row);
  }
  return out;
}

// A failing order has a negative share, so it sorts before those that pass; on a tie the earlier
// row wins. The pointer is into rows and lasts only while they are unchanged.
const LimitRow* ClassACheck::worst() const {
  const auto at =
      std::min_element(rows.begin(), rows.end(),
                       [](const LimitRow& x, const LimitRow& y) { return x.share() < y.share(); });
  return at == rows.end() ? nullptr : &*at;
}

std::vector<int> ClassACheck::failing() const {
  std::vector<int> orders;
  for (const LimitRow& r : rows) {
    if (r.margin < 0) orders.push_back(r.order);
  }
  return orders;
}

std::vector<int> ClassACheck::at_limit() const {
  std::vector<int> orders;
  for (const LimitRow& r : rows) {
    // An order can be in failing() too: 2.301 A at order 3 has a margin of -0.001 A, within the
    // 0.0023 A allowed.
    if (r.at_limit()) orders.push_back(r.order);
  }
  return orders;
}

const char* verdict_key(Verdict v) {
  switch (v) {
    case Verdict::pass:
      return "pass";
    case Verdict::fail:
      return "fail";
    case Verdict::not_applicable:
      break;
  }
  // Also reached by a value outside the enumerators.
  return "not_applicable";
}

}  // namespace analysis
