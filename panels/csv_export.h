#pragma once

#include <QString>

#include "files/csv.h"
#include "panels/plot_names.h"
#include "study/table.h"

namespace panels {

using CsvTable = study::Table;
using files::csv_number;
using files::CsvResult;
using files::write_csv;

// The samples inside the figure's visible time window, lines in panel and
// drawing order, with comment lines saying what they were computed from and
// which window they are. Call on the GUI thread; the writing may then go
// elsewhere.
CsvTable visible_table(const PlotCanvas& canvas);

// visible_table then write_csv.
bool save_visible_csv(const PlotCanvas& canvas, const QString& path, QString* error = nullptr);

}  // namespace panels
