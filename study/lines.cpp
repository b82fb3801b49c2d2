#include "study/lines.h"

namespace study {

std::vector<Line> lines_of(const sim::SimState& run) {
  std::vector<Line> out;
  const sim::ConverterSpec* c = sim::converter(run.s);
  if (!c) return out;
  for (std::size_t i = 0; i < c->derived.size(); ++i) {
    const sim::DerivedLine& d = c->derived[i];
    out.push_back({d.name, d.unit, d.role, d.repeats, 0, static_cast<int>(i)});
  }
  for (const sim::PanelSpec& panel : c->figure(run.load != nullptr).panels) {
    for (const sim::LineSpec& line : panel.lines) {
      out.push_back({line.name, panel.y_unit, line.role, line.repeats, line.slot, -1});
    }
  }
  return out;
}

bool is_output_of(const sim::SimState& run, const Line& line) {
  const sim::ConverterSpec* c = sim::converter(run.s);
  if (!c) return false;
  return c->output_slot == 0 ? line.derived == 0 : !line.isDerived() && line.slot == c->output_slot;
}

std::vector<Line> analysable_lines(const sim::SimState& run) {
  std::vector<Line> out;
  for (Line& line : lines_of(run)) {
    if (sim::analysable(line.role)) out.push_back(std::move(line));
  }
  return out;
}

LineValues values_of(const sim::SimState& run, const Line& line, const Samples& samples,
                     const base::Control& control) {
  const std::size_t n = run.time ? run.time->size() : 0;
  if (samples.first > samples.last || samples.last > n) {
    throw base::Failure("samples " + std::to_string(samples.first) + " to " +
                        std::to_string(samples.last) + " are outside the run's " +
                        std::to_string(n));
  }
  if (line.isDerived()) {
    const sim::ConverterSpec& c = run.description();
    auto out = std::make_shared<const sim::Waveform>(
        c.derived.at(line.derived).compute(run, samples.first, samples.last, control));
    return {*out, out};
  }
  const sim::Series& series = run.amplitude(line.slot);
  if (!series || series->size() != n) {
    throw base::Failure("the run has no line \"" + line.name + "\" of its grid's length");
  }
  return {std::span<const double>(*series).subspan(samples.first, samples.count()), series};
}

}  // namespace study
