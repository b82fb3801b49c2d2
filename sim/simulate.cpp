#include "sim/simulate.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <numbers>
#include <optional>
#include <string_view>
#include <utility>

#include "sim/converter.h"
#include "sim/parse.h"

namespace sim {
namespace {

// Field text as it goes into a one-line message: control characters escaped
// and very long texts cut.
std::string quoted(std::string_view text) {
  constexpr std::size_t max_shown = 40;
  std::string out = "\"";
  std::size_t shown = 0;
  for (char c : text) {
    if (shown++ == max_shown) {
      out += "...";
      break;
    }
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
      out += '?';
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// Thrown for an entry whose text does not give a value.
struct EntryFailure : Failure {
  EntryFailure(const Entry& e, const std::string& why) : Failure(why), entry(e.name) {}
  EntryFailure(std::string name, const std::string& why) : Failure(why), entry(std::move(name)) {}
  std::string entry;
};

// The modulation choice, by its key.
Modulation modulation_field(const FormTexts& form) {
  if (const auto m = modulation_of(form.modulation)) return *m;
  throw EntryFailure("modulation", "\"Modulation\": " + quoted(form.modulation) +
                                       " is not one of " + modulation_keys());
}

double field(const Entry& e, const FormTexts& form) {
  const std::string text = text_of(form, e);
  bool out_of_range = false;
  const std::optional<double> value = e.whole ? parse_whole(text, &out_of_range) : parse_real(text);
  if (!value) {
    // "5,5" where the desktop writes a decimal comma: the point is the
    // separator here, whatever the locale.
    std::string pointed = text;
    std::replace(pointed.begin(), pointed.end(), ',', '.');
    const bool comma = pointed != text && parse_real(pointed).has_value();
    // "1e3" or "50.0" is a whole number, though not one written in digits.
    const std::optional<double> real = e.whole ? parse_real(text) : std::nullopt;
    const bool whole_value = real && std::isfinite(*real) && std::floor(*real) == *real;
    throw EntryFailure(e,
                       "\"" + std::string(e.caption) + "\": " + quoted(text) +
                           (out_of_range  ? " is out of range"
                            : whole_value ? " takes a whole number in digits alone, with no "
                                            "point or exponent"
                            : e.whole     ? " is not a whole number"
                                          : " is not a number") +
                           (comma ? "; write the decimal separator as a point: " + quoted(pointed)
                                  : std::string()));
  }
  // inf, nan and numbers beyond the range of a double parse, but no
  // converter has a meaning for them.
  if (!std::isfinite(*value)) {
    throw EntryFailure(
        e, "\"" + std::string(e.caption) + "\": " + quoted(text) + " is not a finite number");
  }
  return *value;
}

const Entry& named(std::string_view name) {
  const Entry* e = form_entry(name);
  if (!e) throw std::logic_error("no form entry " + std::string(name));
  return *e;
}

// Takes the waveforms a model computed; slots it did not fill keep what an
// earlier simulation left in them.
void store(SimState& state, Waveforms&& w, double f1, double step) {
  state.time = std::move(w.time);
  for (int k = 1; k <= w.slotCount(); ++k) {
    if (w.amplitude(k)) state.amplitude(k) = std::move(w.amplitude(k));
  }
  state.load = std::move(w.load);
  state.repeats = w.repeats;
  state.f1 = f1;
  state.step = step;
}

// Takes into `now` the series of the run before (of the same type) that it
// computed again unchanged, so that what was worked out for them (the
// figure's pyramids) is kept. Grids of one step and length are equal. A
// slot is equal where both runs repeat over the same stretch and agree
// over it; only the slots the run before wrote itself are compared.
void keep_unchanged(const SimState& before, Waveforms& now) {
  if (!before.time || !now.time || before.time->size() != now.time->size()) return;
  const std::size_t n = now.time->size();
  if (n > 0 && before.time->back() != now.time->back()) return;
  now.time = before.time;
  const std::size_t m = now.repeats;
  if (m == 0 || before.repeats != m) return;
  for (int k = 1; k <= std::min(run_slots(before), now.slotCount()); ++k) {
    const Series &was = before.amplitude(k), &is = now.amplitude(k);
    if (!was || !is || was == is || was->size() != n || is->size() != n) continue;
    if (std::memcmp(was->data(), is->data(), std::min(n, m) * sizeof(double)) == 0) {
      now.amplitude(k) = was;
    }
  }
}

// The load's part of a description: "; load 10 Ω, 50 mH, 0 V, from rest".
std::string describe_load(const SimState& state) {
  if (!state.load) return {};
  const Settings& v = state.settings;
  if (state.load->load.ripple_free()) {
    std::string out = "; ripple-free load current " + number(state.load->load.idc) + " A";
    // Fed through the supply's inductance, where the converter reads it.
    if (state.description().reads("lsource")) {
      out += ", source inductance " + number(state.settings.value("lsource")) + " mH";
    }
    return out;
  }
  std::string out = "; load " + number(v.r) + " Ω";
  // A DC-DC converter's L is its own inductor, which its description names.
  if (state.description().reads("lload") && !state.description().dc_dc) {
    out += ", " + number(v.l) + " mH";
  }
  if (state.description().reads_e) out += ", " + number(v.e) + " V";
  return out + (state.load->steady_start ? ", from the steady state" : ", from rest");
}

// With a load, a resistor's too, every current, power and time constant is
// computed in closed form: values whose squares or ratios a double cannot
// hold fail here, each naming its entry, instead of giving infinities, zeros
// where there is a current, or searches without end.
void check_load_scale(const ConverterSpec& c, const Settings& in, const Load& load) {
  constexpr double most = 1e150;    // squares and products of such values stay finite
  constexpr double least = 1e-150;  // and their squares do not vanish
  auto fail = [](const char* name, const std::string& why) {
    const Entry& e = named(name);
    throw EntryFailure(e, "\"" + std::string(e.caption) + "\": " + why);
  };
  const double peak = c.dc_supply ? std::fabs(in.v) : std::fabs(in.v) * std::numbers::sqrt2;
  if (!(peak <= most)) {
    fail("peamp", number(in.v) +
                      " V is beyond what the load's currents can be computed for "
                      "(at most 1e150 V)");
  }
  if (load.ripple_free()) {
    // The current is given: it and the supply's inductance bound the rest.
    if (!(load.idc <= most)) {
      fail("idc", number(load.idc) + " A is beyond what can be computed (at most 1e150 A)");
    }
    if (!(load.idc >= least)) {
      fail("idc", number(load.idc) +
                      " A is too small for its square to be computed (at least 1e-150 A; 0 for "
                      "no ripple-free load)");
    }
    return;
  }
  if (!(load.e <= most)) {
    fail("eload", number(load.e) + " V is beyond what can be computed (at most 1e150 V)");
  }
  // The largest current the load can carry: the AC regulator's is bounded
  // by its impedance, the DC outputs' by R alone.
  const double z =
      c.ac_output ? std::hypot(load.r, 2 * std::numbers::pi * std::fabs(in.f1) * load.l) : load.r;
  const double current = (peak + load.e) / z;
  if (!(current <= most)) {
    fail("rload", number(load.r) + " \u03a9 is too small for this supply: the current " +
                      (std::isfinite(current) ? "could reach " + number(current) + " A, beyond"
                                              : std::string("would be beyond")) +
                      " what can be computed; take R of at least " +
                      number((peak + load.e) / most) + " \u03a9");
  }
  if (peak + load.e > 0 && !(current >= least)) {
    // The larger part of the impedance is the one at fault.
    const double wl = 2 * std::numbers::pi * std::fabs(in.f1) * load.l;
    if (c.ac_output && wl > load.r) {
      fail("lload", number(in.l) + " mH is too large for this supply: its reactance " + number(wl) +
                        " \u03a9 leaves a current of " + number(current) +
                        " A, below what can be computed");
    }
    fail("rload", number(load.r) + " \u03a9 is too large for this supply: the current would be " +
                      number(current) + " A, below what can be computed; take R of at most " +
                      number((peak + load.e) / least) + " \u03a9");
  }
  if (!std::isfinite(load.l / load.r)) {
    fail("lload", number(in.l) + " mH against R = " + number(load.r) +
                      " \u03a9 gives a time constant L / R beyond what can be computed");
  }
  if (load.l > 0 && !std::isfinite(load.r / load.l)) {
    // A DC-DC converter's L is its own, which it cannot do without.
    fail("lload", number(in.l) + " mH against R = " + number(load.r) +
                      " \u03a9 gives a time constant L / R too short to compute" +
                      (c.dc_dc ? "" : "; L = 0 is a resistive load"));
  }
}

// A load entry's value out of its range fails like a bad entry.
void check_load(const Entry& e, double value) {
  if (e.above_zero ? value > 0 : value >= 0) return;
  throw EntryFailure(e, "\"" + std::string(e.caption) + "\": " + number(value) +
                            (e.above_zero ? " must be above 0" : " must not be negative"));
}

// The settings c reads from the form; throws EntryFailure for an entry
// that does not give one.
Settings read(const ConverterSpec& c, const FormTexts& form) {
  Settings in;
  in.form = form;
  for (const EntryUse& use : c.entries) {
    const Entry& e = named(use.name);
    // A load's entry that these settings leave unread (R, L and E beside a
    // ripple-free current) is not parsed: its value is 0.
    if (std::string_view(e.frame) == "load" && c.leaves_unread && c.leaves_unread(form, e.name)) {
      continue;
    }
    const double value = field(e, form);
    if (std::string_view(e.frame) == "load") check_load(e, value);
    set_value(in, e, value);
  }
  if (c.reads_modulation) in.modulation = modulation_field(form);
  return in;
}

}  // namespace

std::optional<Settings> settings_of(int s, const FormTexts& form) {
  const ConverterSpec* c = converter(s);
  return c ? settings_of(*c, form) : std::nullopt;
}

std::optional<Settings> settings_of(const ConverterSpec& c, const FormTexts& form) {
  try {
    return read(c, form);
  } catch (const EntryFailure&) {
    return std::nullopt;
  }
}

std::vector<Entry> entries_read(int s) {
  std::vector<Entry> out;
  if (const ConverterSpec* c = converter(s)) {
    for (const EntryUse& e : c->entries) out.push_back(named(e.name));
  }
  return out;
}

double grid_step(int s) {
  const ConverterSpec* c = converter(s);
  return c ? c->step : phase_control_step;
}

int slots_written(contype s) {
  const ConverterSpec* c = converter(s);
  return c ? c->stored_slots : 0;
}

const ConverterSpec& SimState::description() const { return known_converter(s); }

const ConverterSpec* SimState::converter() const { return sim::converter(s); }

int run_slots(const SimState& state) {
  const ConverterSpec* c = converter(state.s);
  return c ? c->stored_slots + (state.load ? c->load_slots : 0) : 0;
}

bool consistent(const SimState& state) {
  const int slots = run_slots(state);
  for (int k = 1; k <= slots; ++k) {
    if (!state.time || !state.amplitude(k) || state.amplitude(k)->size() != state.time->size()) {
      return false;
    }
  }
  return true;
}

std::string describe(const SimState& state) {
  const ConverterSpec* c = converter(state.s);
  if (!c) return {};
  return std::string(c->name) + ": " + c->describe(state.settings) + describe_load(state);
}

std::vector<std::string> changed_entries(const SimState& state, const FormTexts& now) {
  std::vector<std::string> changed;
  const ConverterSpec* c = converter(state.s);
  for (const Entry& e : entries_read(state.s)) {
    // Unread then and now (six-step's modulation index), it changes nothing.
    if (c && c->leaves_unread && c->leaves_unread(now, e.name) &&
        c->leaves_unread(state.settings.form, e.name)) {
      continue;
    }
    if (text_of(now, e) != text_of(state.settings.form, e)) changed.emplace_back(e.caption);
  }
  if (c && c->reads_modulation && now.modulation != state.settings.form.modulation) {
    changed.emplace_back("Modulation");
  }
  if (state.load && now.steady != state.settings.form.steady) {
    changed.emplace_back("Start in the steady state");
  }
  return changed;
}

Outcome simulate(SimState& state, int selected, const FormTexts& form,
                 const base::Control& control) {
  const ConverterSpec* c = converter(selected);
  const Entry& e_simtime = named("simtime");
  try {
    if (!c) throw Failure("no converter type " + std::to_string(selected));
    SimState next = state;
    next.s = static_cast<contype>(selected);
    Settings& in = next.settings;
    in = read(*c, form);
    const Load load = load_of(in);
    const bool reactive = c->drives_load && load.reactive();
    if (c->drives_load) check_load_scale(*c, in, load);
    std::vector<std::string> warnings;
    try {
      const Load* driven = reactive ? &load : nullptr;
      // What the moved settings leave as it was is taken from the run before.
      std::optional<ModelRun> again;
      if (c->rerun && state.s == next.s && state.time) {
        again = c->rerun(in, state.settings, state, driven, control, warnings);
      }
      ModelRun run =
          again ? std::move(*again) : c->model(in, driven, form.steady, control, warnings);
      if (state.s == next.s) keep_unchanged(state, run.waveforms);
      store(next, std::move(run.waveforms), run.f1, c->step);
    } catch (const EntryFault& e) {
      // A zero frequency: the one that leaves a ramp without a period.
      throw EntryFailure(named(*e.entry ? e.entry : c->period_entry), e.what());
    }
    c->warn(in, warnings);
    const std::size_t n = next.time->size();
    if (n == 0) {
      warnings.insert(warnings.begin(), "the simulation time is " + number(in.tt) +
                                            " s, so there are no samples to compute or plot");
    }
    state = std::move(next);
    return {Outcome::completed,
            {},
            {},
            std::string(c->name) + ": " + grouped(n) + (n == 1 ? " sample" : " samples") +
                " over " + number(in.tt) + " s",
            std::move(warnings)};
  } catch (const EntryFailure& e) {
    return {Outcome::failed, std::string(e.what()), e.entry, {}, {}};
  } catch (const Failure& e) {
    return {Outcome::failed, std::string(e.what()), c ? e_simtime.name : "", {}, {}};
  } catch (const base::Cancelled&) {
    return {Outcome::cancelled, {}, {}, {}, {}};
  } catch (const std::bad_alloc&) {
    return {Outcome::failed, "out of memory while computing the waveforms", e_simtime.name, {}, {}};
  } catch (const std::length_error&) {
    return {
        Outcome::failed, "the waveforms are too long to be held in memory", e_simtime.name, {}, {}};
  }
}

Outcome simulate(SimState& state, const ConverterSpec& c, const FormTexts& form,
                 const base::Control& control) {
  return simulate(state, c.code, form, control);
}

}  // namespace sim
