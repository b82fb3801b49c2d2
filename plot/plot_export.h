#pragma once

#include <QSize>
#include <QString>

class QCustomPlot;
class QTableWidget;

namespace plot {

// A plot as a PNG of `size` pixels: laid out at its on-screen width and
// scaled, so a larger PNG is the same plot with everything larger (text,
// legends, lines). False, with the system's reason in *error, when the file
// could not be written.
bool save_png(QCustomPlot& plot, const QString& path, QSize size, QString* error = nullptr);

// A plot as a PDF of its on-screen size; false, with the reason, as above.
bool save_pdf(QCustomPlot& plot, const QString& path, QString* error = nullptr);

// Makes a table as tall as its header and rows, so it never scrolls.
void fit_height(QTableWidget& table);

}  // namespace plot
