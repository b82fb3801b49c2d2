#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace sim {

// What a line is, so that tools pick lines by what they are rather than by
// their labels.
enum class Role {
  angle,       // supply phase angle, degrees
  input,       // the supply voltage
  output_ac,   // the converter's output, an AC quantity (regulator)
  output_dc,   // the converter's output, a DC-side quantity (rectifiers, chopper)
  carrier,     // per unit
  reference,   // per unit
  duty,        // per unit
  gate,        // 0 or 1
  current_ac,  // the load's current, an AC quantity (regulator), A
  current_dc,  // the load's current on the DC side (rectifiers, chopper), A
  pole,        // a leg's pole voltage against the DC link's negative rail, V
};

// The lines a spectrum is offered for: voltages, currents and the inverter's
// references; not angles, gates, carriers or a constant duty ratio.
inline bool analysable(Role r) {
  return r == Role::input || r == Role::output_ac || r == Role::output_dc || r == Role::reference ||
         r == Role::current_ac || r == Role::current_dc || r == Role::pole;
}
inline bool dc_side(Role r) { return r == Role::output_dc || r == Role::current_dc; }
inline bool is_output(Role r) { return r == Role::output_ac || r == Role::output_dc; }

// One named line of a panel: the waveform in slot amplitude `slot`, known
// everywhere else by its key.
struct LineSpec {
  std::string key;  // fixed, for files, the command line and the panels: "v_o"
  int slot;         // 1 .. the converter's slot count
  std::string name;
  Role role;
  // The line repeats at this multiple of the simulation's frequency (the
  // full-wave output at twice the supply's); its spectrum is of that.
  int repeats = 1;

  bool operator==(const LineSpec&) const = default;
};

struct PanelSpec {
  std::vector<LineSpec> lines;  // drawn in this order, later on top
  std::string title;            // empty: none
  std::string y_caption;
  std::string y_unit;  // of its values in readouts and tables: "V", "°", "" (per unit)
  bool legend;
  // A fixed value range at home, instead of the lines' extremes.
  std::optional<std::pair<double, double>> y_range = std::nullopt;
  // A dashed line at the mean of the panel's first line over whole periods,
  // labelled with its value.
  bool mean_line = false;
  // Marks where the load's current died, on the zero line.
  bool extinction_marks = false;

  bool operator==(const PanelSpec&) const = default;
};

struct FigureLayout {
  std::vector<PanelSpec> panels;  // top to bottom
  std::string x_caption;          // under the bottom panel only

  bool operator==(const FigureLayout&) const = default;
};

// The load current's panel: the line i_o in the slot after the converter's
// own, its role AC or DC, repeating as the output does.
PanelSpec load_current_panel(int slot, Role role, int repeats);

}  // namespace sim
