#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace cli {

// What the user asked for cannot be done as asked (exit status 2).
struct BadInput : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Removes a named temporary file of Output's when SIGINT, SIGTERM or SIGHUP
// ends the program, then ends it as the signal would have.
void remove_temporary_files_on_signals();

class Named;

// A file written all or nothing, or standard output for "-". A file goes to
// a temporary file beside the target (one with no name until it is
// complete, where the file system has them), which replaces the target only
// once it is complete and on disk; until then, and on any failure or
// interruption, the target stays as it was and nothing else is left. A link
// is followed: the file it points to is replaced, and the link stays.
class Output {
 public:
  // Throws BadInput when something at `path` may not be replaced (a folder,
  // a device), std::runtime_error with the system's reason when the target
  // is read-only or the temporary file cannot be made.
  explicit Output(const std::string& path);
  ~Output();
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  // False, with the reason kept for commit(), when the bytes could not be
  // written.
  bool put(std::string_view bytes);
  // Throws std::runtime_error with the system's reason when the file could
  // not be completed; the target is then untouched.
  void commit();

 private:
  std::string m_path, m_temporary;
  int m_fd = -1;
  std::string m_error;
  std::unique_ptr<Named> m_named;  // m_temporary, while it is on disk
  bool m_committed = false;
};

}  // namespace cli
