#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

#include "base/parallel.h"
#include "sim/waveforms.h"

namespace plot {

class PlotCanvas;

// The samples a CSV file gets: a time column in seconds, then one column per
// line of the figure, rows [first, last). It shares the stored waveforms, so
// it stays whole while it is written whatever the window does meanwhile.
struct CsvTable {
  QStringList comments;              // lines written first, after "# "
  QStringList header;                // "Time in s", then the lines' names
  std::vector<sim::Series> columns;  // time first
  std::size_t first = 0, last = 0;
};

struct CsvResult {
  std::size_t rows = 0;
  std::uint64_t bytes = 0;
};

// The samples inside the figure's visible time window, lines in panel and
// drawing order, with comment lines saying what they were computed from and
// which window they are. Call on the GUI thread; the writing may then go elsewhere.
CsvTable visible_table(const PlotCanvas& canvas);

// Writes a table as CSV, numbers in their shortest form that reads back
// exactly, formatted on all cores and written in large blocks. The file
// appears whole or not at all: false, with the system's reason in *error,
// when it cannot be written, and false with "cancelled" when `control` asks
// to stop on the way, leaving no file behind. Moves control's meter by rows.
// Safe on any thread.
bool write_csv(const CsvTable& table, const QString& path, QString* error = nullptr,
               CsvResult* result = nullptr, const base::Control& control = {});

// x in its shortest form that reads back to the same double ("0.1", not
// "0.10000000000000001"); empty when x is not finite.
QString csv_number(double x);

// visible_table then write_csv.
bool save_visible_csv(const PlotCanvas& canvas, const QString& path, QString* error = nullptr);

}  // namespace plot
