#include "sim/converter.h"

#include <cmath>
#include <deque>
#include <stdexcept>

#include "sim/parse.h"

namespace sim {
namespace {

std::vector<const ConverterSpec*>& list() {
  static std::vector<const ConverterSpec*> all = {
      &half_wave_converter(),    &full_wave_converter(),  &sine_pwm_inverter_converter(),
      &ac_regulator_converter(), &dc_chopper_converter(),
  };
  return all;
}

}  // namespace

const EntryUse* ConverterSpec::use(std::string_view entry) const {
  for (const EntryUse& e : entries) {
    if (e.name == entry) return &e;
  }
  return nullptr;
}

const std::vector<const ConverterSpec*>& converters() { return list(); }

const ConverterSpec* converter(int code) {
  for (const ConverterSpec* c : list()) {
    if (c->code == code) return c;
  }
  return nullptr;
}

const ConverterSpec* converter(std::string_view key) {
  for (const ConverterSpec* c : list()) {
    if (c->key == key) return c;
  }
  return nullptr;
}

void add_converter(const ConverterSpec& spec) {
  if (spec.code <= 0 || converter(spec.code) || converter(std::string_view(spec.key))) {
    throw std::logic_error(std::string("converter ") + spec.key + " is already known");
  }
  // Kept for the life of the program, as the built-in ones are; a deque
  // never moves what it holds.
  static std::deque<ConverterSpec> added;
  added.push_back(spec);
  list().push_back(&added.back());
}

PanelSpec load_current_panel(int slot, Role role, int repeats) {
  PanelSpec p{{{slot, "LOAD CURRENT", role, repeats}}, "", "Amperes", "A", true};
  p.extinction_marks = true;
  return p;
}

std::string number(double x) { return format_number(x); }

void warn_alias(std::vector<std::string>& out, const char* what, double f, double step) {
  // A frequency at or above half the sample rate of the grid aliases.
  const double nyquist = 0.5 / step;
  if (std::fabs(f) >= nyquist) {
    out.push_back("the " + std::string(what) + " of " + number(f) +
                  " Hz is at or above half the sample rate of the " + number(step * 1e6) +
                  " \u00b5s grid (" + number(nyquist) + " Hz), so the waveforms alias");
  }
}

}  // namespace sim
