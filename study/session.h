#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "sim/form.h"
#include "study/document.h"
#include "study/window.h"

namespace study {

// What a session file keeps of a study: everything the user set, not the
// run (opening one computes it again).
struct Session {
  sim::FormTexts form;
  int converter = 1;
  std::optional<Window> span;
  Cursors cursors;
  PanelChoices panels;
  bool operator==(const Session&) const = default;
};

// The version this program writes. It reads every file of the same major
// version; keys a newer minor version added are ignored, with a warning.
inline constexpr int session_major = 1;
inline constexpr int session_minor = 1;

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

// Reads a session file's text; throws SessionError.
OpenedSession read_session(std::string_view text);

}  // namespace study
