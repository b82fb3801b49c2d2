/*
 * Turns an argument vector into one finished command and an exit status. The options of the three
 * subcommands are bound to local variables of run_command, and parsing fills these in. The study
 * is then built from them, the output is opened, and the simulation or the sweep runs. Its result
 * goes into a cli::Output, whose commit is the last step of each command. Faults travel as
 * exceptions to the end of run_command, where their type picks status 1 or 2.
 */
#include "cli/command.h"

#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <iostream>

#include "cli/batch.h"
#include "sim/converter.h"
#include "sim/form.h"
#include "sim/parse.h"
#include "sim/waveforms.h"

#ifndef CONVSIM_VERSION
#define CONVSIM_VERSION "unknown"
#endif

namespace {

// A whole number, 0 or more, in digits: CLI11's own checks take "-1" into
// an unsigned wrap and an empty text for 0, and spell out the largest
// double in their message.
const CLI::Validator whole_number(
    [](std::string& text) -> std::string {
      // The empty text needs its own test, since a search for a non-digit finds nothing in it.
      // "12" passes, while "-1" is refused at its first character. The size is not bounded here: a
      // number too large for its variable is left to CLI11's conversion.
      if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) {
        return "\"" + sim::shortened(text) + "\" is not a whole number, 0 or more";
      }
      // An empty result tells CLI11 that the value passed; other text becomes the error message.
      return {};
    },
    "", "whole number");

// A value that is there: CLI11 takes an empty one for the option not given.
const CLI::Validator given_value(
    [](std::string& text) -> std::string { return text.empty() ? "an empty value" : ""; }, "",
    "not empty");

// The options every command takes: the study.
void add_study_options(CLI::App& command, cli::Given& given) {
  // These callbacks run inside app.parse, after this function has returned, so `given` must
  // outlive the parse. An option that is not on the command line leaves its field unset, which
  // lets study_of fall back on the session.
  command
      .add_option_function<std::string>(
          "--session", [&given](const std::string& text) { given.session = text; },
          "A session file (.convsim) to start from")
      ->type_name("FILE");
  std::string keys;
  for (const sim::ConverterSpec* c : sim::converters()) {
    keys += (keys.empty() ? "" : ", ") + std::string(c->key);
  }
  command
      .add_option_function<std::string>(
          "--type", [&given](const std::string& text) { given.type = text; },
          "The converter: " + keys)
      ->type_name("KEY");
  // One option for each entry of the form, so an entry added there becomes an option here without
  // a change. The callback keeps its own copy of the name, which is the key in `entries`.
  for (const sim::Entry& e : sim::form_entries()) {
    command
        .add_option_function<std::string>(
            std::string("--") + e.name,
            [&given, name = std::string(e.name)](const std::string& text) {
              given.entries[name] = text;
            },
            e.caption)
        ->type_name("TEXT");
  }
  command.add_flag("--steady", given.steady, "Start the load in its periodic steady state");
  command
      .add_option_function<std::string>(
          "--modulation", [&given](const std::string& text) { given.modulation = text; },
          "The three-phase inverter's modulation: " + sim::modulation_keys())
      ->type_name("KEY");
  // Like the type and the modulation, the text is stored unchecked; study_of is what judges it and
  // throws BadInput.
  command
      .add_option_function<std::string>(
          "--iec-class", [&given](const std::string& text) { given.iec_class = text; },
          "The IEC 61000-3-2 class the supply side is checked against: A (the default) or D")
      ->type_name("A|D");
}

void say_warnings(const std::vector<std::string>& warnings) {
  for (const std::string& w : warnings) std::cerr << "convsim-cli: warning: " << w << "\n";
}

// Progress goes to a terminal only, so scripts read the same bytes run after run.
void progress(const char* what) {
  if (::isatty(STDERR_FILENO)) std::cerr << "convsim-cli: " << what << "\u2026\n";
}

}  // namespace

