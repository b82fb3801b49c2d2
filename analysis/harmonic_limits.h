#pragma once

#include <cmath>
#include <span>
#include <string>
#include <vector>

namespace analysis {

// The harmonic current limits of IEC 61000-3-2 for Class A equipment (which
// names independent phase control dimmers), A RMS, for orders 2 to 40:
// odd 3: 2.30, 5: 1.14, 7: 0.77, 9: 0.40, 11: 0.33, 13: 0.21, 15 to 39:
// 0.15 · 15 / h; even 2: 1.08, 4: 0.43, 6: 0.30, 8 to 40: 0.23 · 8 / h. 0
// for an order it has no limit for.
double class_a_limit(int order);

// The standard applies to equipment drawing up to 16 A per phase; its limits
// are given for 230 V line-to-neutral systems.
inline constexpr double class_a_max_current = 16;       // A RMS, fundamental
inline constexpr double class_a_nominal_voltage = 230;  // V RMS

enum class Verdict { pass, fail, not_applicable };

struct LimitRow {
  int order = 0;
  double rms = 0;                                  // the harmonic current, A RMS
  double limit = 0;                                // A RMS
  double margin = 0;                               // limit − rms: negative where the order fails
  double share() const { return margin / limit; }  // of the limit, as a fraction
  // Within 0.1 % of its limit, either side: a verdict a small change of
  // the settings could turn.
  bool at_limit() const { return std::fabs(margin) <= 0.001 * limit; }
};

// A supply current's harmonics against the Class A limits: an idealised
// check of the computed steady state, not a compliance test (the standard
// measures over 200 ms windows under its own test conditions).
struct ClassACheck {
  const char* iec_class = "A";  // the class whose limits it applied: "A" or "D"
  Verdict verdict = Verdict::not_applicable;
  std::vector<LimitRow> rows;  // orders 2 to 40, when a verdict is given
  double fundamental_rms = 0;  // A
  // The order closest to its limit, by its margin's share of the limit;
  // null without rows.
  const LimitRow* worst() const;
  // The orders above their limits, in order; those within 0.1 % of them.
  std::vector<int> failing() const;
  std::vector<int> at_limit() const;
  // What to say beside the verdict: above 16 A the standard does not
  // apply; at another supply voltage than 230 V its limits were not made
  // for it. Empty otherwise.
  std::string note;
};

// Checks a supply current fed at `supply_rms` volts from its RMS value and
// the RMS values of its orders, order_rms[h] for h = 1 .. 40 ([0] is not
// read). Fewer orders give no verdict (not_applicable) and say why.
ClassACheck check_class_a(double rms, std::span<const double> order_rms, double supply_rms);

// The Class D limits (personal computers, monitors, television receivers)
// for a current drawing `watts` of active power per phase, A RMS: for the
// odd orders 3: 3.4, 5: 1.9, 7: 1.0, 9: 0.5, 11: 0.35 and 13 to 39:
// 3.85 / h mA per watt, none above the Class A limit; 0 for an order it has
// no limit for (the even ones, 40).
double class_d_limit(int order, double watts);
inline constexpr double class_d_least_power = 75;  // W: at or below it Class D does not apply
inline constexpr double class_d_most_power = 600;  // W: the limits go up to it

// As check_class_a, against the Class D limits for `watts` of active power
// per phase, over the odd orders 3 to 39; outside 75 W < P ≤ 600 W no
// verdict (not_applicable), saying why.
ClassACheck check_class_d(double rms, std::span<const double> order_rms, double supply_rms,
                          double watts);

const char* verdict_key(Verdict v);  // "pass", "fail", "not_applicable"

}  // namespace analysis
