#pragma once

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
  FormTexts form;  // the texts they were read from
};

// One entry of the form: its name (the widget's), its caption, where it
// sits, its initial text, where its text and value are kept.
struct Entry {
  const char* name;
  const char* caption;
  const char* colour;  // of the caption
  int row;             // in the form's grid
  const char* initial;
  std::string FormTexts::*text;
  bool whole;                    // parsed as a whole number, else as a real one
  double Settings::*value;       // where its value is kept
  const char* frame = "mighty";  // the name of the frame it sits in
};

// Every entry of the form, top to bottom. The defaults, the parser and the
// window's form are all built from this one table.
const std::vector<Entry>& form_entries();

// The entry of that name, or null.
const Entry* form_entry(std::string_view name);

}  // namespace sim
