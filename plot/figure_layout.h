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

// The figure for a stored simulation; no panels before the first. With a
// load, the load's current gets a panel of its own under the voltages.
inline FigureLayout figure_layout(const sim::SimState& state) {
  const sim::ConverterSpec* c = state.converter();
  return c ? c->figure(state.load != nullptr) : FigureLayout{};
}

}  // namespace plot
