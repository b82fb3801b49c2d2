/*
 * Checks, warnings and sweep settings shared by the diode bridges with a DC-link capacitor. An
 * unusable supply frequency throws, while a negative voltage only adds a warning.
 */
#include "sim/converters/capacitor_bridge.h"

#include "sim/switched_linear.h"

namespace sim {

void check_bridge_supply(const Settings& in) {
  // The negated test also refuses NaN. It comes first, so the period count below is taken with a
  // positive frequency.
  if (!(in.f1 > 0)) {
    throw ZeroFrequency("the supply frequency " + number(in.f1) +
                            " Hz leaves the capacitor no period to charge over",
                        "freq");
  }
  if (in.tt * in.f1 > linear::most_periods) {
    throw EntryFault("\"Supply Frequency in Hz\": " + number(in.f1) + " Hz over " + number(in.tt) +
                         " s is " + number(in.tt * in.f1) +
                         " supply periods, more than the 10^6 traced exactly: lower it or "
                         "shorten the simulation time",
                     "freq");
  }
}

void warn_inverted_supply(const Settings& in, std::vector<std::string>& out) {
  if (in.v < 0) {
    out.push_back("the RMS value " + number(in.v) +
                  " V is negative: the supply is computed inverted, which the bridge "
                  "rectifies alike");
  }
}

void sweep_capacitance(ConverterSpec& c) {
  c.control.entry = "cload";
  c.control.caption = "Capacitance C in \u00b5F";
  // Being logarithmic, the third number is points per decade, not a spacing: 10, 12.6, 15.8 and so
  // on.
  c.control.range = {10, 10000, 10, true};
  c.control.curve = Curve::mean_v;
}

}  // namespace sim
