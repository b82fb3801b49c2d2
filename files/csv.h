#pragma once

#include <QString>
#include <cstdint>

#include "base/parallel.h"
#include "study/table.h"

namespace files {

struct CsvResult {
  std::size_t rows = 0;
  std::uint64_t bytes = 0;
};

// Writes a table as CSV, numbers in their shortest form that reads back
// exactly, formatted on all cores and written in large blocks. The file
// appears whole or not at all: false, with the system's reason in *error,
// when it cannot be written, and false with "cancelled" when `control` asks
// to stop on the way, leaving no file behind. Moves control's meter by rows.
// Safe on any thread.
bool write_csv(const study::Table& table, const QString& path, QString* error = nullptr,
               CsvResult* result = nullptr, const base::Control& control = {});

// x in its shortest form that reads back to the same double ("0.1", not
// "0.10000000000000001"); empty when x is not finite.
QString csv_number(double x);

}  // namespace files
