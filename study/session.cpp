#include "study/session.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <limits>
#include <nlohmann/json.hpp>
#include <set>

#include "sim/converter.h"
#include "sim/parse.h"
#include "study/characteristic.h"
#include "study/lines.h"

namespace study {
namespace {

using json = nlohmann::ordered_json;

constexpr const char* format_name = "convsim-session";

// The panels a session may list as open.
const std::set<std::string>& panel_names() {
  static const std::set<std::string> names{"measure", "spectrum", "steady", "explore",
                                           "characteristic"};
  return names;
}

json optional_number(const std::optional<double>& x) { return x ? json(*x) : json(nullptr); }

std::string in_quotes(std::string_view text) { return "\u201c" + sim::shortened(text) + "\u201d"; }

// Characters as the form's entry counts them (UTF-16 units): a UTF-8 lead
// byte starts one, a four-byte sequence two.
int utf16_length(const std::string& text) {
  int n = 0;
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    n += (b & 0xC0) != 0x80;
    n += b >= 0xF0;
  }
  return n;
}

// A value as a message names it: a short text quoted, anything else by kind.
std::string shown(const json& v) {
  if (v.is_string()) return in_quotes(v.get_ref<const std::string&>());
  if (v.is_null()) return "null";
  if (v.is_structured()) return v.is_array() ? "a list" : "an object";
  return in_quotes(v.dump());
}

// Checks the text before it is made into values: every number a double can
// hold, and nesting no deeper than a session's own. Each fault names the key
// where it was found ("view.span.from").
class Screen {
 public:
  static constexpr std::size_t deepest = 64;

  std::string error;

  bool null() { return value(); }
  bool boolean(bool) { return value(); }
  bool number_integer(json::number_integer_t) { return value(); }
  bool number_unsigned(json::number_unsigned_t) { return value(); }
  bool number_float(json::number_float_t, const std::string&) { return value(); }
  bool string(std::string&) { return value(); }
  bool binary(json::binary_t&) { return value(); }
  bool start_object(std::size_t) { return open(true); }
  bool start_array(std::size_t) { return open(false); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }
  bool key(std::string& k) {
    m_levels.back().key = k;
    return true;
  }
  bool parse_error(std::size_t byte, const std::string& token,
                   const nlohmann::detail::exception& e) {
    if (e.id == 406) {
      error = (m_levels.empty() ? std::string() : in_quotes(path()) + ": ") + "the number " +
              in_quotes(token) + " is out of range";
    } else {
      error = "not a session file: it is not JSON (at byte " + std::to_string(byte) + ")";
    }
    return false;
  }

 private:
  struct Level {
    bool object;
    std::string key;
    std::size_t index = 0;
  };

  // Where the next value goes, from the top: "panels.open[2]".
  std::string path() const {
    std::string p;
    for (const Level& l : m_levels) {
      if (l.object) {
        p += (p.empty() ? "" : ".") + sim::shortened(l.key);
      } else {
        p += "[" + std::to_string(l.index) + "]";
      }
    }
    return p;
  }
  bool value() {
    if (!m_levels.empty() && !m_levels.back().object) ++m_levels.back().index;
    return true;
  }
  bool open(bool object) {
    if (m_levels.size() >= deepest) {
      error = "not a session file: " + (m_levels.empty() ? std::string("it") : in_quotes(path())) +
              " is nested deeper than " + std::to_string(deepest) + " levels";
      return false;
    }
    m_levels.push_back({object, {}});
    return true;
  }
  bool close() {
    m_levels.pop_back();
    return value();
  }

  std::vector<Level> m_levels;
};

// Reading: each step names the key it reads, from the top ("view.span.from").
class Reader {
 public:
  explicit Reader(std::vector<std::string>& warnings) : m_warnings(warnings) {}

