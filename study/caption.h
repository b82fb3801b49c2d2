#pragma once

#include <string>
#include <vector>

#include "sim/converter.h"
#include "sim/form.h"
#include "sim/simulate.h"

namespace study {

// How the form now differs from what a run was computed from: the converter
// chosen since, or each entry changed since, in words.
std::vector<std::string> differences(const sim::SimState& run, const sim::ConverterSpec& converter,
                                     const sim::FormTexts& form);

// The line under the figure: what the figure on show was drawn from, and,
// when that is no longer what the form says, what to press to see the form's.
struct Caption {
  std::string text;
  bool stale = false;  // the figure is not the form's
};

// `shown` is the run on the figure, `stored` the last run computed (the
// same, or a newer one not yet plotted).
Caption figure_caption(const sim::SimState& shown, const sim::SimState& stored,
                       const sim::ConverterSpec& converter, const sim::FormTexts& form);

}  // namespace study
