/*
 * Picks the index range of a run's samples that a time window covers, trimmed to whole periods on
 * request.
 */
#include "study/window.h"

#include <cmath>

#include "analysis/statistics.h"

namespace study {

Samples samples_in(const sim::SimState& run, Window window, bool whole_periods) {
  Samples out;
  out.from = window.from;
  out.to = window.to;
  if (!run.time || run.time->empty()) return out;
  const auto& t = *run.time;
  const analysis::SampleRange r =
      analysis::samples_within(t, window.from, window.to, run.step * 1e-6);
  out.first = r.first;
  out.last = r.last;
  if (whole_periods && run.f1 > 0 && std::isfinite(run.f1) && out.count() > 0) {
    const analysis::WholePeriods w = analysis::whole_periods_in(out.count(), run.step, run.f1);
    // A window shorter than one period stays uncut, with periods left at 0.
    if (w.periods > 0) {
      out.last = out.first + w.samples;
      out.periods = w.periods;
      out.from = t[out.first];
      // The end lies one step past the last sample: 2000 samples of 10 µs from 0 end at 0.02 s.
      out.to = out.from + static_cast<double>(w.samples) * run.step;
    }
  }
  return out;
}

Window whole(const sim::SimState& run) {
  if (!run.time || run.time->empty()) return {};
  return {run.time->front(), run.time->back()};
}

}  // namespace study
