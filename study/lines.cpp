/*
 * Lists the lines a run or converter offers, finds them by key or legend, and fetches their
 * samples. lines_of() turns the converter's description into Line records, which line_of() and
 * analysable_lines() filter; values_of() then uses a record's slot or derived index to reach the
 * numbers. A record is therefore only meaningful with a run of the converter it was listed from.
 */
#include "study/lines.h"

#include <algorithm>
#include <cctype>

namespace study {

std::vector<Line> lines_of(const sim::SimState& run) {
  std::vector<Line> out;
  const sim::ConverterSpec* c = run.converter();
  if (!c) return out;
  // The index i is kept in the record because values_of() uses it to find the line's compute
  // function again.
  for (std::size_t i = 0; i < c->derived.size(); ++i) {
    const sim::DerivedLine& d = c->derived[i];
    out.push_back({d.key, d.name, d.unit, d.role, d.repeats, 0, static_cast<int>(i)});
  }
  // The figure depends on whether the run has a load. Stored lines take their unit from the panel
  // and carry -1 where a derived line has its index.
  for (const sim::PanelSpec& panel : c->figure(run.load != nullptr).panels) {
    for (const sim::LineSpec& line : panel.lines) {
      out.push_back({line.key, line.name, panel.y_unit, line.role, line.repeats, line.slot, -1});
    }
  }
  return out;
}

namespace {

// Every line c has: the derived ones, then the figure's with a load.
template <typename F>
void each_line(const sim::ConverterSpec& c, F&& f) {
  for (const sim::DerivedLine& d : c.derived) f(d.key, d.name);
  for (const sim::PanelSpec& panel : c.figure(c.drives_load).panels) {
    for (const sim::LineSpec& line : panel.lines) f(line.key, line.name);
  }
}

}  // namespace

std::string line_key(const sim::ConverterSpec& c, std::string_view key_or_name) {
  // Keys exactly (v_aN and v_an are two lines), then legends in any case.
  auto same_letters = [](std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
             return std::tolower(static_cast<unsigned char>(x)) ==
                    std::tolower(static_cast<unsigned char>(y));
           });
  };
  // Two passes, so an exact key on a later line wins over a matching legend on an earlier one.
  // Within a pass the first match stays, and no match leaves the result empty.
  std::string out;
  each_line(c, [&](const std::string& key, const std::string&) {
    if (out.empty() && key == key_or_name) out = key;
  });
  each_line(c, [&](const std::string& key, const std::string& name) {
    if (out.empty() && same_letters(name, key_or_name)) out = key;
  });
  return out;
}

std::string line_name(const sim::ConverterSpec& c, std::string_view key) {
  std::string out;
  each_line(c, [&](const std::string& k, const std::string& name) {
    if (out.empty() && k == key) out = name;
  });
  return out;
}

std::optional<Line> line_of(const sim::SimState& run, std::string_view key) {
  for (Line& line : lines_of(run)) {
    // The list is a temporary, so its element can be moved out instead of copied.
    if (line.key == key) return std::move(line);
  }
  return std::nullopt;
}

bool is_output_of(const sim::SimState& run, const Line& line) {
  const sim::ConverterSpec* c = run.converter();
  return c && line.key == c->output;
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
  // The range is half-open: with n = 1000, 1000 to 1000 passes and is empty, while 990 to 1001
  // throws.
  if (samples.first > samples.last || samples.last > n) {
    throw base::Failure("samples " + std::to_string(samples.first) + " to " +
                        std::to_string(samples.last) + " are outside the run's " +
                        std::to_string(n));
  }
  if (line.isDerived()) {
    const sim::ConverterSpec& c = run.description();
    // Computed for the requested range alone, so element 0 is sample samples.first. The result
    // returns the shared pointer beside the view to keep the buffer alive.
    auto out = std::make_shared<const sim::Waveform>(
        c.derived.at(line.derived).compute(run, samples.first, samples.last, control));
    return {*out, out};
  }
  const sim::Series& series = run.amplitude(line.slot);
  // The range was checked against the time grid, so a series of another length could put the
  // subspan below out of bounds.
  if (!series || series->size() != n) {
    throw base::Failure("the run has no line \"" + line.name + "\" of its grid's length");
  }
  return {std::span<const double>(*series).subspan(samples.first, samples.count()), series};
}

}  // namespace study
