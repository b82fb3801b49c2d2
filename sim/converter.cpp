/*
 * Holds the list of converter descriptions that lookups by code or key walk, and the helpers the
 * descriptions share for panels, steady periods, warnings and run results. The list keeps
 * pointers: built-in descriptions come from their own functions, added ones are copied and kept by
 * add_converter. A newcomer is checked against both the list and the form before it joins, so
 * later lookups find it like a built-in one. The known_ lookups turn a miss into std::logic_error,
 * where the plain ones return null.
 */
#include "sim/converter.h"

#include <cmath>
#include <deque>
#include <limits>
#include <memory>
#include <stdexcept>

#include "sim/parse.h"

namespace sim {
namespace {

std::vector<const ConverterSpec*>& list() {
  // Built on the first call, so it does not depend on the order in which source files initialise
  // their statics. The reference is not const because add_converter appends here.
  static std::vector<const ConverterSpec*> all = {
      &half_wave_converter(),
      &full_wave_converter(),
      &sine_pwm_inverter_converter(),
      &ac_regulator_converter(),
      &dc_chopper_converter(),
      &three_phase_bridge_converter(),
      &three_phase_inverter_converter(),
      &diode_bridge_c_converter(),
      &boost_converter(),
      &buck_boost_converter(),
      &three_phase_diode_bridge_c_converter(),
      &half_controlled_converter(),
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

// Returns a copy, not a pointer: figure() builds its layout anew on each call, and the layout is
// gone once this returns. With load_current false, a line of the load current's panel is not
// found.
std::optional<LineSpec> ConverterSpec::line(std::string_view line_key, bool load_current) const {
  for (const PanelSpec& panel : figure(load_current).panels) {
    for (const LineSpec& l : panel.lines) {
      if (l.key == line_key) return l;
    }
  }
  return std::nullopt;
}

const DerivedLine* ConverterSpec::derived_line(std::string_view line_key) const {
  for (const DerivedLine& d : derived) {
    if (d.key == line_key) return &d;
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

const ConverterSpec& known_converter(int code) {
  const ConverterSpec* c = converter(code);
  if (!c) throw std::logic_error("no converter type " + std::to_string(code));
  return *c;
}

const ConverterSpec& known_converter(std::string_view key) {
  const ConverterSpec* c = converter(key);
  if (!c) throw std::logic_error("no converter " + std::string(key));
  return *c;
}

void add_converter(const ConverterSpec& description) {
  const ConverterSpec& d = description;
  if (d.code <= 0 || converter(d.code) || converter(std::string_view(d.key))) {
    throw std::logic_error(std::string("converter ") + d.key + " is already known");
  }
  // Its own entries join the form; one another converter declared already
  // must be the same entry.
  for (const Entry& e : d.own_entries) {
    // Shared entries are compared by the text of caption and initial value, not by pointer, so two
    // converters may each hold their own copy of the strings.
    const Entry* known = form_entry(e.name);
    if (!known) {
      add_form_entry(e);
    } else if (std::string_view(known->caption) != e.caption || known->whole != e.whole ||
               std::string_view(known->initial) != e.initial) {
      throw std::logic_error(std::string("converter ") + d.key + " declares entry " + e.name +
                             " other than the form has it");
    }
  }
  // Must follow the loop above: an entry of the converter's own is known to the form only once
  // that loop has added it.
  for (const EntryUse& use : d.entries) {
    if (!form_entry(use.name)) {
      throw std::logic_error(std::string("converter ") + d.key + " reads an entry " + use.name +
                             " it does not declare");
    }
  }
  // Kept for the life of the program, as the built-in ones are; a deque
  // never moves what it holds.
  static std::deque<ConverterSpec> added;
  added.push_back(description);
  list().push_back(&added.back());
}

PanelSpec load_current_panel(int slot, Role role, int repeats) {
  PanelSpec p{{{"i_o", slot, "LOAD CURRENT", role, repeats}}, "", "Amperes", "A", true};
  p.extinction_marks = true;
  return p;
}

std::string number(double x) { return format_number(x); }

bool whole_ratio(double a, double b) {
  // b is tested before the division, and isfinite turns away NaN and overflow.
  if (b == 0 || !std::isfinite(a / b)) return false;
  const double ratio = std::fabs(a / b);
  // The tolerance is relative to the ratio. A ratio of 0 passes, while 0.4 rounds to 0 and fails.
  return std::fabs(ratio - std::round(ratio)) <= 1e-9 * ratio;
}

double steady_window(const ConverterSpec& c, const Settings& in) {
  const double period = c.steady_period ? std::fabs(c.steady_period(in)) : 0;
  // Written as a negation so that NaN also gives 0. A period of 1 / f at f = 0 is infinite and
  // ends here too.
  if (!(period > 0) || !std::isfinite(period)) return 0;
  for (int k = 1; k <= 10; ++k) {
    // The smallest k wins: a 25 µs period on a 10 µs grid gives 2.5 steps, then 5 at k = 2, so the
    // window is 50 µs.
    if (whole_ratio(k * period, c.step)) return k * period;
  }
  return 3 * period;
}

void warn_alias(std::vector<std::string>& out, const char* what, double f, double step) {
  // A frequency at or above half the sample rate of the grid aliases.
  const double nyquist = 0.5 / step;
  // The sign does not matter to aliasing, hence the magnitude. A 10 µs step puts the limit at
  // 50000 Hz, and exactly 50000 already warns.
  if (std::fabs(f) >= nyquist) {
    out.push_back("the " + std::string(what) + " of " + number(f) +
                  " Hz is at or above half the sample rate of the " + number(step * 1e6) +
                  " \u00b5s grid (" + number(nyquist) + " Hz), so the waveforms alias");
  }
}

ModelRun engine_run(Waveforms w, double r, bool steady_start, SteadyState steady, double f,
                    const char* what, double step, std::vector<std::string>& warnings) {
  auto result = std::make_shared<LoadResult>();
  // Purely resistive: the inductance and back-EMF are zero.
  result->load = {r, 0, 0};
  result->steady_start = steady_start;
  result->steady = std::move(steady);
  w.load = std::move(result);
  warn_alias(warnings, what, f, step);
  return ModelRun{std::move(w), f};
}

SteadyState steady_or_none(const std::function<SteadyState()>& solve) {
  try {
    return solve();
  } catch (const Failure&) {
  }
  SteadyState none;
  none.v_rms = std::numeric_limits<double>::quiet_NaN();
  return none;
}

void warn_negative_switching(const Settings& in, std::vector<std::string>& out) {
  if (in.f2 < 0) {
    out.push_back("the switching frequency " + number(in.f2) +
                  " Hz is negative: it is computed as given, and the carrier is then not "
                  "the usual sawtooth from 0 to 1");
  }
}

}  // namespace sim