  const json& member(const json& object, const std::string& path, const char* key) const {
    const std::string at = path.empty() ? key : path + "." + key;
    if (!object.contains(key)) throw SessionError("the session has no \u201c" + at + "\u201d");
    return object.at(key);
  }
  const json& object(const json& o, const std::string& path, const char* key) const {
    const json& v = member(o, path, key);
    if (!v.is_object()) wrong(path, key, "an object", v);
    return v;
  }
  std::string text(const json& o, const std::string& path, const char* key) const {
    const json& v = member(o, path, key);
    if (!v.is_string()) wrong(path, key, "text", v);
    return v.get<std::string>();
  }
  bool flag(const json& o, const std::string& path, const char* key) const {
    const json& v = member(o, path, key);
    if (!v.is_boolean()) wrong(path, key, "true or false", v);
    return v.get<bool>();
  }
  double number(const json& o, const std::string& path, const char* key) const {
    const json& v = member(o, path, key);
    if (!v.is_number()) wrong(path, key, "a number", v);
    return v.get<double>();
  }
  std::optional<double> maybe_number(const json& o, const std::string& path,
                                     const char* key) const {
    const json& v = member(o, path, key);
    if (v.is_null()) return std::nullopt;
    if (!v.is_number()) wrong(path, key, "a number or null", v);
    return v.get<double>();
  }
  std::size_t count(const json& o, const std::string& path, const char* key) const {
    const json& v = member(o, path, key);
    if (!v.is_number_unsigned()) wrong(path, key, "a whole number, 0 or more", v);
    return v.get<std::size_t>();
  }
  // Keys this version does not know: ignored, and said once each.
  void extra(const json& o, const std::string& path, std::initializer_list<const char*> known) {
    for (const auto& [key, value] : o.items()) {
      bool found = false;
      for (const char* k : known) found = found || key == k;
      if (!found) m_warnings.push_back(sim::shortened(path.empty() ? key : path + "." + key));
    }
  }

 private:
  [[noreturn]] static void wrong(const std::string& path, const char* key, const char* expected,
                                 const json& v) {
    const std::string at = path.empty() ? key : path + "." + key;
    // The value as the file has it: "not “-3”", "not a list".
    throw SessionError("\u201c" + at + "\u201d should be " + expected + ", not " + shown(v));
  }

  std::vector<std::string>& m_warnings;
};

// MAJOR.MINOR, digits only. A part too large for an int is a version this
// program does not read, said as the file has it.
struct Version {
  std::optional<int> major, minor;
};

Version version_of(const std::string& text) {
  const auto dot = text.find('.');
  const auto digits = [](std::string_view part) {
    return !part.empty() && part.find_first_not_of("0123456789") == std::string_view::npos;
  };
  if (dot == std::string::npos || !digits(std::string_view(text).substr(0, dot)) ||
      !digits(std::string_view(text).substr(dot + 1))) {
    throw SessionError("\u201cversion\u201d should be MAJOR.MINOR, such as \u201c1.0\u201d, not " +
                       in_quotes(text));
  }
  const auto number = [](const char* first, const char* last) -> std::optional<int> {
    int n = 0;
    const auto [end, ec] = std::from_chars(first, last, n);
    if (ec != std::errc() || end != last) return std::nullopt;
    return n;
  };
  return {number(text.data(), text.data() + dot),
          number(text.data() + dot + 1, text.data() + text.size())};
}

// The spectrum's line as files name it: by its legend.
std::string spectrum_line_text(const Session& s) {
  const std::string name = line_name(*s.converter, s.panels.spectrum_line);
  return name.empty() ? s.panels.spectrum_line : name;
}

// The characteristic's figure as files name it: by the label of its list,
// for the session's converter; and back. A name the converter lacks is kept
// as written.
std::string characteristic_figure_text(const Session& s) {
  for (const CharacteristicFigure& f : characteristic_figures(*s.converter)) {
    if (f.key == s.panels.characteristic_quantity) return f.label;
  }
  return s.panels.characteristic_quantity;
}

std::string characteristic_figure_key(const sim::ConverterSpec& c, const std::string& text) {
  for (const CharacteristicFigure& f : characteristic_figures(c)) {
    if (f.label == text) return f.key;
  }
  return text;
}

}  // namespace

Session session_of(const Document& document) {
  return {document.form(), &document.converter(), document.span(), document.cursors(),
          document.panels()};
}

void apply_session(const Session& session, Document& document) {
  document.setConverter(*session.converter);
  document.setForm(session.form);
  document.setSpan(session.span);
  document.setCursors(session.cursors);
  document.setPanels(session.panels);
}

