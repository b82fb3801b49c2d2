#include "study/policy.h"

#include "sim/parse.h"
#include "sim/simulate.h"

namespace study {

double samples_of(int s, const sim::FormTexts& form) {
  return sim::parse_real(form.simtime).value_or(0) / sim::grid_step(s);
}

}  // namespace study
