#pragma once

#include <QByteArray>
#include <QString>
#include <functional>

class QIODevice;

namespace files {

// Why nothing may be written at `path`, or empty when it may: something
// that exists there and is not a regular file (a device, a pipe, a folder)
// is never replaced, nor is a file no one may write ("Permission denied").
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

}  // namespace files
