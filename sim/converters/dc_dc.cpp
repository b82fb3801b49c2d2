/*
 * Builds the converter description shared by the inductor-storing DC-DC converters, with the kind
 * chosen by the caller. The model and steady callbacks both run check first and then turn the
 * settings into a DcDc circuit through circuit_of; the model lets a refusal out as an exception,
 * while steady hands the same work to steady_or_none. Waveforms and steady figures therefore come
 * from the same circuit values. The callbacks hold p by value, which copies its pointers and not
 * its text, so the name string must outlive the description.
 */
#include "sim/converters/dc_dc.h"

#include <cmath>
#include <limits>

#include "sim/switched_linear.h"

namespace sim {
namespace {

// Converts the form's units to SI here, so that the code below works in henries and farads: 10 mH
// becomes 0.01 H and 470 µF becomes 4.7·10⁻⁴ F. Nothing is validated at this point. The values are
// positional, so their order must follow DcDc's own.
DcDc circuit_of(DcDcKind kind, const Settings& in) {
  return {kind, in.v, in.f2, in.m1, in.l * 1e-3, in.value("cload") * 1e-6, in.r};
}

std::string quoted(const char* caption) { return "\"" + std::string(caption) + "\": "; }

// What the circuit can be solved for: a supply at or above 0, a switching
// period, a duty ratio below 1, L and C above 0, and time constants R C,
// L / R and √(L C) within 10¹² switching periods and above 10⁻⁴ of one (the
// search for the diode's switchings steps by a fraction of the fastest, so
// that a period holds a bounded number of steps), and at most 10⁶ periods.
void check(const DcDcConverter& p, const Settings& in) {
  // Zero is tested before the general sign test, which would otherwise catch it as a plain
  // EntryFault; callers can thus tell ZeroFrequency apart.
  if (in.f2 == 0) {
    throw ZeroFrequency("the switching frequency is 0 Hz, so the switch has no period", "sf");
  }
  // Written as a negated comparison so that NaN is refused too, as in the tests below. The periods
  // computed later divide by this value.
  if (!(in.f2 > 0)) {
    throw EntryFault(quoted("Switching Frequency in Hz") + number(in.f2) + " must be above 0",
                     "sf");
  }
  // A supply of exactly 0 V passes; c.warn reports that no current flows.
  if (!(in.v >= 0)) {
    throw EntryFault(quoted("RMS Value of Sine Wave") + "the DC supply V " + number(in.v) +
                         " V is below 0: the " + std::string(p.name) +
                         "'s diode cannot carry its inductor's current backwards",
                     "peamp");
  }
  // There is no lower bound here: a duty ratio at or below 0 passes and is only warned about.
  if (!(in.m1 < 1)) {
    throw EntryFault(quoted("Modulation Index") + "the duty ratio D " + number(in.m1) +
                         " must be below 1: with the switch always on the inductor's current "
                         "grows without bound",
                     "m");
  }
  // The switch's off time: the steady state's currents grow as 1 / (1 − D)²,
  // and below 10⁻³ of a period its figures lose digits (the power balance
  // holds to 10⁻⁹ at D = 0.999, to 10⁻³ at 0.999999).
  if (in.m1 > 0.999) {
    // For example, D = 0.9995 at 1000 Hz leaves 0.0005 / 1000 = 5·10⁻⁷ s off.
    throw EntryFault(quoted("Modulation Index") + "the duty ratio D " + number(in.m1) +
                         " leaves the switch off for " + number((1 - in.m1) / in.f2) +
                         " s, under 10^-3 of a switching period: too short to compute "
                         "exactly (D may be at most 0.999)",
                     "m");
  }
  if (!(in.l > 0)) {
    throw EntryFault(quoted("Inductance L in mH") + number(in.l) + " must be above 0: the " +
                         std::string(p.name) + " stores its energy in L",
                     "lload");
  }
  if (!(in.value("cload") > 0)) {
    throw EntryFault(
        quoted("Capacitance C in \u00b5F") + number(in.value("cload")) + " must be above 0",
        "cload");
  }
  // The frequency, L and C are known to be above 0 from here on, but R is not yet checked.
  const DcDc c = circuit_of(p.kind, in);
  // At 1 kHz the period is 1 ms, so time constants must lie from 10⁻⁷ s to 10⁹ s.
  const double period = 1 / c.f, longest = 1e12 * period, shortest = 1e-4 * period;
  // For example, 20 kHz over 60 s would be 1.2 million periods and is refused.
  if (in.tt / period > linear::most_periods) {
    throw EntryFault(quoted("Switching Frequency in Hz") + number(in.f2) + " Hz over " +
                         number(in.tt) + " s is " + number(in.tt / period) +
                         " switching periods, more than the 10^6 traced exactly: lower it or "
                         "shorten the simulation time",
                     "sf");
  }
  // Tests one time constant against both bounds and blames the form entry named by the caller. NaN
  // passes the first comparison and is caught by the negated second one.
  auto within = [&](double tau, const char* what, const char* entry, const std::string& given) {
    if (tau > longest) {
      throw EntryFault(given + " gives " + what + " " + number(tau) +
                           " s, beyond 10^12 switching periods: more than can be followed",
                       entry);
    }
    if (!(tau >= shortest)) {
      throw EntryFault(given + " gives " + what + " " + number(tau) +
                           " s, under 10^-4 of a switching period: too short to follow",
                       entry);
    }
  };
  const std::string r = " against R = " + number(in.r) + " \u03a9";
  // This call must come first: with R at or below 0, R C is not positive and fails the lower
  // bound, so L / R below never divides by zero.
  within(c.r * c.c, "a time constant R C of", "cload",
         quoted("Capacitance C in \u00b5F") + number(in.value("cload")) + " \u00b5F" + r);
  within(c.l / c.r, "a time constant L / R of", "lload",
         quoted("Inductance L in mH") + number(in.l) + " mH" + r);
  // For example, 10 mH with 100 µF gives √(10⁻² · 10⁻⁴) = 1 ms.
  within(std::sqrt(c.l * c.c), "a resonance time \u221a(L C) of", "lload",
         quoted("Inductance L in mH") + number(in.l) +
             " mH against C = " + number(in.value("cload")) + " \u00b5F");
}

// Copies the circuit's steady figures into the form common to the converters and derives the few
// that depend on the period.
SteadyState steady_of_circuit(DcDcKind kind, const Settings& in, const base::Control& control) {
  const DcDcSteady s = dc_dc_steady(circuit_of(kind, in), control);
  SteadyState out;
  // The inductor's extremes are both 0 only when it carries no current at all.
  out.conducts = s.i_l_max > 0 || s.i_l_min < 0;
  out.period = 1 / in.f2;
  // The idle time is the part of the period without conduction: a 100 µs period with 30 µs idle
  // conducts for 70 µs and is discontinuous.
  out.continuous = !(s.idle > 0);
  out.conduction = out.period - s.idle;
  out.v_mean = s.v_mean;
  out.v_rms = s.v_rms;
  out.v_max = s.v_max;
  out.v_min = s.v_min;
  out.i_mean = s.i_o_mean;
  out.i_rms = s.i_o_rms;
  // R is what takes the output power, the capacitor being ideal, so both power fields get the same
  // figure.
  out.p_r = s.power_r;
  out.p_load = s.power_r;
  out.i_l_mean = s.i_l_mean;
  out.i_l_max = s.i_l_max;
  out.i_l_min = s.i_l_min;
  // The rise V / (f L) is what the full supply would add to the inductor's current over one whole
  // period: 48 V at 1 kHz on 10 mH gives 48 / 10 = 4.8 A.
  out.i_l_rise = std::fabs(in.v) / (in.f2 * in.l * 1e-3);
  out.k = s.k;
  out.k_crit = s.k_crit;
  out.supply = s.supply;
  return out;
}

}  // namespace

ConverterSpec dc_dc_converter(const DcDcConverter& p) {
  ConverterSpec c;
  c.key = p.key;
  c.code = p.code;
  c.label = p.label;
  c.name = p.name;
  // These ranges are not the limits of validity: the one for D ends at 0.95, while check accepts
  // up to 0.999.
  c.entries = {{"peamp", "This converter reads it as its DC supply voltage V.", "DC supply V"},
               {"sf", "", "", "Switching frequency", {100, 20000, 100}},
               {"m",
                "This converter reads it as its duty ratio D, below 1.",
                "duty ratio D",
                "Duty ratio D",
                {0, 0.95, 0.001}},
               {"simtime"},
               {"rload", "", "", "Resistance R", {1, 1000, 1}},
               {"lload",
                "This converter's own inductor, in series with its switch.",
                "",
                "Inductance L",
                {0.01, 100, 0.01}},
               {"cload", "", "", "Capacitance C", {1, 5000, 1}}};
  c.step = dc_chopper_step;
  c.drives_load = true;
  c.reads_e = false;
  c.dc_supply = true;
  c.dc_dc = true;
  // Its currents are always computed: every slot is its own.
  c.stored_slots = 7;
  c.load_slots = 0;
  c.supply_current = "i_s";
  c.period_entry = "sf";
  // Returns the reason an entry is ignored, or nullptr for the others.
  c.leaves_unread = [](const FormTexts&, std::string_view entry) -> const char* {
    if (entry == "eload")
      return "Not read: the converter's load is R with the capacitor C across it.";
    if (entry == "lsource") return "Not read: the converter is fed from an ideal DC supply.";
    return nullptr;
  };
  c.steady_period = [](const Settings& in) { return 1 / in.f2; };
  const std::string title = p.title;
  // The title is captured as its own string. The bool is ignored, since the currents belong to
  // every figure here. The numbers beside the keys run from 1 to 7 without a gap, matching
  // stored_slots.
  c.figure = [title](bool) {
    return FigureLayout{// The carrier, the duty ratio and the gate share a panel (all 0 to
                        // 1), so that the output and the currents have the height.
                        {{{{"carrier", 1, "CARRIER", Role::carrier},
                           {"duty", 2, "DUTY RATIO", Role::duty},
                           {"gate", 3, "GATE OF S", Role::gate}},
                          title,
                          "Per unit",
                          "",
                          true,
                          std::pair(-0.05, 1.15)},
                         {{{"v_o", 5, "OUTPUT VOLTAGE", Role::output_dc}},
                          "",
                          "Volts",
                          "V",
                          true,
                          std::nullopt,
                          true},
                         {{{"i_l", 4, "INDUCTOR CURRENT", Role::current_dc},
                           {"i_d", 6, "DIODE CURRENT", Role::current_dc},
                           {"i_s", 7, "SUPPLY CURRENT", Role::current_dc}},
                          "",
                          "Amperes",
                          "A",
                          true}},
                        "Time in ms"};
  };
  // The boost's supply current is its inductor's: drawn once.
  if (p.kind == DcDcKind::boost) {
    c.draws = [](std::string_view key, const Settings&) { return key != "i_s"; };
  }
  c.ac_output = false;
  c.control.entry = "m";
  c.control.caption = "Duty ratio D";
  c.control.range = {0, 0.9, 0.01};
  c.control.curve = Curve::mean_v;
  c.control.closed_form_name = "ideal converter, ripple-free output";
  const DcDcKind kind = p.kind;
  // Here x stands in for the duty ratio in the settings. Points that cannot be computed give NaN
  // instead of an exception, so one bad point does not end a sweep. C is not tested, because the
  // law assumes a ripple-free output.
  c.control.closed_form = [kind](const Settings& in, double x) {
    DcDc circuit = circuit_of(kind, in);
    circuit.d = x;
    if (!(x < 1) || !(circuit.l > 0) || !(circuit.r > 0) || !(circuit.f > 0)) {
      return std::numeric_limits<double>::quiet_NaN();
    }
    return in.v * dc_dc_ideal_ratio(circuit);
  };
  c.describe = [](const Settings& in) {
    return number(in.v) + " V DC, switching " + number(in.f2) + " Hz, duty ratio " + number(in.m1) +
           ", L " + number(in.l) + " mH, C " + number(in.value("cload")) + " \u00b5F, " +
           number(in.tt) + " s";
  };
  c.warn = [](const Settings& in, std::vector<std::string>& out) {
    if (in.m1 <= 0) {
      out.push_back("the duty ratio " + number(in.m1) + " is at or below 0: the switch stays off");
    }
    if (in.v == 0) out.push_back("the DC supply V is 0 V: no current flows");
  };
  // check must run before dc_dc, which gets the circuit unguarded. The load argument is unused, as
  // R and C come from the settings. The steady figures are solved with the same control as the
  // waveforms.
  c.model = [p](const Settings& in, const Load*, bool steady_start, const base::Control& control,
                std::vector<std::string>& warnings) {
    check(p, in);
    Waveforms w = dc_dc(circuit_of(p.kind, in), in.tt, steady_start, control);
    return engine_run(std::move(w), in.r, steady_start, steady_of_circuit(p.kind, in, control),
                      in.f2, "switching frequency", dc_chopper_step, warnings);
  };
  // Settings the model refuses have no steady state: its figures are not
  // numbers, which reads as none.
  c.steady = [p](const Settings& in, const Load&) {
    return steady_or_none([&] {
      check(p, in);
      return steady_of_circuit(p.kind, in, {});
    });
  };
  return c;
}

}  // namespace sim
