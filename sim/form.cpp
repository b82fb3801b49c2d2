#include "sim/form.h"

namespace sim {
namespace {

// Top to bottom, as the form shows them. Built on first use, so a FormTexts
// made while the program starts up finds it ready.
const std::vector<Entry>& table() {
  static const std::vector<Entry> entries = {
      {"peamp", "RMS Value of Sine Wave", "red", 2, "230", &FormTexts::peamp, true, &Settings::v},
      {"freq", "Supply Frequency in Hz", "red", 3, "50", &FormTexts::freq, true, &Settings::f1},
      {"simtime", "Simulation Time in secs", "red", 6, "0.06", &FormTexts::simtime, false,
       &Settings::tt},
      {"sf", "Switching Frequency in Hz", "magenta", 7, "1000", &FormTexts::sf, true,
       &Settings::f2},
      {"m", "Modulation Index", "magenta", 8, "0.8", &FormTexts::m, false, &Settings::m1},
      {"alpha", "Firing Angle in Degrees", "magenta", 14, "45", &FormTexts::alpha, true,
       &Settings::a},
      {"rload", "Resistance R in Ω", "#006400", 0, "10", &FormTexts::rload, false, &Settings::r,
       "load"},
      {"lload", "Inductance L in mH", "#006400", 1, "0", &FormTexts::lload, false, &Settings::l,
       "load"},
      {"eload", "Back-EMF E in V", "#006400", 2, "0", &FormTexts::eload, false, &Settings::e,
       "load"},
  };
  return entries;
}

}  // namespace

FormTexts::FormTexts() {
  for (const Entry& e : table()) this->*e.text = e.initial;
}

const std::vector<Entry>& form_entries() { return table(); }

const Entry* form_entry(std::string_view name) {
  for (const Entry& e : table()) {
    if (e.name == name) return &e;
  }
  return nullptr;
}

const std::vector<ModulationName>& modulations() {
  static const std::vector<ModulationName> names = {
      {Modulation::sine, "sine", "Sinusoidal", "sinusoidal"},
      {Modulation::third_harmonic, "third-harmonic", "Third harmonic", "third-harmonic injection"},
      {Modulation::min_max, "min-max", "Min-max", "min-max injection"},
      {Modulation::six_step, "six-step", "Six-step", "six-step"},
  };
  return names;
}

std::optional<Modulation> modulation_of(std::string_view key) {
  for (const ModulationName& m : modulations()) {
    if (m.key == key) return m.value;
  }
  return std::nullopt;
}

std::string modulation_keys() {
  std::string keys;
  for (const ModulationName& m : modulations())
    keys += (keys.empty() ? "" : ", ") + std::string(m.key);
  return keys;
}

const ModulationName& modulation_name(Modulation m) {
  for (const ModulationName& n : modulations()) {
    if (n.value == m) return n;
  }
  return modulations().front();
}

}  // namespace sim
