#pragma once

#include "sim/converter.h"
#include "sim/figure.h"
#include "sim/simulate.h"

namespace plot {

// Figure size: 6 x 5 inches at 100 dots per inch.
inline constexpr int figure_width = 600;
inline constexpr int figure_height = 500;

using sim::analysable;
using sim::dc_side;
using sim::FigureLayout;
using sim::is_output;
using sim::LineSpec;
using sim::PanelSpec;
using sim::Role;

// The figure for stored type s; no panels for a type that has no figure.
// With load_current, the load's current (the slot after the type's own) gets
// a panel of its own under the voltages.
inline FigureLayout figure_layout(int s, bool load_current = false) {
  const sim::ConverterSpec* c = sim::converter(s);
  return c ? c->figure(load_current) : FigureLayout{};
}

// The figure for a stored simulation.
inline FigureLayout figure_layout(const sim::SimState& state) {
  return figure_layout(state.s, state.load != nullptr);
}

}  // namespace plot
