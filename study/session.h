#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "sim/converter.h"
#include "sim/form.h"
#include "study/document.h"
#include "study/window.h"

namespace study {

// What a session file keeps of a study: everything the user set, not the
// run (opening one computes it again).
struct Session {
  sim::FormTexts form;
  const sim::ConverterSpec* converter = sim::converters().front();
  std::optional<Window> span;
  Cursors cursors;
  PanelChoices panels;
  bool operator==(const Session&) const = default;
};

// The version this program writes. It reads every file of the same major
// version; keys a newer minor version added are ignored, with a warning.
// 1.2 adds "iec_class"; a file that does not use it is written as 1.1, which
// every reader of 1.1 reads as before.
inline constexpr int session_major = 1;
inline constexpr int session_minor = 2;

Session session_of(const Document& document);
// Sets the document to it: the form and converter first, then the view and
// panels.
void apply_session(const Session& session, Document& document);

// The session as the file's text: UTF-8 JSON, keys in a fixed order, the same
// bytes for the same session.
std::string session_text(const Session& session);

// A file that is not a session this program can read: what is wrong, naming
// the key at fault.
struct SessionError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct OpenedSession {
  Session session;
  std::vector<std::string> warnings;  // keys ignored
};

// The biggest file read as a session: ours are a few kilobytes.
inline constexpr std::size_t largest_session = 1 << 20;

// The text of the file at `path`, read at once and no further than
// largest_session: a folder, a device, a pipe or a larger file is refused
// without waiting on it or reading it. Throws SessionError with the reason,
// in the system's words where they are its ("Permission denied").
std::string session_file_text(const std::string& path);

// Reads a session file's text; throws SessionError naming the key at fault,
// in one line.
OpenedSession read_session(std::string_view text);

}  // namespace study
