#pragma once

#include <cstddef>

#include "analysis/harmonics.h"
#include "analysis/statistics.h"
#include "base/parallel.h"
#include "study/lines.h"
#include "study/window.h"

namespace study {

// The spectrum of a line over some samples of its run: against the line's
// own period (the full-wave output repeats at twice the supply frequency),
// its THD up to `thd_orders`. The request keeps the values alive. Throws as
// values_of().
analysis::SpectrumRequest spectrum_request(const sim::SimState& run, const Line& line,
                                           const Samples& samples, std::size_t thd_orders,
                                           const base::Control& control = {});

// The statistics of a line over some samples of its run.
analysis::SeriesStats statistics(const sim::SimState& run, const Line& line, const Samples& samples,
                                 const base::Control& control = {});

}  // namespace study
