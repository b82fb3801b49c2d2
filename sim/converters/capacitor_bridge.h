#pragma once

#include <string>
#include <vector>

#include "sim/converter.h"

namespace sim {

// What the diode bridges with a DC-link capacitor share.

// The supply has a period, and the run holds at most linear::most_periods
// of them. Throws ZeroFrequency or EntryFault, naming "freq".
void check_bridge_supply(const Settings& in);

// A negative RMS value: the supply is computed inverted, which a bridge
// rectifies alike.
void warn_inverted_supply(const Settings& in, std::vector<std::string>& out);

// Its characteristic: over C on a logarithmic axis, 10 points a decade; no
// closed form, the diodes' switchings being transcendental.
void sweep_capacitance(ConverterSpec& c);

}  // namespace sim
