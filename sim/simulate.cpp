#include "sim/simulate.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <numbers>
#include <optional>
#include <string_view>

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
  std::string entry;
};

double field(const Entry& e, const FormTexts& form) {
  const std::string& text = form.*e.text;
  bool out_of_range = false;
  const std::optional<double> value = e.whole ? parse_whole(text, &out_of_range) : parse_real(text);
  if (!value) {
    // "5,5" where the desktop writes a decimal comma: the point is the
    // separator here, whatever the locale.
    std::string pointed = text;
    std::replace(pointed.begin(), pointed.end(), ',', '.');
    const bool comma = pointed != text && parse_real(pointed).has_value();
    throw EntryFailure(e, "\"" + std::string(e.caption) + "\": " + quoted(text) +
                              (out_of_range ? " is out of range"
                               : e.whole    ? " is not a whole number"
                                            : " is not a number") +
                              (comma ? "; write the decimal separator as a point: " +
                                           quoted(pointed)
                                     : std::string()));
  }
  // inf, nan and numbers beyond the range of a double parse, but no
  // converter has a meaning for them.
  if (!std::isfinite(*value)) {
    throw EntryFailure(e, "\"" + std::string(e.caption) + "\": " + quoted(text) +
                              " is not a finite number");
  }
  return *value;
}

std::string number(double x);

// Values the models compute as they stand, though a converter is not meant
// to see them: what the converter then does, for the status line.
void warn_ranges(int type, const Settings& in, std::vector<std::string>& out) {
  const bool phase = type == half_wave || type == full_wave || type == ac_regulator;
  if (phase && in.f1 < 0) {
    out.push_back("the supply frequency " + number(in.f1) +
                  " Hz is negative: the angle then runs from 360\u00b0 to 720\u00b0, outside "
                  "every firing window, so the load sees no voltage");
  }
  if (type == sine_pwm_inverter && in.f1 < 0) {
    out.push_back("the reference frequency " + number(in.f1) +
                  " Hz is negative: the references are mirrored in time, so S1/S2 and S3/S4 "
                  "swap half-periods");
  }
  if (phase) {
    if (in.v < 0) {
      out.push_back("the RMS value " + number(in.v) +
                    " V is negative: the supply is computed inverted (shifted by 180\u00b0)");
    }
    if (in.a < 0) {
      out.push_back("the firing angle " + number(in.a) +
                    "\u00b0 is below 0\u00b0: it conducts as at 0\u00b0");
    } else if (in.a > 180) {
      out.push_back("the firing angle " + number(in.a) +
                    "\u00b0 is above 180\u00b0: the load sees no voltage");
    }
  }
  if (type == sine_pwm_inverter || type == dc_chopper) {
    if (in.f2 < 0) {
      out.push_back("the switching frequency " + number(in.f2) +
                    " Hz is negative: it is computed as given, and the carrier is then not "
                    "the usual sawtooth from 0 to 1");
    }
  }
  if (type == sine_pwm_inverter && in.m1 < 0) {
    out.push_back("the modulation index " + number(in.m1) +
                  " is negative: the references change sign, so S1/S2 and S3/S4 swap "
                  "half-periods");
  }
  if (type == dc_chopper) {
    if (in.m1 > 1) {
      out.push_back("the duty ratio " + number(in.m1) + " is above 1: the switch stays on");
    } else if (in.m1 < 0) {
      out.push_back("the duty ratio " + number(in.m1) + " is below 0: the switch stays off");
    }
  }
}

std::string number(double x) { return format_number(x); }

// 6000 -> "6 000".
std::string grouped(std::size_t n) {
  std::string digits = std::to_string(n), out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ' ';
    out += digits[i];
  }
  return out;
}

