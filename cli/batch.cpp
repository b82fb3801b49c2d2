/*
 * Turns parsed command-line options into results as text or tables. study_of builds the session,
 * simulate runs it, and span_of settles which stretch of the run counts; samples_table and report
 * then read the run over that span. sweep_csv needs only the session and does its own runs. No
 * state is kept between calls: each step takes what the earlier ones returned. Input the user can
 * correct is thrown as BadInput with the option or entry to blame, while a cancelled run or a
 * failure tied to no entry is a std::runtime_error.
 */
#include "cli/batch.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <numbers>
#include <optional>
#include <sstream>

#include "analysis/statistics.h"
#include "sim/converter.h"
#include "sim/load.h"
#include "sim/parse.h"
#include "study/characteristic.h"
#include "study/lines.h"
#include "study/requests.h"
#include "study/spectrum_report.h"
#include "study/steady.h"
#include "study/supply.h"

namespace cli {
namespace {

using json = nlohmann::ordered_json;

std::string converter_keys() {
  std::string keys;
  for (const sim::ConverterSpec* c : sim::converters()) {
    keys += (keys.empty() ? "" : ", ") + std::string(c->key);
  }
  return keys;
}

// The name a converter's control variable goes by on the command line.
std::string symbol_of(const study::ControlVariable& cv) {
  // Two entries have fixed symbols; for the others the symbol is the last word of the caption, so
  // a caption "Some ratio D" would give "D", and one without a space is used whole. Rewording a
  // caption can therefore change what --over accepts.
  if (cv.entry == "alpha") return "alpha";
  if (cv.entry == "cload") return "C";
  const auto space = cv.caption.rfind(' ');
  return space == std::string::npos ? cv.caption : cv.caption.substr(space + 1);
}

// Gives each line as "legend (key)", since line_key takes either form and the user can copy
// whichever is handier from the message.
std::string line_names(const std::vector<study::Line>& lines) {
  std::string names;
  for (const study::Line& l : lines) {
    names += (names.empty() ? "" : ", ") + l.name + " (" + l.key + ")";
  }
  return names;
}

// JSON has no NaN or infinity, so a missing value and a non-finite one both become null and a
// reader has one case to handle.
json number_or_null(std::optional<double> x) {
  return x && std::isfinite(*x) ? json(*x) : json(nullptr);
}

}  // namespace

// Settings are layered and the later layer wins: the session's defaults, then the session file,
// then --type, then the single entries and switches. The order matters, as reading the file
// replaces the whole session and would wipe out anything set before it. A null `warnings` means
// the caller wants none; errors are thrown either way.
study::Session study_of(const Given& given, std::vector<std::string>* warnings) {
  study::Session s;
  if (given.session) {
    const std::string& path = *given.session;
    try {
      study::OpenedSession opened = study::read_session(study::session_file_text(path));
      s = opened.session;
      // Unknown keys in the file are only a warning, so the rest of the session still applies.
      if (warnings && !opened.warnings.empty()) {
        std::string keys;
        for (const auto& k : opened.warnings)
          keys += (keys.empty() ? "" : ", ") + sim::shortened(k);
        warnings->push_back(path + ": ignoring what this version does not know: " + keys);
      }
    } catch (const study::SessionError& e) {
      throw BadInput("--session " + path + ": " + e.what());
    }
  }
  // Only the converter changes here; the form read from a session file stays, so a saved set of
  // entries can be run on another converter.
  if (given.type) {
    const sim::ConverterSpec* c = sim::converter(std::string_view(*given.type));
    if (!c) {
      throw BadInput("--type: no converter is called \u201c" + sim::shortened(*given.type) +
                     "\u201d; the converters are " + converter_keys());
    }
    s.converter = c;
  }
  for (const auto& [name, text] : given.entries) {
    const sim::Entry* e = sim::form_entry(name);
    if (!e) throw BadInput("--" + name + ": the form has no such entry");
    sim::set_text(s.form, *e, text);
  }
  // The option can only switch this on: a session saved with the steady start keeps it when the
  // option is absent.
  if (given.steady) s.form.steady = true;
  if (given.modulation) s.form.modulation = *given.modulation;
  if (given.iec_class) {
    // The match is exact, so a lower-case "a" is refused as well.
    if (*given.iec_class != "A" && *given.iec_class != "D") {
      throw BadInput("--iec-class: " + sim::shortened(*given.iec_class) +
                     " is no IEC 61000-3-2 class this checks; it is A or D");
    }
    s.form.iec_class = *given.iec_class;
  }
  // An option the converter does not read changes nothing: say so.
  const sim::ConverterSpec& c = *s.converter;
  // This comes after all the overrides because leaves_unread judges an entry by the finished form:
  // whether one option is read can depend on another given after it.
  if (warnings) {
    for (const auto& [name, text] : given.entries) {
      if (!c.reads(name)) {
        warnings->push_back("--" + name + ": the " + c.key + " converter does not read it");
      } else if (const char* why = c.leaves_unread ? c.leaves_unread(s.form, name) : nullptr) {
        // Read by the converter, but not with these settings.
        warnings->push_back("--" + name + ": " + why);
      }
    }
    if (given.modulation && !c.reads_modulation) {
      warnings->push_back(std::string("--modulation: the ") + c.key +
                          " converter does not read it");
    }
  }
  return s;
}

// Returns a run only when it completed. A failure that names a form entry is the user's to correct
// and becomes BadInput; one without an entry, like a cancellation, is a runtime_error. The run's
// own warnings are appended after those already in the list.
sim::SimState simulate(const study::Session& session, std::vector<std::string>* warnings,
                       const base::Control& control) {
  sim::SimState run;
  const sim::Outcome o = sim::simulate(run, *session.converter, session.form, control);
  if (o.kind == sim::Outcome::cancelled) throw std::runtime_error("the simulation was cancelled");
  if (o.kind == sim::Outcome::failed) {
    if (!o.entry.empty()) throw BadInput(o.error);
    throw std::runtime_error(o.error);
  }
  if (warnings) warnings->insert(warnings->end(), o.warnings.begin(), o.warnings.end());
  return run;
}

// Starts from the session's span, or the whole run without one, and lets each option replace its
// own end. With a session span of 0.02 to 0.04 s, --from 0.03 alone gives 0.03 to 0.04 s. The
// result is not clipped to the run: a span that reaches past the last sample is returned as given.
study::Window span_of(const sim::SimState& run, const study::Session& session,
                      std::optional<double> from, std::optional<double> to) {
  if (!run.time || run.time->empty()) {
    throw BadInput("--simtime: the simulation time " + sim::shortened(session.form.simtime) +
                   " s gives no samples to write");
  }
  study::Window w = session.span.value_or(study::whole(run));
  if (from) w.from = *from;
  if (to) w.to = *to;
  // With no span asked for by anyone, a window without width can only come from the run itself, so
  // the simulation time is blamed. Left to the general check below, the message would point at a
  // session view that was never given.
  if (!from && !to && !session.span && !(w.to > w.from)) {
    throw BadInput("--simtime: the simulation time " + sim::shortened(session.form.simtime) +
                   " s gives a single sample, which spans no time");
  }
  // The span's ends come from the options where given, else from the
  // session's view: a fault is blamed on where they came from.
  const std::string from_where =
      from || to ? std::string("--from, --to") : std::string("--session: its view (view.span)");
  // Must come before the order check, which an infinite end would pass: 0 to infinity does end
  // after it starts.
  if (!std::isfinite(w.from) || !std::isfinite(w.to)) {
    throw BadInput(from_where + ": the span's ends must be finite numbers of seconds");
  }
  if (!(w.to > w.from)) throw BadInput(from_where + ": the span must end after it starts");
  const double first = run.time->front(), last = run.time->back();
  // Touching the run is enough. For a run from 0 to 0.1 s, a span of 0.1 to 0.2 s passes and one
  // of 0.11 to 0.2 s is refused.
  if (w.to < first || w.from > last) {
    throw BadInput(from_where + ": the span " + sim::format_number(w.from) + " s to " +
                   sim::format_number(w.to) + " s holds no sample of the run, which covers " +
                   sim::format_number(first) + " s to " + sim::format_number(last) + " s");
  }
  return w;
}

// Splits every text at its commas and joins the pieces in order, so repeated options and comma
// lists mix freely. Nothing is trimmed or dropped: "a,,b" gives "a", "" and "b", and an empty text
// gives one empty name. samples_table relies on this to refuse empty names instead of passing over
// them.
std::vector<std::string> names_in(const std::vector<std::string>& texts) {
  std::vector<std::string> names;
  for (const std::string& text : texts) {
    std::size_t start = 0;
    for (std::size_t comma; (comma = text.find(',', start)) != std::string::npos;
         start = comma + 1) {
      names.push_back(text.substr(start, comma - start));
    }
    // The piece after the last comma, or the whole text when it has none.
    names.push_back(text.substr(start));
  }
  return names;
}

// Without names the whole table is returned. With names, each is resolved to a key and its column
// copied over, so the columns follow the order of the request and not that of the run.
study::Table samples_table(const sim::SimState& run, const study::Window& span,
                           const std::vector<std::string>& lines) {
  study::Table t = study::waveform_table(run, study::samples_in(run, span));
  if (lines.empty()) return t;
  // Only the lines named, in the order named, after the time. The table
  // holds the stored lines; a derived one is asked of report.
  const std::vector<study::Line> all = study::lines_of(run);
  std::vector<study::Line> known;
  for (const study::Line& l : all) {
    if (!l.isDerived()) known.push_back(l);
  }
  // Copied whole and then cut to the time column. The headers, columns and keys run in parallel,
  // one index for all three, so they must be cut and extended together.
  study::Table only = t;
  only.header.resize(1);
  only.columns.resize(1);
  only.keys.resize(1);
  for (const std::string& name : lines) {
    if (name.empty()) {
      throw BadInput(
          "--series: an empty name; give the lines' keys or legends, separated by commas");
    }
    const std::string key = study::line_key(run.description(), name);
    // Compared by key and not by the text typed, so a line asked for once by key and once by
    // legend is caught as a duplicate.
    if (!key.empty() && std::find(only.keys.begin(), only.keys.end(), key) != only.keys.end()) {
      throw BadInput("--series: \u201c" + sim::shortened(name) +
                     "\u201d names a line already asked for; name each line once");
    }
    bool found = false;
    // Starts at 1 because column 0 is the time. An empty key, from a name that was not recognised,
    // matches nothing and falls through to the error.
    for (std::size_t c = 1; c < t.header.size() && !found && !key.empty(); ++c) {
      if (t.keys[c] == key) {
        only.header.push_back(t.header[c]);
        only.columns.push_back(t.columns[c]);
        only.keys.push_back(t.keys[c]);
        found = true;
      }
    }
    if (!found) {
      // A derived line does exist in the run, so it gets its own message that sends the user to
      // report. Both messages list only the stored lines.
      bool derived = false;
      for (const study::Line& l : all) derived |= l.isDerived() && l.key == key;
      throw BadInput("--series: " +
                     (derived ? "\u201c" + sim::shortened(name) +
                                    "\u201d is worked out from the stored lines, not stored: "
                                    "report gives its figures; the samples have "
                              : "this run has no line called \u201c" + sim::shortened(name) +
                                    "\u201d; it has ") +
                     line_names(known));
    }
  }
  return only;
}

// Picks one line, measures it over the span, analyses its spectrum and adds the converter's steady
// state and supply figures. Figures that do not apply are written as null, so the top-level keys
// are the same for every converter and line.
std::string report(const sim::SimState& run, const study::Session& session,
                   const study::Window& span, const ReportRequest& request,
                   const base::Control& control) {
  const std::vector<study::Line> lines = study::analysable_lines(run);
  // The request wins over the session's spectrum line. If both are empty, the first analysable
  // line that is an output of the run is taken.
  std::string wanted = request.line.empty() ? session.panels.spectrum_line : request.line;
  // A key exactly, a legend in any case.
  const std::string key =
      wanted.empty() ? std::string() : study::line_key(run.description(), wanted);
  const study::Line* line = nullptr;
  for (const study::Line& l : lines) {
    if (!wanted.empty() ? l.key == key : study::is_output_of(run, l)) {
      line = &l;
      break;
    }
  }
  if (!line) {
    // The line came from --series, or else from the session's spectrum.
    const std::string asked =
        !request.line.empty() ? std::string("--series")
                              : std::string("--session: its spectrum line (panels.spectrum.line)");
    // A line the run has, though not one to analyse (an angle, a gate).
    const bool has = !key.empty() && study::line_of(run, key).has_value();
    throw BadInput(asked + ": " +
                   (has ? "\u201c" + sim::shortened(wanted) +
                              "\u201d is not analysed (angles, carriers, gates and duty "
                              "ratios are not); the lines to report on are "
                        : "this run has no line called \u201c" + sim::shortened(wanted) +
                              "\u201d to report on; it has ") +
                   line_names(lines) + (request.line.empty() ? "; give --series" : ""));
  }
  // Two sample sets on purpose: the statistics use `measured`, cut to whole periods if requested,
  // while the spectrum is handed the full span. This is why "window" and "spectrum" each report
  // their own periods and samples, which may differ.
  const study::Samples all = study::samples_in(run, span);
  const study::Samples measured = study::samples_in(run, span, request.whole_periods);
  const analysis::SeriesStats stats = study::statistics(run, *line, measured, control);
  const analysis::SpectrumResult spectrum =
      analysis::analyse(study::spectrum_request(run, *line, all, request.orders, control));
  const analysis::Spectrum& s = spectrum.spectrum;

  // An ordered object: the keys come out in the order they are assigned below, so moving an
  // assignment changes the output.
  json out;
  out["converter"] = run.description().key;
  out["name"] = run.description().name;
  out["settings"] = sim::describe(run);
  out["series"] = line->name;
  out["unit"] = line->unit;
  out["window"] = {{"from", measured.from},
                   {"to", measured.to},
                   {"samples", measured.count()},
                   {"whole_periods", request.whole_periods},
                   {"periods", measured.periods}};
  // Without samples the four figures are null, not zeros that could pass for measurements.
  const bool any = stats.count > 0;
  // Rounding noise against the line's peak over the window reads 0, as in
  // the Measure panel.
  const double peak = std::max(std::fabs(stats.min), std::fabs(stats.max));
  auto measured_value = [&](double x) {
    return number_or_null(any ? std::optional(analysis::noise_to_zero(x, peak)) : std::nullopt);
  };
  out["mean"] = measured_value(stats.mean);
  out["rms"] = measured_value(stats.rms);
  out["min"] = measured_value(stats.min);
  out["max"] = measured_value(stats.max);
  json analysed;
  if (s.code == analysis::SpectrumError::none) {
    const char* method = study::method_words(s.method).key;
    analysed = {{"f1", s.f1},
                {"periods", s.periods},
                {"samples", s.samples},
                {"method", method},
                {"dc", s.dc},
                {"rms", s.rms},
                {"thd_orders", spectrum.merits.up_to}};
  } else {
    analysed = {{"error", s.error}};
  }
  out["spectrum"] = analysed;
  const auto& m = spectrum.merits;
  // As the Spectrum panel gives them: THD for an AC line, the form and
  // ripple factors for a DC-side one.
  const bool dc = sim::dc_side(line->role);
  // THD is held as a fraction and written in percent, 0.31 as 31; the form and ripple factors stay
  // plain ratios.
  out["thd"] = number_or_null(m.thd && !dc ? std::optional(*m.thd * 100) : std::nullopt);
  out["form_factor"] = number_or_null(dc ? m.form_factor : std::nullopt);
  out["ripple_factor"] = number_or_null(dc ? m.ripple_factor : std::nullopt);
  json harmonics = json::array();
  // Zero orders means all there are, and a larger request is cut to what exists: 50 asked of a
  // 40-order spectrum gives 40. The loop runs from 1 up to and including `shown`, so h is indexed
  // by order; the DC part is given under "spectrum" instead.
  const std::size_t shown = request.orders > 0 ? std::min(request.orders, s.orders()) : s.orders();
  for (std::size_t k = 1; k <= shown; ++k) {
    // Amplitudes are peaks and are written as rms, so 14.14 becomes 10. Phases go from radians to
    // degrees, with rounding noise judged against 180 degrees.
    harmonics.push_back(
        {{"order", k},
         {"rms", s.h[k].amplitude / std::numbers::sqrt2},
         {"phase_deg", analysis::noise_to_zero(s.h[k].phase * 180 / std::numbers::pi, 180)}});
  }
  out["harmonics"] = harmonics;
  // The steady state, a resistive load's too, as the Steady state panel has it.
  const std::shared_ptr<const sim::LoadResult> steady =
      run.load ? run.load : sim::steady_of(run.description(), run.settings);
  // A null result here also leaves the supply null, since that is worked out from the same steady
  // state.
  if (steady) {
    json rows = json::array();
    for (const study::ReportRow& r : study::steady_rows(*steady, run.description())) {
      rows.push_back({{"what", r.what}, {"value", r.value}});
    }
    out["steady_state"] = rows;
    json figures = json::object();
    for (const study::SteadyFigure& f : study::steady_figures(*steady, run.description())) {
      // A figure with a text is written as that text; its number is used only when the text is
      // null.
      figures[f.key] = f.text ? json(f.text) : number_or_null(f.value);
    }
    out["figures"] = figures;
  } else {
    out["steady_state"] = nullptr;
    out["figures"] = nullptr;
  }
  // What it draws from its supply, as numbers.
  const std::optional<study::SupplySide> supply =
      steady ? study::supply_side(run.description(), run.settings, steady->steady) : std::nullopt;
  if (supply) {
    const study::SupplySide& sp = *supply;
    auto number = [](double x) { return std::isfinite(x) ? json(x) : json(nullptr); };
    json side = {{"i_rms", sp.i_rms},
                 {"i_mean", sp.i_mean},
                 {"i_peak", sp.i_peak},
                 {"active_power", sp.active},
                 {"phases", sp.phases}};
    // A DC supply adds only the crest factor to the common figures. Being a ratio to the rms
    // current, it is undefined when no current flows.
    if (sp.dc) side["crest_factor"] = sp.i_rms > 0 ? json(sp.crest_factor) : json(nullptr);
    if (!sp.dc) {
      // Without a current, its phase and ratios are not defined.
      const bool draws = sp.i_rms > 0;
      auto defined = [&](double x) { return draws ? number(x) : json(nullptr); };
      side["v_rms"] = sp.v_rms;
      side["i1_rms"] = sp.i1_rms;
      side["i1_phase_deg"] = defined(sp.i1_phase);
      // Follows its own optional and not `draws`, and is turned into percent like the line's THD.
      side["thd_i"] = sp.thd ? number(*sp.thd * 100) : json(nullptr);
      side["distortion_factor"] = defined(sp.distortion_factor);
      side["displacement_factor"] = defined(sp.displacement_factor);
      side["power_factor"] = defined(sp.power_factor);
      side["crest_factor"] = defined(sp.crest_factor);
      side["apparent_power"] = sp.apparent;
      side["reactive_power"] = sp.reactive;
      json orders = json::array();
      for (const analysis::LimitRow& r : sp.class_a.rows) {
        orders.push_back({{"order", r.order},
                          {"rms", r.rms},
                          {"limit", r.limit},
                          {"margin", r.margin},
                          {"margin_percent", r.share() * 100},
                          {"at_limit", r.at_limit()}});
      }
      side["iec_61000_3_2"] = {{"class", sp.class_a.iec_class},
                               {"verdict", analysis::verdict_key(sp.class_a.verdict)},
                               {"failing_orders", sp.class_a.failing()},
                               {"orders_at_limit", sp.class_a.at_limit()},
                               {"note", sp.class_a.note},
                               {"orders", orders}};
    }
    out["supply"] = side;
  } else {
    out["supply"] = nullptr;
  }
  // Indented by two spaces. dump throws if a string in the report is not valid UTF-8.
  return out.dump(2) + "\n";
}

// Takes no run, as study::sweep works from the converter and the form. All refusals that can be
// told beforehand come before it, so a wrong --over costs no computing.
std::string sweep_csv(const study::Session& session, const std::string& over,
                      const base::Control& control) {
  const study::ControlVariable cv = study::control_variable(*session.converter);
  const std::string symbol = symbol_of(cv);
  // The symbol must match exactly, case included, and a converter whose control variable has no
  // entry cannot be swept at all.
  if (cv.entry.empty() || over != symbol) {
    throw BadInput("--over " + sim::shortened(over) + ": the " + session.converter->key +
                   " converter is swept over " + (cv.entry.empty() ? "nothing" : symbol));
  }
  if (const auto refusal = study::sweep_refusal(*session.converter, session.form)) {
    throw BadInput("--simtime " + sim::shortened(session.form.simtime) + ": " + *refusal);
  }
  const study::Characteristic c = study::sweep(*session.converter, session.form, control);
  // A setting no point can run with (R, the supply) is refused as run and
  // report refuse it.
  if (!c.points.empty() && std::all_of(c.points.begin(), c.points.end(), [&](const auto& p) {
        return !p.error.empty() && p.error == c.points.front().error;
      })) {
    throw BadInput(c.points.front().error);
  }
  return study::characteristic_csv(c);
}

}  // namespace cli
