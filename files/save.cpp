#include "files/save.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QFileInfo>
#include <QSaveFile>
#include <cerrno>
#include <cstring>

namespace files {

QString unsuitable_target(const QString& path) {
  if (path.isEmpty()) return "no file name was given";
  struct stat st {};
  const QByteArray native = QFile::encodeName(path);
  // stat follows a link to what it names: a link to a regular file is
  // written through, a link to a device is refused like the device.
  if (::stat(native.constData(), &st) != 0) return {};  // nothing there yet
  // A file its owner made read-only stays as it is, for root too, whom the
  // system (and so QSaveFile) lets write anything.
  if (S_ISREG(st.st_mode)) {
    return (st.st_mode & 0222) == 0 ? QString::fromLocal8Bit(std::strerror(EACCES)) : QString();
  }
  if (S_ISDIR(st.st_mode)) return "it is a folder, not a file";
  if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return "it is a device, not a regular file";
  if (S_ISFIFO(st.st_mode)) return "it is a pipe, not a regular file";
  return "it is not a regular file";
}

QString unwritable_reason(const QString& path) {
  // The system's own words ("Read-only file system", "Permission denied"),
  // for the file if it is there, else for its folder.
  const QByteArray file = QFile::encodeName(path);
  if (::access(file.constData(), W_OK) != 0 && errno != ENOENT)
    return QString::fromLocal8Bit(std::strerror(errno));
  const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
  if (::access(folder.constData(), W_OK) != 0) return QString::fromLocal8Bit(std::strerror(errno));
  return {};
}

bool save_file(const QString& path, const std::function<bool(QIODevice&, QString*)>& write,
               QString* error) {
  auto fail = [&](const QString& why) {
    if (error) *error = why;
    return false;
  };
  if (const QString why = unsuitable_target(path); !why.isEmpty()) return fail(why);
  QSaveFile file(path);
  // Unbuffered: a buffered QSaveFile can take a short write on a full disk
  // for success and commit a cut file; unbuffered, the write fails there and
  // then, with the system's reason.
  if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
    const QString reason = unwritable_reason(path);
    return fail(reason.isEmpty() ? file.errorString() : reason);
  }
  QString why;
  if (!write(file, &why)) {
    const QString reason = why.isEmpty() ? file.errorString() : why;
    file.cancelWriting();
    return fail(reason);
  }
  if (file.error() != QFileDevice::NoError) {
    const QString reason = file.errorString();
    file.cancelWriting();
    return fail(reason);
  }
  // commit() flushes, syncs and renames; only then is the file there.
  if (!file.commit()) return fail(file.errorString());
  return true;
}

bool write_all(QIODevice& device, const char* data, qint64 size, QString* why) {
  while (size > 0) {
    const qint64 n = device.write(data, size);
    if (n <= 0) {
      const QString reason = device.errorString();
      if (why) {
        *why = reason.isEmpty() || reason == "Unknown error"
                   ? QString("the disk took only part of the data (is it full?)")
                   : reason;
      }
      return false;
    }
    data += n;
    size -= n;
  }
  return true;
}

bool save_bytes(const QString& path, const QByteArray& bytes, QString* error) {
  return save_file(
      path,
      [&bytes](QIODevice& device, QString* why) {
        return write_all(device, bytes.constData(), bytes.size(), why);
      },
      error);
}

}  // namespace files
