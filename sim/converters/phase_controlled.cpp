/*
 * Builds the description of the phase-controlled rectifiers and the AC controller from one
 * parameter, what happens in the supply's second half-cycle, and can then extend a bridge with a
 * ripple-free load current. phase_controlled fills in every callback first. add_ripple_free_load
 * then saves the model, steady and closed-form callbacks and replaces them with wrappers that fall
 * back on the saved ones when no ripple-free current is set. The order is therefore fixed:
 * whatever a converter overrides itself must be in place before the extension is added.
 */
#include "sim/converters/phase_controlled.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <string>

#include "sim/ripple_free.h"

namespace sim {

// The callbacks capture the SecondHalf value or copies of derived values, never p itself, so p may
// be a temporary, as it is for its callers here.
ConverterSpec phase_controlled(const PhaseControlled& p) {
  const bool ac = p.second == SecondHalf::passed;
  // An inverted second half makes the output repeat twice in each supply period; otherwise it
  // repeats once.
  const int repeats = p.second == SecondHalf::inverted ? 2 : 1;
  const Role output = ac ? Role::output_ac : Role::output_dc;
  ConverterSpec c;
  c.key = p.key;
  c.code = p.code;
  c.label = p.label;
  c.name = p.name;
  c.entries = {{"simtime"},
               {"peamp"},
               {"freq"},
               {"alpha", "", "", "Firing angle \u03b1", {0, 180, 1}},
               {"rload", "", "", "Resistance R", {0.1, 100, 0.1}},
               {"lload", "", "", "Inductance L", {0, 500, 1}}};
  // An AC load: a DC back-EMF has no place in it.
  if (!ac) c.entries.push_back({"eload", "", "", "Back-EMF E", {0, 400, 1}});
  c.step = phase_control_step;
  c.drives_load = true;
  c.reads_e = !ac;
  c.stored_slots = 3;
  // The bridge needs two slots, because its supply current differs in sign from the load current
  // in one half-cycle. In the other circuits both currents are the same and share one slot.
  c.load_slots = p.second == SecondHalf::inverted ? 2 : 1;
  c.supply_current = "i_s";
  c.supply_voltage = "v_s";
  c.period_entry = "freq";
  c.steady_period = [](const Settings& in) { return 1 / in.f1; };
  // The current panel is added only when load currents were computed; without them the figure has
  // just the voltages and the angle.
  c.figure = [title = std::string(p.title), output, repeats, ac](bool load_current) {
    FigureLayout f{
        {{{{"v_s", 2, "INPUT VOLTAGE", Role::input}, {"v_o", 3, "LOAD VOLTAGE", output, repeats}},
          title,
          "Volts",
          "V",
          true},
         {{{"angle", 1, "ANGLE", Role::angle}}, "", "Degrees", "\u00b0", false}},
        "Time in ms"};
    if (load_current) {
      PanelSpec currents = load_current_panel(4, ac ? Role::current_ac : Role::current_dc, repeats);
      // What the supply gives: ±i for the bridge; the load current itself
      // for the others, drawn over it.
      currents.lines.push_back(
          {"i_s", repeats == 2 ? 5 : 4, "SUPPLY CURRENT", Role::current_ac, 1});
      // Inserting at position 1 puts the currents between the voltages and the angle.
      f.panels.insert(f.panels.begin() + 1, currents);
    }
    return f;
  };
  c.ac_output = ac;
  c.control.entry = "alpha";
  c.control.caption = "Firing angle \u03b1 in degrees";
  c.control.range = {0, 180, 1};
  // The AC output has equal and opposite half-cycles, so its mean would be 0 and tell nothing; its
  // RMS value is swept instead.
  c.control.curve = ac ? Curve::rms_v : Curve::mean_v;
  // These are the laws for a resistive load, where conduction lasts from the firing angle to the
  // end of the half-cycle. R, L and E in the settings do not enter.
  c.control.closed_form = [second = p.second](const Settings& in, double x) {
    const double pi = std::numbers::pi;
    const double vm = in.v * std::numbers::sqrt2;
    // Angles outside the half-cycle take the value at its nearer end, in line with the warnings
    // below: under 0° conducts as at 0°, and over 180° gives no voltage.
    const double a = std::clamp(x, 0.0, 180.0) * pi / 180;
    switch (second) {
      case SecondHalf::blocked:
        // With 230 V the peak is 325.3 V, so the mean is 103.5 V at 0° and half that, 51.8 V, at
        // 90°.
        return vm * (1 + std::cos(a)) / (2 * pi);
      case SecondHalf::inverted:
        // Two pulses per period double the half-wave mean: 207.1 V at 0° for 230 V.
        return vm * (1 + std::cos(a)) / pi;
      case SecondHalf::passed:
        // At 90° this is V √0.5, or 162.6 V for 230 V. The max guards the square root near 180°,
        // where rounding could leave a tiny negative number and so a NaN.
        return in.v * std::sqrt(std::max(0.0, 1 - a / pi + std::sin(2 * a) / (2 * pi)));
    }
    return std::numeric_limits<double>::quiet_NaN();
  };
  c.describe = [](const Settings& in) {
    return number(in.v) + " V RMS, " + number(in.f1) + " Hz, firing angle " + number(in.a) +
           "\u00b0, " + number(in.tt) + " s";
  };
  // These settings are unusual but still computed, so they are reported as text and not refused.
  c.warn = [](const Settings& in, std::vector<std::string>& out) {
    if (in.f1 < 0) {
      out.push_back("the supply frequency " + number(in.f1) +
                    " Hz is negative: the angle then runs from 360\u00b0 to 720\u00b0, outside "
                    "every firing window, so the load sees no voltage");
    }
    if (in.v < 0) {
      out.push_back("the RMS value " + number(in.v) +
                    " V is negative: the supply is computed inverted (shifted by 180\u00b0), so "
                    "the thyristors are reverse-biased when fired and the load sees no voltage");
    }
    if (in.a < 0) {
      out.push_back("the firing angle " + number(in.a) +
                    "\u00b0 is below 0\u00b0: it conducts as at 0\u00b0");
    } else if (in.a > 180) {
      out.push_back("the firing angle " + number(in.a) +
                    "\u00b0 is above 180\u00b0: the load sees no voltage");
    }
  };
  c.model = [second = p.second](const Settings& in, const Load* load, bool steady_start,
                                const base::Control& control, std::vector<std::string>& warnings) {
    // Without a load only the voltages are computed, and the steady-start flag has no effect.
    if (load) {
      ModelRun run{
          phase_control_load(second, in.v, in.f1, in.a, in.tt, *load, steady_start, control),
          in.f1};
      // The test compares E with the supply's peak: at 230 V the peak is 325.3 V, so E = 330 V
      // triggers it. E = 0 is left out, so a 0 V supply alone does not.
      if (load->e > 0 && load->e >= in.v * std::numbers::sqrt2) {
        warnings.push_back("the back-EMF " + number(load->e) +
                           " V is at or above the supply's peak, so no thyristor can "
                           "conduct and no current flows");
      }
      return run;
    }
    ModelRun run{phase_control(second, in.v, in.f1, in.a, in.tt, control), in.f1};
    warn_alias(warnings, "supply frequency", in.f1, phase_control_step);
    return run;
  };
  // Another firing angle on the same supply and span: the grid, the angle
  // and the input stay; only the load voltage is fired again.
  c.rerun = [second = p.second](const Settings& in, const Settings& then, const Waveforms& before,
                                const Load* load, const base::Control& control,
                                std::vector<std::string>& warnings) -> std::optional<ModelRun> {
    // Exact equality is intended: the earlier grid and input are reused as they are, so the
    // slightest change in voltage, frequency or span rules that out. Runs with a load are excluded
    // too, since only the load voltage is fired again. An empty result means that nothing was
    // reused.
    if (load || before.load || in.v != then.v || in.f1 != then.f1 || in.tt != then.tt || in.v < 0) {
      return std::nullopt;
    }
    ModelRun run{refire(second, in.a, before, control), in.f1};
    warn_alias(warnings, "supply frequency", in.f1, phase_control_step);
    return run;
  };
  c.steady = [second = p.second](const Settings& in, const Load& load) {
    return phase_steady_state(second, in.v, in.f1, in.a, load);
  };
  return c;
}

namespace {

// The half-controlled bridge gets a source inductance of 0, whatever the settings hold, because
// its form is given no such entry.
RippleFree ripple_free_of(const Settings& in, const Load& load, bool half_controlled) {
  return {in.v,           in.f1, in.a, load.idc, half_controlled ? 0.0 : in.value("lsource") * 1e-3,
          half_controlled};
}

}  // namespace

// The comparisons are negated so that NaN is refused. The limits themselves pass: 0 V, 0° and 180°
// are all accepted, but the frequency must be above 0.
void check_ripple_free(const Settings& in) {
  if (!(in.v >= 0)) {
    throw EntryFault("\"RMS Value of Sine Wave\": " + number(in.v) +
                         " V: a ripple-free load needs a supply of at least 0 V",
                     "peamp");
  }
  if (!(in.f1 > 0)) {
    throw EntryFault("\"Supply Frequency in Hz\": " + number(in.f1) +
                         " Hz: a ripple-free load needs a supply frequency above 0",
                     "freq");
  }
  if (!(in.a >= 0 && in.a <= 180)) {
    throw EntryFault("\"Firing Angle in Degrees\": " + number(in.a) +
                         "\u00b0: with a ripple-free load the firing angle lies from 0\u00b0 to "
                         "180\u00b0, within the half-cycle it fires in",
                     "alpha");
  }
  if (!(in.value("lsource") >= 0)) {
    throw EntryFault(
        "\"Source Inductance Ls in mH\": " + number(in.value("lsource")) + " must not be negative",
        "lsource");
  }
}

// Kept apart from check_ripple_free because it applies even when no ripple-free load is set; 0
// passes and means just that.
void check_current(const Settings& in) {
  if (!(in.value("idc") >= 0)) {
    throw EntryFault("\"Load Current Id in A\": " + number(in.value("idc")) +
                         " must not be negative (0: no ripple-free load)",
                     "idc");
  }
}

// The two reasons exclude each other: R, L and E go unread with a ripple-free current, Ls without
// one. source_inductance is false for a bridge that has no Ls entry, which silences the second
// reason.
const char* unread_beside_ripple_free(const FormTexts& form, std::string_view entry,
                                      bool source_inductance) {
  const bool ripple_free = ripple_free_set(form);
  if (ripple_free && (entry == "rload" || entry == "lload" || entry == "eload")) {
    return "Not read: the load is the ripple-free current Id.";
  }
  if (source_inductance && !ripple_free && entry == "lsource") {
    return "Not read: the supply's inductance is modelled with the ripple-free load (Id above "
           "0); with R, L and E the supply is ideal.";
  }
  return nullptr;
}

// Call once per description, after its model, steady and closed form are final: each call appends
// entries and wraps the callbacks it finds.
void add_ripple_free_load(ConverterSpec& c, bool half_controlled) {
  c.entries.push_back({"idc", "", "", "Load current Id", {0, 100, 0.5}, true});
  if (!half_controlled) {
    c.entries.push_back({"lsource",
                         "Read with the ripple-free load Id.",
                         "",
                         "Source inductance Ls",
                         {0, 20, 0.1},
                         true});
  }
  c.leaves_unread = [half_controlled](const FormTexts& form, std::string_view entry) {
    return unread_beside_ripple_free(form, entry, !half_controlled);
  };
  // The earlier callback is copied before it is replaced. Reading c.model inside the wrapper would
  // make it call itself, and a reference to c could outlive the object.
  const auto model = c.model;
  c.model = [model, half_controlled](const Settings& in, const Load* load, bool steady_start,
                                     const base::Control& control,
                                     std::vector<std::string>& warnings) {
    // Comes before the fallback, so that a negative current is refused even though it would not
    // count as a ripple-free load.
    check_current(in);
    if (!load || !load->ripple_free()) return model(in, load, steady_start, control, warnings);
    check_ripple_free(in);
    const RippleFree circuit = ripple_free_of(in, *load, half_controlled);
    ModelRun run{ripple_free_bridge(circuit, in.tt, control), in.f1};
    warn_alias(warnings, "supply frequency", in.f1, phase_control_step);
    // Refers into run, which is still alive until the return below, and needs the load results
    // that ripple_free_bridge filled in.
    const SteadyState& st = run.waveforms.load->steady;
    // A failed commutation is still a result that can be drawn, so it adds a warning and the
    // waveforms are kept.
    if (st.commutation_fails) {
      warnings.push_back(
          "the commutation fails at the first firing, t = " + number(st.failed_at) +
          " s, and at every one after: the supply's inductance cannot turn the load's " +
          number(load->idc) +
          " A from one pair to the other before the supply reverses (\u03b1 + " +
          "\u03bc would pass 180\u00b0), so the outgoing pair keeps the load, which sees \u2212v_s "
          "(positive while v_s is negative) once the incoming pair's current has died");
    }
    return run;
  };
  const auto steady = c.steady;
  c.steady = [steady, half_controlled](const Settings& in, const Load& load) {
    // A negative or NaN current does not take the fallback: it goes on to check_current, which
    // throws inside steady_or_none, so the figures read as none.
    if (!load.ripple_free() && in.value("idc") >= 0) return steady(in, load);
    return steady_or_none([&] {
      check_current(in);
      check_ripple_free(in);
      return ripple_free_steady(ripple_free_of(in, load, half_controlled));
    });
  };
  const auto closed_form = c.control.closed_form;
  // With no ripple-free current the resistive law applies. The half-controlled bridge keeps that
  // law in both cases, since freewheeling holds its output at 0 after each zero crossing, just as
  // a resistive load does.
  c.control.closed_form = [closed_form, half_controlled](const Settings& in, double x) {
    const double idc = in.value("idc");
    if (!(idc > 0) || half_controlled) return closed_form(in, x);
    // The fully controlled bridge with I_d: (2√2 / π) V cos α − (2 / π) ωL_s I_d.
    const double pi = std::numbers::pi;
    const double a = std::clamp(x, 0.0, 180.0) * pi / 180;
    // With V = 0 and both Ls and I_d above 0, the quotient in the test below is infinite, so the
    // result is NaN.
    const double ls = in.value("lsource") * 1e-3, vm = std::numbers::sqrt2 * in.v;
    const double wl = 2 * pi * in.f1 * ls;
    // No curve where the commutation fails (α + μ past 180°).
    if (std::cos(a) - 2 * wl * idc / vm < -1) return std::numeric_limits<double>::quiet_NaN();
    // The second term is the mean voltage lost while the current passes between the pairs. At 230
    // V, 50 Hz, 1 mH, 10 A and 0° it is 2 V, which leaves 207.1 − 2 = 205.1 V.
    return 2 * vm / pi * std::cos(a) - 2 / pi * wl * idc;
  };
  c.control.closed_form_name =
      half_controlled ? "continuous current, R or ripple-free Id, closed form"
                      : "resistive load, or ripple-free Id with its overlap, closed form";
}

}  // namespace sim
