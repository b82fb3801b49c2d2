// Session files: what is saved reads back the same, byte for byte, and a
// file that is not one this program reads is refused, naming the problem.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

#include "sim/converter.h"
#include "study/session.h"

namespace {

using study::Session;

// Base session for edited(), replaced() and the expected values further down. Those tests look for
// its written values literally, such as "from": 0.0125 or "thd_order": 0, so changing a value here
// means changing them too.
Session every_field_set() {
  Session s;
  // The session holds a pointer taken from the returned reference, so the converter has to outlive
  // this function.
  s.converter = &sim::known_converter("ac-regulator");
  s.form.peamp = "120";
  s.form.freq = "60";
  s.form.simtime = "0.1";
  s.form.sf = "2500";
  s.form.m = "0.65";
  s.form.alpha = "72.5";
  s.form.rload = "4,7";  // kept as typed, even where the form would refuse it
  s.form.lload = "";
  // A non-ASCII letter and double quotes, so the text goes through UTF-8 and JSON escaping on the
  // way out and back.
  s.form.eload = "\u00e9 \"quoted\"";
  s.form.steady = true;
  s.span = study::Window{0.0125, 0.0375};
  s.cursors.a = 0.02;
  // One third has no finite decimal or binary form. It is written as 0.3333333333333333, which has
  // enough digits to read back as the very same double.
  s.cursors.b = 1.0 / 3.0;
  s.panels.spectrum_line = "v_o";
  // Zero is the lowest order the reader takes; NegativeOrder below shows -3 refused.
  s.panels.thd_orders = 0;
  s.panels.log_scale = true;
  s.panels.characteristic_quantity = "v_o_rms";
  s.panels.whole_periods = true;
  s.panels.open = {"measure", "spectrum", "steady", "explore", "characteristic"};
  return s;
}

class SessionRoundTrip : public ::testing::TestWithParam<Session> {};

// Goes from session to text, to session and to text again. The two comparisons catch different
// losses: a field that both writer and reader skip leaves the texts equal and shows up in the
// session comparison, while a change in key order or number format shows up in the bytes.
TEST_P(SessionRoundTrip, ReadsBackTheSameAndWritesTheSameBytes) {
  const std::string text = study::session_text(GetParam());
  const study::OpenedSession opened = study::read_session(text);
  // A warning here would mean the writer emits a key that the reader does not know.
  EXPECT_TRUE(opened.warnings.empty());
  EXPECT_EQ(opened.session, GetParam());
  EXPECT_EQ(study::session_text(opened.session), text);
}

// Panel choices are kept by key and written as the panels name them, so
// files from before keys read and write the same.
TEST(SessionFile, NamesPanelChoicesAsThePanelsDo) {
  const std::string text = study::session_text(every_field_set());
  EXPECT_NE(text.find("\"quantity\": \"RMS of the load voltage (V)\""), std::string::npos) << text;
  EXPECT_NE(text.find("\"line\": \"LOAD VOLTAGE\""), std::string::npos) << text;
  Session inverter;
  inverter.converter = &sim::known_converter("sine-pwm-inverter");
  // The session holds the key v_o_fundamental, but the file shows the label "Fundamental, peak
  // (per unit)". Reading the file back has to turn that label into the key again, which the last
  // check confirms.
  inverter.panels.characteristic_quantity = "v_o_fundamental";
  const std::string per_unit = study::session_text(inverter);
  EXPECT_NE(per_unit.find("\"quantity\": \"Fundamental, peak (per unit)\""), std::string::npos)
      << per_unit;
  EXPECT_EQ(study::read_session(per_unit).session.panels.characteristic_quantity,
            "v_o_fundamental");
}

// Cursor a stays unset while b has a value, so one cursor must survive without the other.
Session only_cursor_b() {
  Session s;
  s.cursors.b = 0.004;
  return s;
}

// A session with defaults everywhere but the converter, so a round trip that fails points at that
// converter.
Session each_converter(const char* key) {
  Session s;
  s.converter = &sim::known_converter(key);
  return s;
}

Session capacitor_bridge() {
  Session s = each_converter("diode-bridge-c");
  // These entries live in a map under their names, not in members of the form as rload does, and
  // so take their own path through writer and reader.
  s.form.own["cload"] = "470";
  s.form.own["lsource"] = "0.5";
  return s;
}

Session inverter_six_step() {
  Session s = each_converter("three-phase-inverter");
  s.form.modulation = "six-step";
  return s;
}

// The sessions run from one with nothing set to one with nearly everything set. Between them lie
// the cases written differently: a lone cursor, a modulation other than sine, and entries kept by
// name.
INSTANTIATE_TEST_SUITE_P(Sessions, SessionRoundTrip,
                         ::testing::Values(Session{}, every_field_set(), only_cursor_b(),
                                           each_converter("full-wave"),
                                           each_converter("sine-pwm-inverter"),
                                           each_converter("dc-chopper"),
                                           each_converter("three-phase-bridge"),
                                           inverter_six_step(), capacitor_bridge()));

// The capacitor's and the source inductance's entries are written for the
// converter that reads them, or where they were changed, and not otherwise:
// the files of the other converters save as they did before there was one.
TEST(SessionFile, WritesEntriesKeptByNameWhereTheyMatter) {
  const auto bridge = nlohmann::json::parse(study::session_text(capacitor_bridge()));
  EXPECT_EQ(bridge["entries"]["cload"], "470");
  EXPECT_EQ(bridge["entries"]["lsource"], "0.5");
  const auto plain = nlohmann::json::parse(study::session_text(each_converter("full-wave")));
  // The parsed file is const, and operator[] on a const JSON object needs the key to exist, so
  // absence is asked with contains.
  EXPECT_FALSE(plain["entries"].contains("cload"));
  EXPECT_FALSE(plain["entries"].contains("lsource"));
  Session changed = each_converter("full-wave");
  // The full-wave converter does not need this entry, so it is written here just because its value
  // was changed. Dropping it would lose what was typed, as the comparison with the session read
  // back would show.
  changed.form.own["cload"] = "22";
  const auto kept = nlohmann::json::parse(study::session_text(changed));
  EXPECT_EQ(kept["entries"]["cload"], "22");
  EXPECT_EQ(study::read_session(study::session_text(changed)).session, changed);
}

TEST(SessionFile, SaysWhatItIs) {
  const auto file = nlohmann::json::parse(study::session_text(every_field_set()));
  EXPECT_EQ(file["format"], "convsim-session");
  EXPECT_EQ(file["version"], "1.1");
  EXPECT_EQ(file["modulation"], "sine");
  EXPECT_EQ(file["converter"], "ac-regulator");
  // Entries are JSON strings, so 72.5 is compared as text, while the span below is a JSON number.
  EXPECT_EQ(file["entries"]["alpha"], "72.5");
  EXPECT_EQ(file["view"]["span"]["from"], 0.0125);
}

// A valid file changed one way; the message must hold `says`.
struct BadFile {
  // Becomes the last part of the test's name, so it must be unique in the list and hold nothing
  // but letters, digits and underscores.
  const char* name;
  std::string text;
  const char* says;
};

// Parses the base session, lets the caller change it and writes it out again. ordered_json keeps
// the keys in their order. Assigning to a key that is absent adds it, which suits the tests of
// unknown keys, but a misspelt key in an edit would add a key instead of changing one.
std::string edited(const std::function<void(nlohmann::ordered_json&)>& edit) {
  auto file = nlohmann::ordered_json::parse(study::session_text(every_field_set()));
  edit(file);
  return file.dump(2);
}

// The saved text with one piece of it written otherwise.
std::string replaced(const std::string& from, const std::string& to) {
  // Works on the text because a number such as 1e999 cannot pass through the JSON library, whose
  // parser refuses it. The first match is the one replaced.
  std::string text = study::session_text(every_field_set());
  const auto at = text.find(from);
  // Stops with the missing piece named when the base session no longer contains it. The list of
  // cases calls this while it is being built, so the throw comes outside the body of a test.
  if (at == std::string::npos) throw std::logic_error("no " + from + " in the session");
  return text.replace(at, from.size(), to);
}

// Nesting `depth` lists deep (or objects, each under the key "a").
std::string nested(std::size_t depth, bool objects) {
  // A depth of 2 gives [[1]], or {"a": {"a": 1}} for objects. The closing marks are alike, so they
  // need no reversing, and the loop lets the depth reach 100000 without recursion here.
  std::string open, close;
  for (std::size_t k = 0; k < depth; ++k) {
    open += objects ? "{\"a\": " : "[";
    close += objects ? "}" : "]";
  }
  return open + "1" + close;
}

class SessionRefused : public ::testing::TestWithParam<BadFile> {};

TEST_P(SessionRefused, NamesTheProblemInOneShortLine) {
  try {
    study::read_session(GetParam().text);
    FAIL() << "read without complaint";
  } catch (const study::SessionError& e) {
    const std::string why = e.what();
    EXPECT_NE(why.find(GetParam().says), std::string::npos) << why;
    // LongConverterName ends its 100000 letters with a line break, so quoting the name unchanged
    // would break both this check and the next.
    EXPECT_EQ(why.find('\n'), std::string::npos) << why;
    // The size is in bytes, not characters: a curly quote takes three bytes in UTF-8, so a quoted
    // name spends six on its quotes alone.
    EXPECT_LE(why.size(), 200u) << why;
  }
}

// Near neighbours here fail for different reasons. A thd_order of 1 with 400 zeros exceeds a
// double and is out of range; 99999999999999999999999, about 1e23, fits a double but no 64-bit
// count, so it is not a whole number. In DeepInView the file and the view are two levels already,
// and 65 lists bring the depth to 67, past 64. The rload of "10" and 300 spaces has 302
// characters, so it is refused for its length although its visible part is short.
INSTANTIATE_TEST_SUITE_P(
    BadFiles, SessionRefused,
    ::testing::Values(
        BadFile{"NotJson", "alpha = 45\n", "not JSON"}, BadFile{"Empty", "", "it is empty"},
        BadFile{"Truncated", study::session_text(every_field_set()).substr(0, 200), "not JSON"},
        BadFile{"AList", "[1, 2]", "\u201cformat\u201d is not"},
        BadFile{"WrongFormat", edited([](auto& f) { f["format"] = "other-program"; }),
                "\u201cformat\u201d is not"},
        BadFile{"NewerVersion", edited([](auto& f) { f["version"] = "2.0"; }),
                "version 2.0; this convsim reads version 1.x"},
        BadFile{"VersionNotANumber", edited([](auto& f) { f["version"] = "one"; }),
                "\u201cversion\u201d should be MAJOR.MINOR"},
        BadFile{"MissingEntry", edited([](auto& f) { f["entries"].erase("alpha"); }),
                "no \u201centries.alpha\u201d"},
        BadFile{"MissingView", edited([](auto& f) { f.erase("view"); }), "no \u201cview\u201d"},
        BadFile{"EntryANumber", edited([](auto& f) { f["entries"]["peamp"] = 230; }),
                "\u201centries.peamp\u201d should be text, not \u201c230\u201d"},
        BadFile{"SteadyText", edited([](auto& f) { f["steady"] = "yes"; }),
                "\u201csteady\u201d should be true or false, not \u201cyes\u201d"},
        BadFile{"NegativeOrder", edited([](auto& f) { f["panels"]["spectrum"]["thd_order"] = -3; }),
                "\u201cpanels.spectrum.thd_order\u201d should be a whole number, 0 or more, not "
                "\u201c-3\u201d"},
        BadFile{"CursorText", edited([](auto& f) { f["view"]["cursors"]["a"] = "0.1"; }),
                "\u201cview.cursors.a\u201d should be a number or null"},
        BadFile{"BackwardSpan", edited([](auto& f) { f["view"]["span"]["to"] = 0.0; }),
                "\u201cview.span\u201d should end after it starts"},
        BadFile{"UnknownConverter", edited([](auto& f) { f["converter"] = "flux-capacitor"; }),
                "no converter is called \u201cflux-capacitor\u201d"},
        BadFile{"UnknownModulation", edited([](auto& f) { f["modulation"] = "space-vector"; }),
                "no modulation is called \u201cspace-vector\u201d"},
        BadFile{"NoModulation", edited([](auto& f) { f.erase("modulation"); }),
                "no \u201cmodulation\u201d"},
        BadFile{"UnknownPanel", edited([](auto& f) { f["panels"]["open"].push_back("radar"); }),
                "no panel is called \u201cradar\u201d"},
        // Numbers no double holds, in every place a number goes.
        BadFile{"SpanFromOverflows", replaced("\"from\": 0.0125", "\"from\": -1e999"),
                "\u201cview.span.from\u201d: the number \u201c-1e999\u201d is out of range"},
        BadFile{"SpanToOverflows", replaced("\"to\": 0.0375", "\"to\": 1e999"),
                "\u201cview.span.to\u201d: the number"},
        BadFile{"CursorAOverflows", replaced("\"a\": 0.02", "\"a\": -1e999"),
                "\u201cview.cursors.a\u201d: the number"},
        BadFile{"CursorBOverflows", replaced("\"b\": 0.3333333333333333", "\"b\": 2e308"),
                "\u201cview.cursors.b\u201d: the number"},
        BadFile{"OrderOverflows",
                replaced("\"thd_order\": 0", "\"thd_order\": 1" + std::string(400, '0')),
                "\u201cpanels.spectrum.thd_order\u201d: the number \u201c1000"},
        BadFile{"OrderTooLargeForACount",
                replaced("\"thd_order\": 0", "\"thd_order\": 99999999999999999999999"),
                "\u201cpanels.spectrum.thd_order\u201d should be a whole number"},
        // Nesting no session has, in every container, refused before it is
        // built (100 000 levels overflowed the stack).
        BadFile{"DeepListInOpen",
                replaced("\"open\": [", "\"open\": [" + nested(100000, false) + ","),
                "\u201cpanels.open[0][0]"},
        BadFile{"DeepObjectInEntries",
                replaced("\"entries\": {", "\"entries\": {\"x\": " + nested(100000, true) + ","),
                "\u201centries.x.a.a"},
        BadFile{"DeepInView",
                replaced("\"view\": {", "\"view\": {\"x\": " + nested(65, false) + ","),
                "is nested deeper than 64 levels"},
        BadFile{"DeepAtTheTop", nested(100000, false), "is nested deeper than 64 levels"},
        BadFile{"VersionBeyondAnInt", edited([](auto& f) { f["version"] = "99999999999.0"; }),
                "the session is version 99999999999.0; this convsim reads version 1.x"},
        BadFile{"VersionWithASign", edited([](auto& f) { f["version"] = "+1.0"; }),
                "\u201cversion\u201d should be MAJOR.MINOR"},
        BadFile{"EntryLongerThanTheFormTakes",
                edited([](auto& f) { f["entries"]["rload"] = "10" + std::string(300, ' '); }),
                "\u201centries.rload\u201d is longer than 200 characters"},
        BadFile{"LongConverterName",
                edited([](auto& f) { f["converter"] = std::string(100000, 'x') + "\n"; }),
                "no converter is called \u201cxxxx"}),
    [](const auto& bad) { return std::string(bad.param.name); });

// A 1.0 file, saved before there was a modulation to choose, opens with the
// sinusoidal one.
TEST(SessionFile, AFileWithoutAModulationIsSinusoidal) {
  // Both changes are needed: with the version left at 1.1, a missing modulation is an error, as
  // NoModulation shows. In a 1.0 file it is expected, so no warning is given either.
  const study::OpenedSession opened = study::read_session(edited([](auto& f) {
    f["version"] = "1.0";
    f.erase("modulation");
  }));
  EXPECT_TRUE(opened.warnings.empty());
  EXPECT_EQ(opened.session.form.modulation, "sine");
}

// Class D is written as "iec_class" in a 1.2 file and read back; Class A
// is not written (a 1.1 file, as before); a class it does not know is
// refused.
TEST(SessionFile, KeepsTheIecClass) {
  study::Session d = every_field_set();
  // The one change that raises the written version from 1.1 to 1.2. The version follows from what
  // the session holds, so a session without the class keeps the older number.
  d.form.iec_class = "D";
  const std::string text = study::session_text(d);
  const nlohmann::json file = nlohmann::json::parse(text);
  EXPECT_EQ(file["iec_class"], "D");
  EXPECT_EQ(file["version"], "1.2");
  EXPECT_EQ(study::read_session(text).session, d);
  const nlohmann::json plain = nlohmann::json::parse(study::session_text(every_field_set()));
  EXPECT_FALSE(plain.contains("iec_class"));
  EXPECT_EQ(plain["version"], "1.1");
  EXPECT_EQ(study::read_session(edited([](auto&) {})).session.form.iec_class, "A");
  // The edited file still says version 1.1. The bad class is refused all the same, not skipped
  // with a warning as an unknown key is.
  EXPECT_THROW(study::read_session(edited([](auto& f) { f["iec_class"] = "B"; })),
               study::SessionError);
}

TEST(SessionFile, AnUnknownKeyIsSaidShort) {
  const study::OpenedSession opened =
      study::read_session(edited([](auto& f) { f["view"][std::string(100000, 'k')] = 1; }));
  // Has to be an assertion that ends the test, since the lines below index the first warning.
  ASSERT_EQ(opened.warnings.size(), 1u);
  EXPECT_LE(opened.warnings[0].size(), 60u);
  // Searching backwards from position 0 can match at the start alone, so this asks whether the
  // warning begins with view.kkk: the path is kept and the long key is cut.
  EXPECT_EQ(opened.warnings[0].rfind("view.kkk", 0), 0u) << opened.warnings[0];
}

TEST(SessionFile, KeysOfANewerMinorVersionAreIgnoredAndSaid) {
  const std::string text = edited([](auto& f) {
    // A higher minor version is read, while the higher major version in NewerVersion is refused.
    f["version"] = "1.4";
    f["colour_scheme"] = "dark";
    f["entries"]["duty"] = "0.5";
    f["view"]["grid"] = true;
  });
  const study::OpenedSession opened = study::read_session(text);
  EXPECT_EQ(opened.session, every_field_set());
  // The order is compared too. colour_scheme is added after the existing top-level keys, behind
  // entries and view, yet is expected first, so the warnings do not follow the order of the file.
  EXPECT_EQ(opened.warnings,
            (std::vector<std::string>{"colour_scheme", "entries.duty", "view.grid"}));
}

// A session file is read at once, and only if it is a regular file of at
// most a mebibyte: a pipe with no writer, a device or a huge file is refused
// without waiting on it or reading it.
struct FileCase {
  // Names both the test and its folder, so it must suit the two uses and be unique.
  const char* name;
  // Runs inside the test, after the folder exists, so it can put a pipe or file there. DevZero
  // ignores the folder and returns a path outside it.
  std::function<std::string(const std::filesystem::path& dir)> make;  // gives the path
  const char* says;
};

class SessionFileRefused : public ::testing::TestWithParam<FileCase> {};

TEST_P(SessionFileRefused, AtOnce) {
  // The process id and the case name keep runs going on at the same time out of each other's
  // folders.
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() /
      ("convsim-session-file-" + std::to_string(::getpid()) + "-" + GetParam().name);
  std::filesystem::create_directories(dir);
  const std::string path = GetParam().make(dir);
  try {
    // Opening a pipe for reading normally waits until someone opens it for writing. Nobody does
    // here, so code that opened it that way would hang the test instead of failing it.
    study::session_file_text(path);
    // Records the failure and carries on, where FAIL would return and leave the folder behind.
    ADD_FAILURE() << "read without complaint";
  } catch (const study::SessionError& e) {
    EXPECT_NE(std::string(e.what()).find(GetParam().says), std::string::npos) << e.what();
  }
  // Deletes the folder made above and not path, which for DevZero is the device itself.
  std::filesystem::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(
    Files, SessionFileRefused,
    ::testing::Values(
        FileCase{"Fifo",
                 [](const auto& dir) {
                   const std::string p = dir / "pipe.convsim";
                   if (::mkfifo(p.c_str(), 0600) != 0) throw std::runtime_error("mkfifo");
                   return p;
                 },
                 "it is not a regular file"},
        FileCase{"DevZero", [](const auto&) { return std::string("/dev/zero"); },
                 "it is not a regular file"},
        FileCase{"Folder", [](const auto& dir) { return dir.string(); }, "it is a folder"},
        FileCase{"Missing", [](const auto& dir) { return (dir / "none.convsim").string(); },
                 "No such file or directory"},
        // 200 MB, sparse: nothing of it is read.
        FileCase{"TooBig",
                 [](const auto& dir) {
                   const auto p = dir / "big.convsim";
                   // The temporary stream closes at the end of this statement, so the brace is in
                   // the file before the resize extends it to 200 million bytes, far above the
                   // mebibyte allowed.
                   std::ofstream(p) << "{";
                   std::filesystem::resize_file(p, 200'000'000);
                   return p.string();
                 },
                 "it is too big to be a session file"}),
    [](const auto& c) { return std::string(c.param.name); });

TEST(SessionFileText, ReadsARegularFileWhole) {
  const std::filesystem::path p = std::filesystem::temp_directory_path() /
                                  ("convsim-session-" + std::to_string(::getpid()) + ".convsim");
  const std::string text = study::session_text(every_field_set());
  // The unnamed stream is flushed and closed when the statement ends, so the read that follows
  // sees the whole text.
  std::ofstream(p, std::ios::binary) << text;
  EXPECT_EQ(study::session_file_text(p.string()), text);
  // Exactly the cap is still a session's size; a byte more is not.
  std::filesystem::resize_file(p, study::largest_session);
  // Growing the file pads it with zero bytes, so it is no longer a valid session. It is accepted
  // because session_file_text checks and reads the file but leaves parsing to read_session.
  EXPECT_EQ(study::session_file_text(p.string()).size(), study::largest_session);
  std::filesystem::resize_file(p, study::largest_session + 1);
  EXPECT_THROW(study::session_file_text(p.string()), study::SessionError);
  std::filesystem::remove(p);
}

// Sessions the last release wrote open with no warning and save again byte
// for byte, straight and through the document the window edits.
class OldSession : public ::testing::TestWithParam<const char*> {};

TEST_P(OldSession, OpensUnchangedAndSavesTheSameBytes) {
  // The parameter, hyphens included, is part of the file's name, as in session_half-wave.json.
  std::ifstream in(
      std::filesystem::path(CONVSIM_GOLDEN) / (std::string("session_") + GetParam() + ".json"),
      std::ios::binary);
  // The braces matter: with parentheses this line could be taken for the declaration of a
  // function.
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // A file that cannot be opened gives an empty text, so this stops with the name of the session
  // before the reader complains that it is empty.
  ASSERT_FALSE(text.empty()) << GetParam();
  const study::OpenedSession opened = study::read_session(text);
  EXPECT_TRUE(opened.warnings.empty());
  EXPECT_EQ(study::session_text(opened.session), text);
  study::Document document;
  // The second trip goes through the document. A field that apply_session or session_of dropped
  // would pass the check above and change the bytes here.
  study::apply_session(opened.session, document);
  EXPECT_EQ(study::session_text(study::session_of(document)), text);
}

INSTANTIATE_TEST_SUITE_P(Golden, OldSession,
                         ::testing::Values("half-wave", "full-wave", "sine-pwm-inverter",
                                           "ac-regulator", "dc-chopper", "three-phase-bridge",
                                           "three-phase-inverter"),
                         [](const auto& test) {
                           // GoogleTest does not allow hyphens in test names, so half-wave is
                           // shown as half_wave. The change is made on a copy, and the test still
                           // opens its file by the hyphenated name.
                           std::string name = test.param;
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });

}  // namespace
