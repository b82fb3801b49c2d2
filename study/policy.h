#pragma once

#include "sim/converter.h"
#include "sim/form.h"

namespace study {

// How many samples a SIMULATE of converter c would compute from the form:
// its simulation time over its grid step; 0 when the time does not read.
double samples_of(const sim::ConverterSpec& c, const sim::FormTexts& form);

// A run of more samples than this takes seconds: a live frame of it shows
// its progress, with Cancel, as SIMULATE does.
inline constexpr double long_run_samples = 2e7;

// A characteristic sweeps only forms of at most this many samples a point:
// each point is a whole SIMULATE, and a sweep of longer ones would take
// minutes and hold two long simulations at once.
inline constexpr double most_samples_per_point = 2e6;

}  // namespace study