std::string session_text(const Session& s) {
  json entries = json::object();
  for (const sim::Entry& e : sim::form_entries()) {
    const std::string text = sim::text_of(s.form, e);
    // An entry kept by name (the capacitor's, the source inductance) is
    // written where the converter reads it or it was changed, so that a
    // file of another converter saves as it did before there was one.
    const sim::EntryUse* use = s.converter ? s.converter->use(e.name) : nullptr;
    if (!e.text && text == e.initial && !(use && !use->optional)) continue;
    entries[e.name] = text;
  }
  json span = nullptr;
  if (s.span) span = {{"from", s.span->from}, {"to", s.span->to}};
  json open = json::array();
  for (const std::string& name : s.panels.open) open.push_back(name);
  json file = {
      {"format", format_name},
      {"version", std::to_string(session_major) + "." +
                      std::to_string(s.form.iec_class != "A" ? session_minor : 1)},
      {"converter", s.converter->key},
      {"entries", entries},
      {"steady", s.form.steady},
      {"modulation", s.form.modulation},
      {"view",
       {{"span", span},
        {"cursors", {{"a", optional_number(s.cursors.a)}, {"b", optional_number(s.cursors.b)}}},
        {"whole_periods", s.panels.whole_periods}}},
      {"panels",
       {{"open", open},
        {"spectrum",
         {{"line", spectrum_line_text(s)},
          {"thd_order", s.panels.thd_orders},
          {"log_scale", s.panels.log_scale}}},
        {"characteristic", {{"quantity", characteristic_figure_text(s)}}}}},
  };
  // Class A, the default, is not written, so files are as they were before
  // there was a choice.
  if (s.form.iec_class != "A") file["iec_class"] = s.form.iec_class;
  return file.dump(2) + "\n";
}

std::string session_file_text(const std::string& path) {
  // Not blocking: a pipe with no writer is refused below, not waited on.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) throw SessionError(std::strerror(errno));
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) throw SessionError(std::strerror(errno));
  if (S_ISDIR(st.st_mode)) throw SessionError("it is a folder");
  if (!S_ISREG(st.st_mode)) throw SessionError("it is not a regular file");
  const auto too_big = [] { return SessionError("it is too big to be a session file"); };
  if (static_cast<unsigned long long>(st.st_size) > largest_session) throw too_big();
  // One byte more than the cap, should the file have grown since.
  std::string text(largest_session + 1, '\0');
  std::size_t got = 0;
  while (got < text.size()) {
    const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw SessionError(std::strerror(errno));
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got > largest_session) throw too_big();
  text.resize(got);
  return text;
}

