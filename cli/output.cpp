#include "cli/output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace cli {
namespace {

std::string reason() { return std::strerror(errno); }

std::string folder_of(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

Output::Output(const std::string& path) : m_path(path) {
  if (path == "-") {
    m_fd = STDOUT_FILENO;
    return;
  }
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    throw BadInput(path + ": " +
                   (S_ISDIR(st.st_mode) ? "it is a folder" : "it is not a regular file") +
                   "; nothing was written");
  }
  m_temporary = folder_of(path) + "/.convsim-cli-XXXXXX";
  m_fd = ::mkstemp(m_temporary.data());
  if (m_fd < 0) {
    throw std::runtime_error(path + ": " + reason() + "; nothing was written");
  }
  // The file gets the permissions a new file would (mkstemp makes it 0600).
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(m_fd, 0666 & ~mask);
  // An existing file keeps its own.
  if (::stat(path.c_str(), &st) == 0) ::fchmod(m_fd, st.st_mode & 07777);
}

Output::~Output() {
  if (m_path == "-" || m_committed) return;
  if (m_fd >= 0) ::close(m_fd);
  ::unlink(m_temporary.c_str());
}

bool Output::put(std::string_view bytes) {
  if (!m_error.empty()) return false;
  while (!bytes.empty()) {
    const ssize_t n = ::write(m_fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      m_error = n < 0 ? reason() : "the write made no progress";
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

void Output::commit() {
  const std::string where = m_path == "-" ? std::string("standard output") : m_path;
  if (!m_error.empty()) throw std::runtime_error(where + ": " + m_error);
  if (m_path == "-") {
    m_committed = true;
    return;
  }
  if (::fsync(m_fd) != 0 || ::close(m_fd) != 0) {
    m_fd = -1;
    throw std::runtime_error(where + ": " + reason() + "; nothing was written");
  }
  m_fd = -1;
  if (::rename(m_temporary.c_str(), m_path.c_str()) != 0) {
    throw std::runtime_error(where + ": " + reason() + "; nothing was written");
  }
  m_committed = true;
}

}  // namespace cli
