#include "study/session.h"

#include <algorithm>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <set>

#include "sim/converter.h"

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
      if (!found) m_warnings.push_back(path.empty() ? key : path + "." + key);
    }
  }

 private:
  [[noreturn]] static void wrong(const std::string& path, const char* key, const char* expected,
                                 const json& v) {
    const std::string at = path.empty() ? key : path + "." + key;
    throw SessionError("\u201c" + at + "\u201d should be " + expected + ", not " +
                       (v.is_null() ? std::string("null") : std::string(v.type_name())));
  }

  std::vector<std::string>& m_warnings;
};

std::pair<int, int> version_of(const std::string& text) {
  int major = 0, minor = 0;
  char dot = 0;
  int used = 0;
  if (std::sscanf(text.c_str(), "%d%c%d%n", &major, &dot, &minor, &used) != 3 || dot != '.' ||
      static_cast<std::size_t>(used) != text.size() || major < 0 || minor < 0) {
    throw SessionError(
        "\u201cversion\u201d should be MAJOR.MINOR, such as \u201c1.0\u201d, not \u201c" + text +
        "\u201d");
  }
  return {major, minor};
}

}  // namespace

Session session_of(const Document& document) {
  return {document.form(), document.converter(), document.span(), document.cursors(),
          document.panels()};
}

void apply_session(const Session& session, Document& document) {
  document.setConverter(session.converter);
  document.setForm(session.form);
  document.setSpan(session.span);
  document.setCursors(session.cursors);
  document.setPanels(session.panels);
}

std::string session_text(const Session& s) {
  json entries = json::object();
  for (const sim::Entry& e : sim::form_entries()) entries[e.name] = s.form.*e.text;
  json span = nullptr;
  if (s.span) span = {{"from", s.span->from}, {"to", s.span->to}};
  json open = json::array();
  for (const std::string& name : s.panels.open) open.push_back(name);
  const json file = {
      {"format", format_name},
      {"version", std::to_string(session_major) + "." + std::to_string(session_minor)},
      {"converter", sim::known_converter(s.converter).key},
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
         {{"line", s.panels.spectrum_line},
          {"thd_order", s.panels.thd_orders},
          {"log_scale", s.panels.log_scale}}},
        {"characteristic", {{"quantity", s.panels.characteristic_quantity}}}}},
  };
  return file.dump(2) + "\n";
}

OpenedSession read_session(std::string_view text) {
  if (text.find_first_not_of(" \t\r\n") == std::string_view::npos) {
    throw SessionError("not a session file: it is empty");
  }
  json file;
  try {
    file = json::parse(text.begin(), text.end());
  } catch (const json::parse_error& e) {
    throw SessionError("not a session file: it is not JSON (at byte " + std::to_string(e.byte) +
                       ")");
  }
  if (!file.is_object() || !file.contains("format") || file["format"] != format_name) {
    throw SessionError("not a session file: its \u201cformat\u201d is not \u201c" +
                       std::string(format_name) + "\u201d");
  }
  OpenedSession out;
  Reader r(out.warnings);
  const auto [major, minor] = version_of(r.text(file, "", "version"));
  if (major != session_major) {
    throw SessionError("the session is version " + std::to_string(major) + "." +
                       std::to_string(minor) + "; this convsim reads version " +
                       std::to_string(session_major) + ".x");
  }
  Session& s = out.session;
  const std::string key = r.text(file, "", "converter");
  const sim::ConverterSpec* c = sim::converter(std::string_view(key));
  if (!c)
    throw SessionError("\u201cconverter\u201d: no converter is called \u201c" + key + "\u201d");
  s.converter = c->code;

  const json& entries = r.object(file, "", "entries");
  for (const sim::Entry& e : sim::form_entries())
    s.form.*e.text = r.text(entries, "entries", e.name);
  s.form.steady = r.flag(file, "", "steady");
  // Since 1.1; a 1.0 file was saved before there was a choice.
  if (minor >= 1 || file.contains("modulation")) {
    s.form.modulation = r.text(file, "", "modulation");
    if (!sim::modulation_of(s.form.modulation)) {
      throw SessionError("\u201cmodulation\u201d: no modulation is called \u201c" +
                         s.form.modulation + "\u201d; it is one of " + sim::modulation_keys());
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
      throw SessionError("\u201cpanels.open\u201d: no panel is called " + name.dump());
    }
    s.panels.open.insert(name.get<std::string>());
  }
  const json& spectrum = r.object(panels, "panels", "spectrum");
  s.panels.spectrum_line = r.text(spectrum, "panels.spectrum", "line");
  s.panels.thd_orders = r.count(spectrum, "panels.spectrum", "thd_order");
  s.panels.log_scale = r.flag(spectrum, "panels.spectrum", "log_scale");
  const json& characteristic = r.object(panels, "panels", "characteristic");
  s.panels.characteristic_quantity = r.text(characteristic, "panels.characteristic", "quantity");

  r.extra(file, "",
          {"format", "version", "converter", "entries", "steady", "modulation", "view", "panels"});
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
