#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace cli {

// What the user asked for cannot be done as asked (exit status 2).
struct BadInput : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A file written all or nothing, or standard output for "-". A file goes to
// a temporary file beside the target, which replaces the target only once
// it is complete and on disk; until then, and on any failure, the target
// stays as it was and the temporary file is removed.
class Output {
 public:
  // Throws BadInput when something at `path` may not be replaced (a folder,
  // a device), std::runtime_error with the system's reason when the
  // temporary file cannot be made.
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
  bool m_committed = false;
};

}  // namespace cli
