#include "cli/output.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <utility>

namespace cli {
namespace {

std::string reason() { return std::strerror(errno); }

std::string folder_of(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The file a path names once its links are followed, so that writing
// through a link replaces the file it points to, not the link. A link that
// points nowhere yet names the file to be made.
std::string followed(std::string path) {
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    std::string target(PATH_MAX, '\0');
    const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= target.size()) return path;
    target.resize(static_cast<std::size_t>(n));
    path = target[0] == '/' ? target : folder_of(path) + "/" + target;
  }
  errno = ELOOP;
  throw std::runtime_error(path + ": " + reason() + "; nothing was written");
}

// The name of a temporary file that is on disk under a name of its own, so
// that SIGINT or SIGTERM removes it before the program ends. Written only
// while no signal can come in between (see `Named`).
char pending[PATH_MAX + 1];
std::atomic<bool> has_pending{false};

extern "C" void remove_pending(int signal) {
  if (has_pending.load()) ::unlink(pending);
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

}  // namespace

// Keeps `name` in `pending` while it lives; one at a time.
class Named {
 public:
  explicit Named(const std::string& name) {
    if (name.size() >= sizeof pending) return;
    std::memcpy(pending, name.c_str(), name.size() + 1);
    has_pending.store(true);
  }
  ~Named() { has_pending.store(false); }
  Named(const Named&) = delete;
  Named& operator=(const Named&) = delete;
};

void remove_temporary_files_on_signals() {
  struct sigaction action {};
  action.sa_handler = remove_pending;
  sigemptyset(&action.sa_mask);
  for (const int s : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(s, &action, nullptr);
}

Output::Output(const std::string& path) : m_path(path) {
  if (path == "-") {
    m_fd = STDOUT_FILENO;
    return;
  }
  m_path = followed(path);
  struct stat st {};
  const bool exists = ::stat(m_path.c_str(), &st) == 0;
  if (exists && !S_ISREG(st.st_mode)) {
    throw BadInput(path + ": " +
                   (S_ISDIR(st.st_mode) ? "it is a folder" : "it is not a regular file") +
                   "; nothing was written");
  }
  // A file its owner made read-only stays as it is, for root too.
  if (exists && (::access(m_path.c_str(), W_OK) != 0 || (st.st_mode & 0222) == 0)) {
    if ((st.st_mode & 0222) == 0) errno = EACCES;
    throw std::runtime_error(path + ": " + reason() + "; nothing was written");
  }
  const mode_t mode = exists ? (st.st_mode & 07777) : 0666;
  // A file with no name until it is complete: however the program ends
  // before then, nothing is left behind.
  m_fd = ::open(folder_of(m_path).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
  if (m_fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
    // A file system without unnamed files: a named one, removed on failure
    // and on SIGINT or SIGTERM.
    m_temporary = folder_of(m_path) + "/.convsim-cli-XXXXXX";
    m_fd = ::mkstemp(m_temporary.data());
    if (m_fd < 0) m_temporary.clear();
    if (m_fd >= 0) {
      m_named = std::make_unique<Named>(m_temporary);
      const mode_t mask = ::umask(0);
      ::umask(mask);
      ::fchmod(m_fd, exists ? mode : (0666 & ~mask));
    }
  } else if (m_fd >= 0 && exists) {
    ::fchmod(m_fd, mode);
  }
  if (m_fd < 0) throw std::runtime_error(path + ": " + reason() + "; nothing was written");
}

Output::~Output() {
  if (m_path == "-" || m_committed) return;
  if (m_fd >= 0) ::close(m_fd);
  if (!m_temporary.empty()) ::unlink(m_temporary.c_str());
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
  if (!m_error.empty()) throw std::runtime_error(where + ": " + m_error + "; nothing was written");
  if (m_path == "-") {
    m_committed = true;
    return;
  }
  auto fail = [&] { throw std::runtime_error(where + ": " + reason() + "; nothing was written"); };
  if (::fsync(m_fd) != 0) fail();
  if (m_temporary.empty()) {
    // The unnamed file gets a name beside the target, then takes its place.
    const std::string self = "/proc/self/fd/" + std::to_string(m_fd);
    for (int attempt = 0; m_temporary.empty(); ++attempt) {
      const std::string name = folder_of(m_path) + "/.convsim-cli-" + std::to_string(::getpid()) +
                               "-" + std::to_string(attempt);
      m_named.reset();
      m_named = std::make_unique<Named>(name);
      if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        m_temporary = name;
      } else if (errno != EEXIST || attempt > 100) {
        m_named.reset();
        fail();
      }
    }
  }
  const int fd = std::exchange(m_fd, -1);
  if (::close(fd) != 0) fail();
  if (::rename(m_temporary.c_str(), m_path.c_str()) != 0) fail();
  m_named.reset();
  m_committed = true;
}

}  // namespace cli