namespace cli {

int run_command(int argc, const char* const* argv) {
  CLI::App app{"Runs convsim's converter models without a window.", "convsim-cli"};
  app.set_version_flag("--version", CONVSIM_VERSION);
  // Exactly one subcommand: this is what lets the code below take "neither sweep nor run" to mean
  // report.
  app.require_subcommand(1, 1);
  std::size_t threads = 0;
  app.add_option("--threads", threads, "Use at most N threads (0: every core)")
      ->check(whole_number)
      ->type_name("N");

  cli::Given given;
  // Shared by the subcommands that offer them, which is harmless because only one is parsed. An
  // end that stays empty is filled in by span_of.
  std::optional<double> from, to;
  std::string out = "-";

  CLI::App* run = app.add_subcommand("run", "Simulate, and write the visible samples as CSV");
  add_study_options(*run, given);
  std::vector<std::string> series;
  run->add_option("--csv", out, "Where the CSV goes; - for standard output, the default")
      ->check(given_value)
      ->type_name("FILE");
  run->add_option("--from", from, "The span's start, s (default: the session's view)")
      ->check(given_value);
  run->add_option("--to", to, "The span's end, s")->check(given_value);
  // One value an occurrence, split at its commas by names_in, so that a
  // value never takes the option after it.
  run->add_option("--series", series, "Only these lines, by their keys (v_o, i_o, ...) or legends")
      ->check(given_value)
      ->allow_extra_args(false)
      ->type_name("KEY,...");

  CLI::App* report = app.add_subcommand("report", "Simulate, and report a line as JSON");
  add_study_options(*report, given);
  cli::ReportRequest request;
  std::string line;
  report
      ->add_option("--series", request.line, "The line, by its key or legend (default: the output)")
      ->check(given_value)
      ->type_name("KEY");
  report->add_option("--from", from, "The span's start, s (default: the session's view)")
      ->check(given_value);
  report->add_option("--to", to, "The span's end, s")->check(given_value);
  report->add_option("--orders", request.orders, "Harmonics up to this order (0: all)")
      ->check(whole_number)
      ->type_name("H");
  // The flag can only turn whole periods on: it is or-ed with the session's setting after the
  // simulation, so leaving it out does not turn that setting off.
  report->add_flag("--whole-periods", request.whole_periods,
                   "Statistics over whole periods of the span (default: as the session's view)");
  report->add_option("--out", out, "Where the JSON goes; - for standard output, the default")
      ->check(given_value)
      ->type_name("FILE");

  CLI::App* sweep = app.add_subcommand("sweep", "The control characteristic as CSV");
  add_study_options(*sweep, given);
  std::string over;
  sweep
      ->add_option("--over", over,
                   "The control variable: alpha, m, D or C (the diode bridges' capacitance)")
      ->check(given_value)
      ->required();
  sweep->add_option("--csv", out, "Where the CSV goes; - for standard output, the default")
      ->check(given_value)
      ->type_name("FILE");

  try {
    // Help and version requests arrive as exceptions too. They derive from ParseError, so their
    // handlers must stand before its own, or asking for help would end with status 2.
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    std::cerr << "convsim-cli: " << e.what() << " (see convsim-cli --help)\n";
    // A fixed 2 instead of app.exit, which would return CLI11's own error codes.
    return 2;
  }
  // Set before any computation starts, and the signal handlers are in place before Output can make
  // a temporary file.
  base::thread_cap() = threads;
  cli::remove_temporary_files_on_signals();

  try {
    std::vector<std::string> warnings;
    const study::Session session = cli::study_of(given, &warnings);
    // The target is checked before the work, so bad input costs nothing.
    cli::Output output(out);
    if (sweep->parsed()) {
      progress("sweeping");
      const std::string csv = cli::sweep_csv(session, over);
      say_warnings(warnings);
      // The result of put can be ignored: Output keeps the first error, and commit throws it.
      output.put(csv);
      output.commit();
      return 0;
    }
    progress("simulating");
    const sim::SimState state = cli::simulate(session, &warnings);
    const study::Window span = cli::span_of(state, session, from, to);
    if (run->parsed()) {
      // The names are matched against the run's lines, so an unknown one is found only after the
      // simulation. The exception then destroys `output` uncommitted, which leaves a target file
      // as it was.
      const study::Table table = cli::samples_table(state, span, cli::names_in(series));
      study::write_table(table, [&](std::string_view text) { return output.put(text); });
    } else {
      // Whole periods as the session's view had them, or as asked.
      request.whole_periods = request.whole_periods || session.panels.whole_periods;
      output.put(cli::report(state, session, span, request));
    }
    // Said before commit, so the warnings appear even when completing the file fails.
    say_warnings(warnings);
    output.commit();
    return 0;
  } catch (const sim::EntryFault& e) {
    // A figure worked out after the run that an entry's value cannot give.
    std::cerr << "convsim-cli: " << e.what() << "\n";
    return 2;
  } catch (const cli::BadInput& e) {
    // BadInput is a std::runtime_error, so it has to be caught before std::exception to give 2 and
    // not 1.
    std::cerr << "convsim-cli: " << e.what() << "\n";
    return 2;
  } catch (const std::exception& e) {
    std::cerr << "convsim-cli: " << e.what() << "\n";
    return 1;
  }
}

}  // namespace cli