// Top to bottom, as the form shows them. Built on first use, so a FormTexts
// made while the program starts up finds it ready.
const std::vector<Entry>& table() {
  static const std::vector<Entry> entries = {
    {"peamp", "RMS Value of Sine Wave", "red", 2, "230", &FormTexts::peamp, true, &Settings::v},
    {"freq", "Supply Frequency in Hz", "red", 3, "50", &FormTexts::freq, true, &Settings::f1},
    {"simtime", "Simulation Time in secs", "red", 6, "0.06", &FormTexts::simtime, false,
     &Settings::tt},
    {"sf", "Switching Frequency in Hz", "magenta", 7, "1000", &FormTexts::sf, true, &Settings::f2},
    {"m", "Modulation Index", "magenta", 8, "0.8", &FormTexts::m, false, &Settings::m1},
    {"alpha", "Firing Angle in Degrees", "magenta", 14, "45", &FormTexts::alpha, true,
     &Settings::a},
    {"rload", "Resistance R in Ω", "#006400", 0, "10", &FormTexts::rload, false,
     &Settings::r, "load"},
    {"lload", "Inductance L in mH", "#006400", 1, "0", &FormTexts::lload, false, &Settings::l,
     "load"},
    {"eload", "Back-EMF E in V", "#006400", 2, "0", &FormTexts::eload, false, &Settings::e,
     "load"},
  };
  return entries;
}

const Entry& named(std::string_view name) {
  const Entry* e = form_entry(name);
  if (!e) throw std::logic_error("no form entry " + std::string(name));
  return *e;
}

// A frequency at or above half the sample rate of the grid aliases.
void warn_alias(std::vector<std::string>& out, const char* what, double f, double step) {
  const double nyquist = 0.5 / step;
  if (std::fabs(f) >= nyquist) {
    out.push_back("the " + std::string(what) + " of " + number(f) +
                  " Hz is at or above half the sample rate of the " + number(step * 1e6) +
                  " \u00b5s grid (" + number(nyquist) + " Hz), so the waveforms alias");
  }
}

// Takes the waveforms a model computed; slots it did not fill keep what an
// earlier simulation left in them.
void store(SimState& state, Waveforms&& w, double f1, double step) {
  state.time = std::move(w.time);
  for (int k = 1; k <= slot_count; ++k) {
    if (w.amplitude(k)) state.amplitude(k) = std::move(w.amplitude(k));
  }
  state.load = std::move(w.load);
  state.f1 = f1;
  state.step = step;
}

// The load's part of a description: "; load 10 Ω, 50 mH, 0 V, from rest".
std::string describe_load(const SimState& state) {
  if (!state.load) return {};
  const Settings& v = state.settings;
  std::string out = "; load " + number(v.r) + " Ω, " + number(v.l) + " mH";
  if (state.s != ac_regulator) out += ", " + number(v.e) + " V";
  return out + (state.load->steady_start ? ", from the steady state" : ", from rest");
}

// With a load, every current, power and time constant is computed in closed
// form: values whose squares or ratios a double cannot hold fail here, each
// naming its entry, instead of giving infinities or searches without end.
void check_load_scale(int type, const Settings& in, const Load& load) {
  constexpr double most = 1e150;  // squares and products of such values stay finite
  auto fail = [](const char* name, const std::string& why) {
    const Entry& e = named(name);
    throw EntryFailure(e, "\"" + std::string(e.caption) + "\": " + why);
  };
  const double peak = type == dc_chopper ? std::fabs(in.v) : std::fabs(in.v) * std::numbers::sqrt2;
  if (!(peak <= most)) {
    fail("peamp", number(in.v) + " V is beyond what the load's currents can be computed for "
                  "(at most 1e150 V)");
  }
  if (!(load.e <= most)) {
    fail("eload", number(load.e) + " V is beyond what can be computed (at most 1e150 V)");
  }
  // The largest current the load can carry: the AC regulator's is bounded
  // by its impedance, the DC outputs' by R alone.
  const double z = type == ac_regulator
                       ? std::hypot(load.r, 2 * std::numbers::pi * std::fabs(in.f1) * load.l)
                       : load.r;
  const double current = (peak + load.e) / z;
  if (!(current <= most)) {
    fail("rload", number(load.r) + " \u03a9 is too small for this supply: the current could reach " +
                      number(current) + " A, beyond what can be computed; take R of at least " +
                      number((peak + load.e) / most) + " \u03a9");
  }
  if (!std::isfinite(load.l / load.r)) {
    fail("lload", number(in.l) + " mH against R = " + number(load.r) +
                      " \u03a9 gives a time constant L / R beyond what can be computed");
  }
}

// A load entry's value out of its range fails like a bad entry.
void check_load(const Entry& e, double value) {
  const std::string name = e.name;
  const bool above_zero = name == "rload";
  if (above_zero ? value > 0 : value >= 0) return;
  throw EntryFailure(e, "\"" + std::string(e.caption) + "\": " + number(value) +
                            (above_zero ? " must be above 0" : " must not be negative"));
}

}  // namespace

