/*
 * Cuts the canvas's simulation down to its visible samples as a table, and writes that as CSV.
 */
#include "panels/csv_export.h"

#include "plot/plot_canvas.h"

namespace panels {

CsvTable visible_table(const PlotCanvas& canvas) {
  return study::waveform_table(canvas.simulation(), canvas.visibleSamples());
}

bool save_visible_csv(const PlotCanvas& canvas, const QString& path, QString* error) {
  return write_csv(visible_table(canvas), path, error);
}

}  // namespace panels
