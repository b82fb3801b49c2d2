#include "sim/half_controlled.h"

#include <numbers>

#include "sim/converters/phase_controlled.h"

namespace sim {
namespace {

// What the fully controlled bridge's models serve: a load without
// inductance cannot freewheel, so the two bridges are one; nor can a
// supply whose firings find it reverse-biased (V < 0, f < 0) or none
// (α above 180°).
bool as_full_bridge(const Settings& in, const Load& load) {
  return load.l == 0 || in.v < 0 || in.f1 < 0 || in.a > 180;
}

HalfControlled circuit_of(const Settings& in, const Load& load) {
  return {in.v, in.f1, in.a, load};
}

}  // namespace

// The single-phase half-controlled bridge: a thyristor and a diode in each
// path, so that the load freewheels instead of being driven negative. With
// a resistive load, or none with inductance, it is the fully controlled
// bridge, and takes that bridge's models bit for bit.
const ConverterSpec& half_controlled_converter() {
  static const ConverterSpec description = [] {
    ConverterSpec c = phase_controlled(
        {"half-controlled", 12, "Half Controlled Bridge", "Single-phase half-controlled bridge",
         "SINGLE PHASE HALF CONTROLLED BRIDGE", SecondHalf::inverted});
    const auto full_model = c.model;
    c.model = [full_model](const Settings& in, const Load* load, bool steady_start,
                           const base::Control& control, std::vector<std::string>& warnings) {
      if (!load || as_full_bridge(in, *load)) {
        return full_model(in, load, steady_start, control, warnings);
      }
      ModelRun run{half_controlled(circuit_of(in, *load), in.tt, steady_start, control), in.f1};
      warn_alias(warnings, "supply frequency", in.f1, phase_control_step);
      if (load->e > 0 && load->e >= in.v * std::numbers::sqrt2) {
        warnings.push_back("the back-EMF " + number(load->e) +
                           " V is at or above the supply's peak, so no thyristor can "
                           "conduct and no current flows");
      }
      return run;
    };
    const auto full_steady = c.steady;
    c.steady = [full_steady](const Settings& in, const Load& load) {
      if (as_full_bridge(in, load)) return full_steady(in, load);
      return steady_or_none([&] { return half_controlled_steady(circuit_of(in, load)); });
    };
    add_ripple_free_load(c, true);
    return c;
  }();
  return description;
}

}  // namespace sim
