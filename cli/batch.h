#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/parallel.h"
#include "cli/output.h"
#include "sim/simulate.h"
#include "study/session.h"
#include "study/table.h"

namespace cli {

// What a command is given: a session file, and options over it (the
// converter by its key, entries by their names, the steady-state start).
struct Given {
  std::optional<std::string> session;  // a file
  std::optional<std::string> type;     // a converter's key; none: the session's
  std::map<std::string, std::string> entries;
  bool steady = false;
  std::optional<std::string> modulation;  // the three-phase inverter's, by key; none: the session's
  std::optional<std::string> iec_class;   // "A" or "D"; none: the session's
};

// The study the options describe, and what reading its file warned of.
// Throws BadInput naming the option or the session's key at fault.
study::Session study_of(const Given& given, std::vector<std::string>* warnings);

// The run of a study. Throws BadInput when an entry is at fault (the same
// words as the window's status line), std::runtime_error when the
// computation failed.
sim::SimState simulate(const study::Session& session, std::vector<std::string>* warnings,
                       const base::Control& control = {});

// The span asked for: the options' ends where given, else the session's
// view, else the whole run.
study::Window span_of(const sim::SimState& run, const study::Session& session,
                      std::optional<double> from, std::optional<double> to);

// The visible-samples CSV of a run over a span: the window's export of
// that view, or only the named lines (a time column first). Throws BadInput
// for a name the run has no line of.
study::Table samples_table(const sim::SimState& run, const study::Window& span,
                           const std::vector<std::string>& lines);

// The names in each of `texts`, split at their commas: "a,b" gives a and b,
// and an empty name stays, for samples_table to refuse.
std::vector<std::string> names_in(const std::vector<std::string>& texts);

struct ReportRequest {
  std::string line;  // empty: the session's spectrum line, else the output
  std::size_t orders = 40;
  bool whole_periods = false;
};

// What the panels show for a line and a span, as JSON text: statistics,
// harmonics, THD and factors, and the steady state with a load.
std::string report(const sim::SimState& run, const study::Session& session,
                   const study::Window& span, const ReportRequest& request,
                   const base::Control& control = {});

// The characteristic's CSV, swept over `over` ("alpha", "m" or "D", as the
// converter's control variable is called). Throws BadInput for a variable
// the converter does not have.
std::string sweep_csv(const study::Session& session, const std::string& over,
                      const base::Control& control = {});

}  // namespace cli
