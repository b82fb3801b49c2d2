#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "sim/simulate.h"

namespace plot {

// Figure size: 6 x 5 inches at 100 dots per inch.
inline constexpr int figure_width = 600;
inline constexpr int figure_height = 500;

// One named line of a panel: the waveform in slot amplitude `slot`.
struct LineSpec {
  int slot;  // 1 .. sim::slot_count
  std::string name;
  bool spectrum = true;  // offered to the spectrum (voltages; not gates or angles)
};

struct PanelSpec {
  std::vector<LineSpec> lines;  // drawn in this order, later on top
  std::string title;               // empty: none
  std::string y_caption;
  std::string y_unit;  // shown in the pointer readout
  bool legend;
  // A fixed value range at home, instead of the lines' extremes.
  std::optional<std::pair<double, double>> y_range = std::nullopt;
  // A dashed line at the mean of the panel's first line over whole periods,
  // labelled with its value.
  bool mean_line = false;
};

struct FigureLayout {
  std::vector<PanelSpec> panels;  // top to bottom
  std::string x_caption;          // under the bottom panel only
};

// The figure for stored type s; no panels for a type that has no figure.
FigureLayout figure_layout(int s);

}  // namespace plot