std::string type_name(int s) {
  switch (s) {
    case half_wave:
      return "Half-wave controlled rectifier";
    case full_wave:
      return "Full-wave controlled rectifier";
    case sine_pwm_inverter:
      return "Sinusoidal-PWM inverter";
    case ac_regulator:
      return "AC voltage regulator";
    case dc_chopper:
      return "DC chopper";
    default:
      return {};
  }
}

FormTexts::FormTexts() {
  for (const Entry& e : table()) this->*e.text = e.initial;
}

const std::vector<Entry>& form_entries() { return table(); }

const Entry* form_entry(std::string_view name) {
  for (const Entry& e : table()) {
    if (e.name == name) return &e;
  }
  return nullptr;
}

std::vector<Entry> entries_read(int s) {
  const Entry &e_peamp = named("peamp"), &e_freq = named("freq"), &e_simtime = named("simtime"),
              &e_sf = named("sf"), &e_m = named("m"), &e_alpha = named("alpha"),
              &e_r = named("rload"), &e_l = named("lload"), &e_e = named("eload");
  // The load's entries come after the converter's own.
  switch (s) {
    case half_wave:
    case full_wave:
      return {e_simtime, e_peamp, e_freq, e_alpha, e_r, e_l, e_e};
    case ac_regulator:
      // An AC load: a DC back-EMF has no place in it.
      return {e_simtime, e_peamp, e_freq, e_alpha, e_r, e_l};
    case sine_pwm_inverter:
      return {e_simtime, e_freq, e_m, e_sf};
    case dc_chopper:
      // The RMS entry holds the DC supply voltage (the RMS value of a DC
      // voltage is the voltage itself), the modulation index the duty ratio.
      return {e_peamp, e_sf, e_m, e_simtime, e_r, e_l, e_e};
    default:
      return {};
  }
}

bool reads(int s, std::string_view entry) {
  const std::vector<Entry> read = entries_read(s);
  return std::any_of(read.begin(), read.end(), [&](const Entry& e) { return e.name == entry; });
}

double grid_step(int s) {
  return s == sine_pwm_inverter || s == dc_chopper ? sine_pwm_step : phase_control_step;
}

bool takes_load(int s) {
  return s == half_wave || s == full_wave || s == ac_regulator || s == dc_chopper;
}

int slots_written(contype s) {
  switch (s) {
    case half_wave:
    case full_wave:
    case ac_regulator:
      return 3;
    case sine_pwm_inverter:
      return 5;
    case dc_chopper:
      return 4;
    default:
      return 0;
  }
}

bool consistent(const SimState& state) {
  const int slots = slots_written(state.s) + (state.load ? 1 : 0);
  for (int k = 1; k <= slots; ++k) {
    if (!state.time || !state.amplitude(k) || state.amplitude(k)->size() != state.time->size()) {
      return false;
    }
  }
  return true;
}

std::string describe(const SimState& state) {
  const Settings& v = state.settings;
  const std::string span = number(v.tt) + " s";
  switch (state.s) {
    case half_wave:
    case full_wave:
    case ac_regulator:
      return type_name(state.s) + ": " + number(v.v) + " V RMS, " + number(v.f1) +
             " Hz, firing angle " + number(v.a) + "\u00b0, " + span + describe_load(state);
    case sine_pwm_inverter:
      return type_name(state.s) + ": reference " + number(v.f1) + " Hz, modulation index " +
             number(v.m1) + ", switching " + number(v.f2) + " Hz (carrier " + number(2 * v.f2) +
             " Hz), " + span;
    case dc_chopper:
      return type_name(state.s) + ": " + number(v.v) + " V DC, switching " + number(v.f2) +
             " Hz, duty ratio " + number(v.m1) + ", " + span + describe_load(state);
    default:
      return {};
  }
}

std::vector<std::string> changed_entries(const SimState& state, const FormTexts& now) {
  std::vector<std::string> changed;
  for (const Entry& e : entries_read(state.s)) {
    if (now.*e.text != state.settings.form.*e.text) changed.emplace_back(e.caption);
  }
  if (state.load && now.steady != state.settings.form.steady) {
    changed.emplace_back("Start in the steady state");
  }
  return changed;
}

