/*
 * Turns the samples on show in a canvas into CSV text and writes them to a file. visible_table
 * gathers the header, the columns and a row range; write_csv needs only that table, formats it
 * batch by batch in parallel, and commits the file after the last batch. An exit before the commit
 * goes through one failure path that discards what was written.
 */
#include "plot/csv_export.h"

#include <QSaveFile>
#include <algorithm>
#include <charconv>
#include <map>
#include <mutex>
#include <string>

#include "plot/plot_canvas.h"
#include "sim/parallel.h"
#include "sim/vector_state.h"

namespace plot {
namespace {

// Without quotes a comma in a name would split its header cell in two. Inner quotes are doubled,
// so I, "rms" becomes "I, ""rms""".
QString csvField(const QString& s) {
  if (!s.contains(',') && !s.contains('"') && !s.contains('\n')) return s;
  QString quoted = s;
  quoted.replace("\"", "\"\"");
  return "\"" + quoted + "\"";
}

// Rows [first, last) as text.
void format(const CsvTable& t, std::size_t first, std::size_t last, std::string& out) {
  sim::clean_vector_state();
  // The shortest form of a double takes at most 24 characters, as in -2.2250738585072014e-308.
  char buf[32];
  for (std::size_t i = first; i < last; ++i) {
    for (std::size_t c = 0; c < t.columns.size(); ++c) {
      if (c > 0) out += ',';
      const auto r = std::to_chars(buf, buf + sizeof buf, t.columns[c][i]);  // shortest exact
      // to_chars writes no terminating zero; r.ptr is the only mark of where the text ends.
      out.append(buf, r.ptr);
    }
    out += '\n';
  }
}

}  // namespace

CsvTable visible_table(const PlotCanvas& canvas) {
  CsvTable t;
  t.header << "Time in s";
  t.columns.emplace_back(canvas.time());
  const WaveformGraph* first_graph = nullptr;
  for (int p = 0; p < canvas.panelCount(); ++p) {
    for (const auto* g : canvas.graphs(p)) {
      if (!first_graph) first_graph = g;
      t.header << csvField(g->name());
      t.columns.emplace_back(g->values());
    }
  }
  if (first_graph) {
    const View v = canvas.view();
    // The first line's indices serve as rows for every column, which relies on all lines sharing
    // one time axis. With no lines both stay 0 and only the header is written.
    t.first = first_graph->lowerIndex(v.x_lower);
    t.last = first_graph->upperIndex(v.x_upper);
  }
  return t;
}

bool write_csv(const CsvTable& table, const QString& path, QString* error, CsvResult* result,
               const std::atomic<bool>* cancel) {
  QSaveFile file(path);
  // The argument is evaluated before the call, so errorString is read before cancelWriting can
  // change the file's state.
  auto fail = [&](const QString& why) {
    file.cancelWriting();
    if (error) *error = why;
    return false;
  };
  if (!file.open(QIODevice::WriteOnly)) return fail(file.errorString());
  std::uint64_t bytes = 0;
  auto put = [&](const std::string& s) {
    bytes += s.size();
    return file.write(s.data(), static_cast<qint64>(s.size())) == static_cast<qint64>(s.size());
  };
  if (!put(table.header.join(',').toStdString() + "\n")) return fail(file.errorString());

  // Batches of rows are formatted on all cores, each range into its own
  // buffer, and written in order.
  constexpr std::size_t batch = std::size_t{1} << 18;
  const sim::CancelScope watch(cancel);
  try {
    for (std::size_t b = table.first; b < table.last; b += batch) {
      const std::size_t end = std::min(table.last, b + batch);
      // Keyed by first row, so the loop below writes in row order whichever range finishes first.
      std::map<std::size_t, std::string> parts;
      std::mutex m;
      sim::parallel_for(end - b, [&](std::size_t first, std::size_t last) {
        std::string text;
        text.reserve((last - first) * table.columns.size() * 20);
        // parallel_for counts from 0 within the batch; adding b gives the table's own rows.
        format(table, b + first, b + last, text);
        std::lock_guard lock(m);
        parts.emplace(first, std::move(text));
      });
      for (const auto& [at, text] : parts) {
        if (!put(text)) return fail(file.errorString());
      }
      if (cancel && *cancel) throw sim::Cancelled();
    }
  } catch (const sim::Cancelled&) {
    return fail("cancelled");
  }
  if (!file.commit()) return fail(file.errorString());
  if (result) *result = {table.last - table.first, bytes};
  return true;
}

bool save_visible_csv(const PlotCanvas& canvas, const QString& path, QString* error) {
  return write_csv(visible_table(canvas), path, error);
}

}  // namespace plot
