/*
 * Estimates a run's size as simulated time over the converter's grid step.
 */
#include "study/policy.h"

#include "sim/parse.h"
#include "sim/simulate.h"

namespace study {

double samples_of(const sim::ConverterSpec& c, const sim::FormTexts& form) {
  return sim::parse_real(form.simtime).value_or(0) / c.step;
}

}  // namespace study