Outcome simulate(SimState& state, int selected, const FormTexts& form,
                 const base::Control& control) {
  const std::vector<Entry> entries = entries_read(selected);
  const Entry &e_freq = named("freq"), &e_simtime = named("simtime"), &e_sf = named("sf");
  // The entry whose value a model fails on: the time for a grid that cannot
  // be formed; the frequency that leaves a ramp without a period.
  const char* zero_frequency = e_freq.name;
  try {
    if (entries.empty()) throw Failure("no converter type " + std::to_string(selected));
    SimState next = state;
    next.s = static_cast<contype>(selected);
    Settings& in = next.settings;
    in = Settings{};
    in.form = form;
    for (const Entry& e : entries) {
      in.*e.value = field(e, form);
      if (std::string_view(e.frame) == "load") check_load(e, in.*e.value);
    }
    const Load load{in.r, in.l / 1000, in.e};
    const bool reactive = takes_load(selected) && load.reactive();
    if (reactive) check_load_scale(selected, in, load);
    std::vector<std::string> warnings;
    switch (selected) {
      case half_wave:
      case full_wave:
      case ac_regulator:
        if (reactive) {
          store(next, phase_control_load(selected, in.v, in.f1, in.a, in.tt, load, form.steady, control),
                in.f1, phase_control_step);
          if (load.e > 0 && load.e >= in.v * std::numbers::sqrt2) {
            warnings.push_back("the back-EMF " + number(load.e) +
                               " V is at or above the supply's peak, so no thyristor can "
                               "conduct and no current flows");
          }
          break;
        }
        store(next, phase_control(selected, in.v, in.f1, in.a, in.tt, control), in.f1, phase_control_step);
        warn_alias(warnings, "supply frequency", in.f1, phase_control_step);
        break;
      case sine_pwm_inverter:
        zero_frequency = e_sf.name;
        store(next, sine_pwm(in.f1, in.m1, in.f2, in.tt, control), in.f1, sine_pwm_step);
        warn_alias(warnings, "reference frequency", in.f1, sine_pwm_step);
        warn_alias(warnings, "carrier frequency (twice the switching frequency)", 2 * in.f2,
                   sine_pwm_step);
        break;
      case dc_chopper:
        zero_frequency = e_sf.name;
        // The switching period takes the place of the supply period.
        if (reactive) {
          store(next, chopper_load(in.v, in.f2, in.m1, in.tt, load, form.steady, control), in.f2,
                dc_chopper_step);
          if (load.e > 0 && load.e >= in.v) {
            warnings.push_back("the back-EMF " + number(load.e) +
                               " V is at or above the supply voltage, so no current flows");
          }
        } else {
          store(next, buck_chopper(in.v, in.f2, in.m1, in.tt, control), in.f2, dc_chopper_step);
        }
        warn_alias(warnings, "switching frequency", in.f2, dc_chopper_step);
        break;
    }
    warn_ranges(selected, in, warnings);
    const std::size_t n = next.time->size();
    if (n == 0) {
      warnings.insert(warnings.begin(), "the simulation time is " + number(in.tt) +
                                            " s, so there are no samples to compute or plot");
    }
    state = std::move(next);
    return {Outcome::completed, {}, {},
            type_name(selected) + ": " + grouped(n) + (n == 1 ? " sample" : " samples") +
                " over " + number(in.tt) + " s",
            std::move(warnings)};
  } catch (const EntryFailure& e) {
    return {Outcome::failed, std::string("simulate: ") + e.what(), e.entry, {}, {}};
  } catch (const ZeroFrequency& e) {
    return {Outcome::failed, std::string("simulate: ") + e.what(), zero_frequency, {}, {}};
  } catch (const Failure& e) {
    return {Outcome::failed, std::string("simulate: ") + e.what(),
            entries.empty() ? "" : e_simtime.name, {}, {}};
  } catch (const base::Cancelled&) {
    return {Outcome::cancelled, {}, {}, {}, {}};
  } catch (const std::bad_alloc&) {
    return {Outcome::failed, "simulate: out of memory while computing the waveforms",
            e_simtime.name, {}, {}};
  } catch (const std::length_error&) {
    return {Outcome::failed, "simulate: the waveforms are too long to be held in memory",
            e_simtime.name, {}, {}};
  }
}

}  // namespace sim
