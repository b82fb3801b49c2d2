#include "files/csv.h"

#include <QSaveFile>
#include <string>
#include <string_view>

#include "files/save.h"

namespace files {

QString csv_number(double x) { return QString::fromStdString(study::csv_number(x)); }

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
  try {
    const bool written = study::write_table(
        table,
        [&](std::string_view text) {
          bytes += text.size();
          return write_all(file, text.data(), static_cast<qint64>(text.size()), &why);
        },
        control);
    if (!written) return fail(why);
  } catch (const base::Cancelled&) {
    return fail("cancelled");
  }
  if (!file.commit()) return fail(file.errorString());
  if (result) *result = {table.last - table.first, bytes};
  return true;
}

}  // namespace files
