#pragma once

#include <QString>

namespace plot {

class PlotCanvas;

// Writes the samples inside the figure's visible time window to a CSV file:
// a time column in seconds, then one column per line of the figure in panel
// and drawing order, headed by the lines' names. Numbers are written in their
// shortest form that reads back exactly. The file appears whole or not at
// all; false, with the system's reason in *error, when it cannot be written.
bool save_visible_csv(const PlotCanvas& canvas, const QString& path, QString* error = nullptr);

}  // namespace plot
