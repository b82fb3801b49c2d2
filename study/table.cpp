#include "study/table.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>

#include "base/vector_state.h"
#include "sim/converter.h"
#include "sim/parse.h"

namespace study {
namespace {

// Text of a batch of rows, in a block that is kept for the next batch.
struct Text {
  std::unique_ptr<char[]> data;  // not zeroed: every byte used is written
  std::size_t capacity = 0, size = 0;
};

// The longest a number takes in shortest form ("-2.2250738585072014e-308"),
// and a comma or newline.
constexpr std::size_t max_number = 25;

// Below a billionth of its line's peak over the whole run a value is
// rounding noise, written as 0 (and a −0 as 0): the same sample writes the
// same whatever the window. The time column is written as it is.
std::vector<double> noise_floors(const study::Table& t, const base::Control& control) {
  std::vector<double> floors(t.columns.size(), 0.0);
  for (std::size_t c = 1; c < t.columns.size(); ++c) {
    if (!t.columns[c]) continue;
    double peak = 0;
    for (double x : *t.columns[c]) peak = std::max(peak, std::fabs(x));
    floors[c] = 1e-9 * peak;
    control.check();
  }
  return floors;
}

// Rows [first, last) as text, numbers in their shortest exact form.
void format(const study::Table& t, const std::vector<double>& floors, std::size_t first,
            std::size_t last, Text& out) {
  base::clean_vector_state();
  const std::size_t need = (last - first) * t.columns.size() * max_number;
  if (out.capacity < need) {
    out.data.reset(new char[need]);
    out.capacity = need;
  }
  char* p = out.data.get();
  for (std::size_t i = first; i < last; ++i) {
    for (std::size_t c = 0; c < t.columns.size(); ++c) {
      double x = (*t.columns[c])[i];
      if (std::fabs(x) <= floors[c]) x = 0.0;
      p = std::to_chars(p, p + max_number, x).ptr;
      *p++ = ',';
    }
    p[-1] = '\n';
  }
  out.size = static_cast<std::size_t>(p - out.data.get());
}

}  // namespace

std::string csv_number(double x) {
  if (!std::isfinite(x)) return {};
  char text[max_number];
  return std::string(text, std::to_chars(text, text + max_number, x).ptr);
}

bool write_table(const Table& table, const std::function<bool(std::string_view)>& put,
                 const base::Control& control) {
  std::string head;
  for (const std::string& c : table.comments) head += "# " + c + "\n";
  for (std::size_t h = 0; h < table.header.size(); ++h) {
    head += (h > 0 ? "," : "") + table.header[h];
  }
  if (!put(head + "\n")) return false;

  // Batches of rows are formatted on all cores, each range into its own
  // buffer, and handed on in order. The buffers go round again: fresh memory
  // costs a page fault every 4 KiB, which on a VM is as dear as formatting
  // the numbers in it. (Writing on a thread of its own while the next batch
  // is formatted was slower on two cores: the three threads contend.)
  constexpr std::size_t batch = std::size_t{1} << 18;
  std::vector<Text> pool;
  const std::vector<double> floors = noise_floors(table, control);
  control.expect(table.last - table.first);
  for (std::size_t b = table.first; b < table.last; b += batch) {
    const std::size_t end = std::min(table.last, b + batch);
    std::map<std::size_t, Text> parts;
    std::mutex m;
    base::parallel_for(
        end - b,
        [&](std::size_t first, std::size_t last) {
          Text text;
          {
            std::lock_guard lock(m);
            if (!pool.empty()) {
              text = std::move(pool.back());
              pool.pop_back();
            }
          }
          format(table, floors, b + first, b + last, text);
          std::lock_guard lock(m);
          parts.emplace(first, std::move(text));
        },
        control);
    for (auto& [at, text] : parts) {
      if (!put(std::string_view(text.data.get(), text.size))) return false;
      pool.push_back(std::move(text));
    }
    control.check();
  }
  return true;
}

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
  t.keys.push_back("t");
  if (const sim::ConverterSpec* c = run.converter()) {
    for (const sim::PanelSpec& panel : c->figure(run.load != nullptr).panels) {
      // Per-unit lines (carrier, references, gates) have no unit.
      const std::string unit = panel.y_unit == "\u00b0" ? "degrees" : panel.y_unit;
      for (const sim::LineSpec& line : panel.lines) {
        t.header.push_back(csv_field(unit.empty() ? line.name : line.name + " in " + unit));
        t.columns.push_back(run.amplitude(line.slot));
        t.keys.push_back(line.key);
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
