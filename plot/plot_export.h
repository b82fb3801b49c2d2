#pragma once

#include <QByteArray>
#include <QFont>
#include <QSize>
#include <QString>
#include <QStringList>
#include <functional>

class QCustomPlot;
class QIODevice;
class QTableWidget;

namespace plot {

// Why nothing may be written at `path`, or empty when it may: something
// that exists there and is not a regular file (a device, a pipe, a folder)
// is never replaced.
QString unsuitable_target(const QString& path);

// Why `path` cannot be written, in the system's words ("Read-only file
// system"), or empty when nothing says it cannot.
QString unwritable_reason(const QString& path);

// Writes a file all or nothing: `write` fills a temporary file beside the
// target, which replaces the target only once it is complete and flushed
// (QSaveFile). On any failure the old file stays byte for byte, no temporary
// file is left, and *error has the system's reason ("No space left on
// device"). `write` returns false, with its own reason, to give up.
bool save_file(const QString& path, const std::function<bool(QIODevice&, QString*)>& write,
               QString* error = nullptr);

// Writes all `size` bytes to `device`, or fails with the system's reason: a
// write that the disk cuts short is followed by one more for the rest, which
// then fails with the reason ("No space left on device") that the short one
// does not give.
bool write_all(QIODevice& device, const char* data, qint64 size, QString* why);

// `bytes` as the file at `path`, all or nothing, as save_file.
bool save_bytes(const QString& path, const QByteArray& bytes, QString* error = nullptr);

// A plot as a PNG of `size` pixels: laid out at its on-screen width and
// scaled, so a larger PNG is the same plot with everything larger (text,
// legends, lines). All or nothing, as save_file.
bool save_png(QCustomPlot& plot, const QString& path, QSize size, QString* error = nullptr);

// A plot as a PDF of its on-screen size; all or nothing, as save_file.
bool save_pdf(QCustomPlot& plot, const QString& path, QString* error = nullptr);

// A chart as a PNG or PDF (by the path's suffix) that says what it shows:
// `title`'s lines over it, in `font`, while it is saved. It is laid out at
// the file's size (at least 800 × 500 and as wide as the title) rather than
// scaled up from the panel's; `relayout` runs after each resize, for what
// is placed by its pixels. All or nothing, as save_file.
bool save_titled_chart(QCustomPlot& chart, const QStringList& title, const QFont& font,
                       const QString& path, QString* error = nullptr,
                       const std::function<void()>& relayout = {});

// The PDF's bytes, rendered in memory.
QByteArray pdf_bytes(QCustomPlot& plot);

// Makes a table as tall as its header and rows, so it never scrolls.
void fit_height(QTableWidget& table);

}  // namespace plot
