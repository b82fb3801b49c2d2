#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/parallel.h"
#include "sim/converter.h"
#include "sim/simulate.h"
#include "study/window.h"

namespace study {

// One line of a run: a stored slot its figure draws, or a line the
// converter derives from the stored ones (the inverter's output).
struct Line {
  std::string key;   // the converter's, for files and choices: "v_o"
  std::string name;  // as the figure's legend has it
  std::string unit;  // "V", "A", "°", "" (per unit)
  sim::Role role;
  int repeats = 1;   // it repeats at this multiple of the run's frequency
  int slot = 0;      // its stored slot; 0 for a derived line
  int derived = -1;  // which of the converter's derived lines, else -1
  bool isDerived() const { return derived >= 0; }
};

// The lines of a run: the derived ones first (what one asks about, though
// the figure draws only the lines they come from), then the figure's in
// panel and drawing order. None before the first simulation.
std::vector<Line> lines_of(const sim::SimState& run);

// Which lines a run has: its converter's, with or without the load's. Runs
// alike here have the same lines; a panel that lists lines remakes its list
// when the run on show differs.
inline std::pair<const sim::ConverterSpec*, bool> lines_kind(const sim::SimState& run) {
  return {run.converter(), run.load != nullptr};
}

// The run's line of that key, or none.
std::optional<Line> line_of(const sim::SimState& run, std::string_view key);

// The key of c's line that a file or the command line names by its key
// (exactly) or by its legend (in any case); empty when c has no such line,
// with or without a load.
std::string line_key(const sim::ConverterSpec& c, std::string_view key_or_name);
// The legend of c's line of that key; empty when c has none.
std::string line_name(const sim::ConverterSpec& c, std::string_view key);

// Whether the line is the converter's output voltage.
bool is_output_of(const sim::SimState& run, const Line& line);

// The lines a spectrum is offered for (voltages, currents, references).
std::vector<Line> analysable_lines(const sim::SimState& run);

// The values of a line over some samples of its run, and what keeps them
// alive: the stored waveform itself, or the derived line worked out for
// just those samples.
struct LineValues {
  std::span<const double> values;
  std::shared_ptr<const void> owner;
};

// Throws base::Failure when the run does not have the line's slot or the
// samples are outside it, base::Cancelled when stopped.
LineValues values_of(const sim::SimState& run, const Line& line, const Samples& samples,
                     const base::Control& control = {});

}  // namespace study
