#include "study/table.h"

#include "sim/converter.h"
#include "sim/parse.h"

namespace study {
namespace {}  // namespace

std::string csv_field(std::string_view text) {
  if (text.find_first_of(",\"\n") == std::string_view::npos) return std::string(text);
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

Table waveform_table(const sim::SimState& run, const Samples& samples) {
  Table t;
  t.header.push_back("Time in s");
  t.columns.push_back(run.time);
  if (const sim::ConverterSpec* c = sim::converter(run.s)) {
    for (const sim::PanelSpec& panel : c->figure(run.load != nullptr).panels) {
      // Per-unit lines (carrier, references, gates) have no unit.
      const std::string unit = panel.y_unit == "\u00b0" ? "degrees" : panel.y_unit;
      for (const sim::LineSpec& line : panel.lines) {
        t.header.push_back(csv_field(unit.empty() ? line.name : line.name + " in " + unit));
        t.columns.push_back(run.amplitude(line.slot));
      }
    }
  }
  t.first = samples.first;
  t.last = samples.last;
  t.comments.push_back("convsim waveforms: " + sim::describe(run));
  const auto& time = *run.time;
  t.comments.push_back(samples.count() > 0
                           ? "Window " + sim::format_number(time[samples.first]) + " \u2013 " +
                                 sim::format_number(time[samples.last - 1]) +
                                 " s: " + std::to_string(samples.count()) + " samples"
                           : std::string("Window: no samples on show"));
  return t;
}

}  // namespace study
