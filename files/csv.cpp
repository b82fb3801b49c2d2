#include "files/csv.h"

#include <QSaveFile>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "base/vector_state.h"
#include "files/save.h"

namespace files {
namespace {

// Text of a batch of rows, in a block that is kept for the next batch.
struct Text {
  std::unique_ptr<char[]> data;  // not zeroed: every byte used is written
  std::size_t capacity = 0, size = 0;
};

// The longest a number takes in shortest form ("-2.2250738585072014e-308"),
// and a comma or newline.
constexpr std::size_t max_number = 25;

// Rows [first, last) as text, numbers in their shortest exact form.
void format(const study::Table& t, std::size_t first, std::size_t last, Text& out) {
  base::clean_vector_state();
  const std::size_t need = (last - first) * t.columns.size() * max_number;
  if (out.capacity < need) {
    out.data.reset(new char[need]);
    out.capacity = need;
  }
  char* p = out.data.get();
  for (std::size_t i = first; i < last; ++i) {
    for (std::size_t c = 0; c < t.columns.size(); ++c) {
      p = std::to_chars(p, p + max_number, (*t.columns[c])[i]).ptr;
      *p++ = ',';
    }
    p[-1] = '\n';
  }
  out.size = static_cast<std::size_t>(p - out.data.get());
}

}  // namespace

QString csv_number(double x) {
  if (!std::isfinite(x)) return {};
  char text[max_number];
  return QString::fromLatin1(
      text, static_cast<int>(std::to_chars(text, text + max_number, x).ptr - text));
}

bool write_csv(const study::Table& table, const QString& path, QString* error, CsvResult* result,
               const base::Control& control) {
  if (const QString why = unsuitable_target(path); !why.isEmpty()) {
    if (error) *error = why;
    return false;
  }
  QSaveFile file(path);
  auto fail = [&](const QString& why) {
    if (error) *error = why;  // read before cancelWriting() replaces it
    file.cancelWriting();
    return false;
  };
  // Unbuffered: every block is written as it comes, and a full disk fails
  // the write that meets it, with its reason (a buffered QSaveFile can take a
  // short write for success).
  if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
    const QString reason = unwritable_reason(path);
    return fail(reason.isEmpty() ? file.errorString() : reason);
  }
  std::uint64_t bytes = 0;
  QString why;
  auto put = [&](std::string_view s) {
    bytes += s.size();
    return write_all(file, s.data(), static_cast<qint64>(s.size()), &why);
  };
  std::string head;
  for (const std::string& c : table.comments) head += "# " + c + "\n";
  for (std::size_t h = 0; h < table.header.size(); ++h) {
    head += (h > 0 ? "," : "") + table.header[h];
  }
  if (!put(head + "\n")) return fail(why);

  // Batches of rows are formatted on all cores, each range into its own
  // buffer, and written in order. The buffers go round again: fresh memory
  // costs a page fault every 4 KiB, which on a VM is as dear as formatting
  // the numbers in it. (Writing on a thread of its own while the next batch
  // is formatted was slower on two cores: the three threads contend.)
  constexpr std::size_t batch = std::size_t{1} << 18;
  std::vector<Text> pool;
  control.expect(table.last - table.first);
  try {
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
            format(table, b + first, b + last, text);
            std::lock_guard lock(m);
            parts.emplace(first, std::move(text));
          },
          control);
      for (auto& [at, text] : parts) {
        if (!put(std::string_view(text.data.get(), text.size))) return fail(why);
        pool.push_back(std::move(text));
      }
      control.check();
    }
  } catch (const base::Cancelled&) {
    return fail("cancelled");
  }
  if (!file.commit()) return fail(file.errorString());
  if (result) *result = {table.last - table.first, bytes};
  return true;
}

}  // namespace files
