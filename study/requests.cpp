/*
 * Turns a line and a range of samples into analysis input. Both functions fetch the values through
 * values_of(); one packs them with their period and start time, the other reduces them at once.
 */
#include "study/requests.h"

#include <cmath>

namespace study {

analysis::SpectrumRequest spectrum_request(const sim::SimState& run, const Line& line,
                                           const Samples& samples, std::size_t thd_orders,
                                           const base::Control& control) {
  const LineValues v = values_of(run, line, samples, control);
  analysis::SpectrumRequest request;
  request.values = v.values;
  // The values are only a span, so their owner has to travel with them beyond this call.
  request.owner = v.owner;
  request.step = run.step;
  // A negative frequency (a reversed sequence, mirrored references) repeats
  // with the same period.
  request.f1 = std::fabs(run.f1) * line.repeats;
  request.start = run.time && samples.first < run.time->size() ? (*run.time)[samples.first] : 0;
  request.thd_orders = thd_orders;
  return request;
}

analysis::SeriesStats statistics(const sim::SimState& run, const Line& line, const Samples& samples,
                                 const base::Control& control) {
  const LineValues v = values_of(run, line, samples, control);
  return analysis::series_stats(v.values, 0, v.values.size());
}

}  // namespace study
