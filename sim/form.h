#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

// How the three-phase inverter makes its leg references: sinusoidal; with a
// third harmonic of a sixth of the fundamental added; with min-max
// injection (minus half the sum of the largest and smallest reference, the
// line voltages of space-vector modulation); or six-step (180° conduction).
enum class Modulation { sine, third_harmonic, min_max, six_step };

struct ModulationName {
  Modulation value;
  const char* key;    // as files and the command line write it: "third-harmonic"
  const char* label;  // as the window offers it: "Third harmonic"
  const char* words;  // in a sentence: "third-harmonic injection"
};

// Every modulation, in the order the window offers them.
const std::vector<ModulationName>& modulations();
// The modulation of that key, or none.
std::optional<Modulation> modulation_of(std::string_view key);
const ModulationName& modulation_name(Modulation m);
// Every modulation's key, as messages list them: "sine, third-harmonic, ...".
std::string modulation_keys();

// The longest text an entry of the form takes, in characters.
inline constexpr int longest_entry_text = 200;

// The texts of the parameter form, by entry name. A default FormTexts holds
// each entry's initial text from form_entries().
struct FormTexts {
  FormTexts();
  std::string peamp;    // RMS Value of Sine Wave
  std::string freq;     // Supply Frequency in Hz
  std::string simtime;  // Simulation Time in secs
  std::string sf;       // Switching Frequency in Hz
  std::string m;        // Modulation Index
  std::string alpha;    // Firing Angle in Degrees
  std::string rload;    // Resistance R in Ω
  std::string lload;    // Inductance L in mH
  std::string eload;    // Back-EMF E in V
  // The load's waveforms start in the periodic steady state, not from rest.
  bool steady = false;
  // The three-phase inverter's modulation, by key.
  std::string modulation = "sine";
  // The IEC 61000-3-2 class an AC supply side is checked against: "A" or
  // "D" (limits per watt, from 75 W to 600 W).
  std::string iec_class = "A";
  // The texts of entries a converter declares for itself, by name.
  std::map<std::string, std::string, std::less<>> own;

  bool operator==(const FormTexts&) const = default;
};

// The values a simulation was computed from, as parsed from form's texts.
// What each means depends on the type: v is the RMS supply voltage (types 1,
// 2, 4) or the DC supply voltage (5); f1 the supply or reference frequency;
// a the firing angle; m1 the modulation index (3, 7) or duty ratio (5); f2
// the switching frequency; tt the simulated span; r, l and e the load's
// resistance (Ω), inductance (mH) and back-EMF (V); the three-phase
// inverter's modulation. A value the type does not read is 0.
struct Settings {
  double tt = 0, v = 0, f1 = 0, a = 0, m1 = 0, f2 = 0;
  double r = 0, l = 0, e = 0;
  Modulation modulation = Modulation::sine;
  // The values of entries a converter declares for itself, by name.
  std::map<std::string, double, std::less<>> own;
  FormTexts form;  // the texts they were read from

  // The value of the entry of that name; 0 for one unread or unknown.
  double value(std::string_view name) const;
};

// One entry of the form: its name (the widget's, the session's and the
// command line's key), its caption, where it sits, its initial text, where
// its text and value are kept.
struct Entry {
  const char* name;
  const char* caption;
  const char* colour;  // of the caption
  int row;             // in the form's grid
  const char* initial;
  // Where its text and value are kept; null for an entry a converter
  // declares for itself, kept by name in FormTexts::own and Settings::own.
  std::string FormTexts::*text;
  bool whole;                    // parsed as a whole number, else as a real one
  double Settings::*value;       // where its value is kept
  const char* frame = "mighty";  // the name of the frame it sits in
  const char* unit = "";         // its value's, as a slider shows it: "mH", "\u00b0"
  // Where a load entry's value must lie: above 0 (R), or not negative.
  bool above_zero = false;
  // The form shows it only for a converter that reads it (where the form
  // has no room for it beside every other).
  bool shown_when_read = false;
};

// Every entry of the form, top to bottom: the shared ones, then those
// converters declare for themselves. The defaults, the parser, the window's
// form, Explore, sessions and the command line are all built from this one
// table.
const std::vector<Entry>& form_entries();

// The entry of that name, or null.
const Entry* form_entry(std::string_view name);

// Adds an entry a converter declares for itself, in the form's frame after
// the others (its row is the frame's next). Its name must be new. Not
// thread-safe: add before any form or run reads the table.
void add_form_entry(Entry e);

// An entry's text in a form (its initial one where the form has none), and
// its value in settings.
std::string text_of(const FormTexts& form, const Entry& e);
void set_text(FormTexts& form, const Entry& e, std::string text);
double value_of(const Settings& in, const Entry& e);
void set_value(Settings& in, const Entry& e, double value);

}  // namespace sim
