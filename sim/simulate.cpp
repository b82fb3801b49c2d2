#include "sim/simulate.h"

#include <new>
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

double field(std::string_view caption, const std::string& text, bool whole) {
  const std::optional<double> value = whole ? parse_whole(text) : parse_real(text);
  if (!value) {
    throw Failure("\"" + std::string(caption) + "\": " + quoted(text) +
                  (whole ? " is not a whole number" : " is not a number"));
  }
  return *value;
}

// Takes the waveforms a model computed; slots it did not fill keep what an
// earlier simulation left in them.
void store(SimState& state, Waveforms&& w, double f1) {
  state.time = std::move(w.time);
  for (int k = 1; k <= slot_count; ++k) {
    if (w.amplitude(k)) state.amplitude(k) = std::move(w.amplitude(k));
  }
  state.f1 = f1;
}

}  // namespace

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
  for (int k = 1; k <= slots_written(state.s); ++k) {
    if (!state.time || !state.amplitude(k) || state.amplitude(k)->size() != state.time->size()) {
      return false;
    }
  }
  return true;
}

Outcome simulate(SimState& state, int selected, const FormTexts& form) {
  constexpr bool whole = true, real = false;
  try {
    SimState next = state;
    next.s = static_cast<contype>(selected);
    switch (selected) {
      case half_wave:
      case full_wave:
      case ac_regulator: {
        const double tt = field("Simulation Time in secs", form.simtime, real);
        const double v = field("RMS Value of Sine Wave", form.peamp, whole);
        const double f1 = field("Supply Frequency in Hz", form.freq, whole);
        const double a = field("Firing Angle in Degrees", form.alpha, whole);
        store(next, phase_control(selected, v, f1, a, tt), f1);
        break;
      }
      case sine_pwm_inverter: {
        const double tt = field("Simulation Time in secs", form.simtime, real);
        const double f1 = field("Supply Frequency in Hz", form.freq, whole);
        const double m1 = field("Modulation Index", form.m, real);
        const double f2 = field("Switching Frequency in Hz", form.sf, whole);
        store(next, sine_pwm(f1, m1, f2, tt), f1);
        break;
      }
      case dc_chopper: {
        // The RMS entry holds the DC supply voltage (the RMS value of a DC
        // voltage is the voltage itself), the modulation index the duty ratio.
        const double v = field("RMS Value of Sine Wave", form.peamp, whole);
        const double f2 = field("Switching Frequency in Hz", form.sf, whole);
        const double d = field("Modulation Index", form.m, real);
        const double tt = field("Simulation Time in secs", form.simtime, real);
        // The switching period takes the place of the supply period.
        store(next, buck_chopper(v, f2, d, tt), f2);
        break;
      }
      default:
        throw Failure("no converter type " + std::to_string(selected));
    }
    state = std::move(next);
    return {Outcome::completed, {}};
  } catch (const Failure& e) {
    return {Outcome::failed, std::string("simulate: ") + e.what()};
  } catch (const std::bad_alloc&) {
    return {Outcome::failed, "simulate: out of memory while computing the waveforms"};
  } catch (const std::length_error&) {
    return {Outcome::failed, "simulate: the waveforms are too long to be held in memory"};
  }
}

}  // namespace sim
