#pragma once

#include <QByteArray>
#include <QFont>
#include <QSize>
#include <QString>
#include <QStringList>
#include <functional>

#include "files/save.h"

class QCustomPlot;
class QIODevice;
class QTableWidget;

namespace plot {

using files::save_bytes;
using files::save_file;
using files::unsuitable_target;
using files::unwritable_reason;
using files::write_all;

// A plot as a PNG of `size` pixels, laid out at that size with its text and
// lines as on screen. All or nothing, as save_file.
bool save_png(QCustomPlot& plot, const QString& path, QSize size, QString* error = nullptr);

// A plot as a PDF of its on-screen size, or of `size` pixels laid out at
// it; all or nothing, as save_file.
bool save_pdf(QCustomPlot& plot, const QString& path, QString* error = nullptr, QSize size = {});

// A chart as a PNG or PDF (by the path's suffix) that says what it shows:
// `title`'s lines over it, in `font`, while it is saved. It is laid out at
// the file's size (at least 800 × 500 and as wide as the title) rather than
// scaled up from the panel's; `relayout` runs after each resize, for what
// is placed by its pixels. All or nothing, as save_file.
bool save_titled_chart(QCustomPlot& chart, const QStringList& title, const QFont& font,
                       const QString& path, QString* error = nullptr,
                       const std::function<void()>& relayout = {});

// The PDF's bytes, rendered in memory at the plot's size or at `size`.
QByteArray pdf_bytes(QCustomPlot& plot, QSize size = {});

// Makes a table as tall as its header and rows at most, and as its first
// `least_rows` rows at least: where the room is short it scrolls.
void fit_height(QTableWidget& table, int least_rows);

}  // namespace plot