OpenedSession read_session(std::string_view text) {
  if (text.find_first_not_of(" \t\r\n") == std::string_view::npos) {
    throw SessionError("not a session file: it is empty");
  }
  Screen screen;
  if (!json::sax_parse(text.begin(), text.end(), &screen)) {
    throw SessionError(screen.error.empty() ? std::string("not a session file: it is not JSON")
                                            : screen.error);
  }
  json file;
  try {
    file = json::parse(text.begin(), text.end());
  } catch (const json::exception&) {
    // The screen above lets through only what parses; this is a last guard.
    throw SessionError("not a session file: it is not JSON");
  }
  if (!file.is_object() || !file.contains("format") || file["format"] != format_name) {
    throw SessionError("not a session file: its \u201cformat\u201d is not \u201c" +
                       std::string(format_name) + "\u201d");
  }
  OpenedSession out;
  Reader r(out.warnings);
  const std::string version = r.text(file, "", "version");
  const Version v = version_of(version);
  if (v.major != session_major) {
    throw SessionError("the session is version " + sim::shortened(version) +
                       "; this convsim reads version " + std::to_string(session_major) + ".x");
  }
  // A minor part too large to count is newer than any this program knows.
  const int minor = v.minor.value_or(std::numeric_limits<int>::max());
  Session& s = out.session;
  const std::string key = r.text(file, "", "converter");
  const sim::ConverterSpec* c = sim::converter(std::string_view(key));
  if (!c) throw SessionError("\u201cconverter\u201d: no converter is called " + in_quotes(key));
  s.converter = c;

  const json& entries = r.object(file, "", "entries");
  for (const sim::Entry& e : sim::form_entries()) {
    // An entry a converter declares for itself may be newer than the file:
    // without it, it keeps its initial text.
    if (!e.text && !entries.contains(e.name)) continue;
    sim::set_text(s.form, e, r.text(entries, "entries", e.name));
    // What the form's entry could not hold, the file cannot give it.
    if (utf16_length(sim::text_of(s.form, e)) > sim::longest_entry_text) {
      throw SessionError("\u201centries." + std::string(e.name) + "\u201d is longer than " +
                         std::to_string(sim::longest_entry_text) +
                         " characters, more than the form's entry takes");
    }
  }
  s.form.steady = r.flag(file, "", "steady");
  // Since 1.1; a 1.0 file was saved before there was a choice.
  if (minor >= 1 || file.contains("modulation")) {
    s.form.modulation = r.text(file, "", "modulation");
    if (!sim::modulation_of(s.form.modulation)) {
      throw SessionError("\u201cmodulation\u201d: no modulation is called " +
                         in_quotes(s.form.modulation) + "; it is one of " + sim::modulation_keys());
    }
  }
  if (file.contains("iec_class")) {
    s.form.iec_class = r.text(file, "", "iec_class");
    if (s.form.iec_class != "A" && s.form.iec_class != "D") {
      throw SessionError("\u201ciec_class\u201d: no IEC 61000-3-2 class is called " +
                         in_quotes(s.form.iec_class) + "; it is A or D");
    }
  }

  const json& view = r.object(file, "", "view");
  const json& span = r.member(view, "view", "span");
  if (!span.is_null()) {
    if (!span.is_object()) throw SessionError("\u201cview.span\u201d should be an object or null");
    const Window w{r.number(span, "view.span", "from"), r.number(span, "view.span", "to")};
    if (!(w.to > w.from)) throw SessionError("\u201cview.span\u201d should end after it starts");
    s.span = w;
    r.extra(span, "view.span", {"from", "to"});
  }
  const json& cursors = r.object(view, "view", "cursors");
  s.cursors.a = r.maybe_number(cursors, "view.cursors", "a");
  s.cursors.b = r.maybe_number(cursors, "view.cursors", "b");
  s.panels.whole_periods = r.flag(view, "view", "whole_periods");

  const json& panels = r.object(file, "", "panels");
  const json& open = r.member(panels, "panels", "open");
  if (!open.is_array()) throw SessionError("\u201cpanels.open\u201d should be a list of names");
  for (const json& name : open) {
    if (!name.is_string() || !panel_names().count(name.get<std::string>())) {
      throw SessionError("\u201cpanels.open\u201d: no panel is called " + shown(name));
    }
    s.panels.open.insert(name.get<std::string>());
  }
  const json& spectrum = r.object(panels, "panels", "spectrum");
  // Files name the line by its legend; the study holds its key. A line the
  // converter does not have is kept as written.
  s.panels.spectrum_line = r.text(spectrum, "panels.spectrum", "line");
  if (const std::string line = line_key(*c, s.panels.spectrum_line); !line.empty()) {
    s.panels.spectrum_line = line;
  }
  s.panels.thd_orders = r.count(spectrum, "panels.spectrum", "thd_order");
  s.panels.log_scale = r.flag(spectrum, "panels.spectrum", "log_scale");
  const json& characteristic = r.object(panels, "panels", "characteristic");
  s.panels.characteristic_quantity =
      characteristic_figure_key(*c, r.text(characteristic, "panels.characteristic", "quantity"));

  r.extra(file, "",
          {"format", "version", "converter", "entries", "steady", "modulation", "iec_class", "view",
           "panels"});
  r.extra(entries, "entries", {});
  // Every entry was read: what is left over is unknown.
  out.warnings.erase(std::remove_if(out.warnings.begin(), out.warnings.end(),
                                    [](const std::string& k) {
                                      return k.rfind("entries.", 0) == 0 &&
                                             sim::form_entry(k.substr(8)) != nullptr;
                                    }),
                     out.warnings.end());
  r.extra(view, "view", {"span", "cursors", "whole_periods"});
  r.extra(cursors, "view.cursors", {"a", "b"});
  r.extra(panels, "panels", {"open", "spectrum", "characteristic"});
  r.extra(spectrum, "panels.spectrum", {"line", "thd_order", "log_scale"});
  r.extra(characteristic, "panels.characteristic", {"quantity"});
  return out;
}

}  // namespace study
