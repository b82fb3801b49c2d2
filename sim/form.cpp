#include "sim/form.h"

#include <algorithm>
#include <stdexcept>

namespace sim {
namespace {

// Top to bottom, as the form shows them. Built on first use, so a FormTexts
// made while the program starts up finds it ready.
std::vector<Entry>& table() {
  static std::vector<Entry> entries = {
      {"peamp", "RMS Value of Sine Wave", "red", 2, "230", &FormTexts::peamp, true, &Settings::v,
       "mighty", "V"},
      {"freq", "Supply Frequency in Hz", "red", 3, "50", &FormTexts::freq, true, &Settings::f1,
       "mighty", "Hz"},
      {"simtime", "Simulation Time in secs", "red", 6, "0.06", &FormTexts::simtime, false,
       &Settings::tt, "mighty", "s"},
      {"sf", "Switching Frequency in Hz", "magenta", 7, "1000", &FormTexts::sf, true, &Settings::f2,
       "mighty", "Hz"},
      {"m", "Modulation Index", "magenta", 8, "0.8", &FormTexts::m, false, &Settings::m1},
      {"alpha", "Firing Angle in Degrees", "magenta", 14, "45", &FormTexts::alpha, true,
       &Settings::a, "mighty", "\u00b0"},
      {"rload", "Resistance R in Ω", "#006400", 0, "10", &FormTexts::rload, false, &Settings::r,
       "load", "\u03a9", true},
      {"lload", "Inductance L in mH", "#006400", 1, "0", &FormTexts::lload, false, &Settings::l,
       "load", "mH"},
      {"eload", "Back-EMF E in V", "#006400", 2, "0", &FormTexts::eload, false, &Settings::e,
       "load", "V"},
      // The capacitor-input bridge's, kept by name as a converter's own, in
      // the first frame, where the form has room; its model checks them.
      {"cload", "Capacitance C in \u00b5F", "#006400", 15, "1000", nullptr, false, nullptr,
       "mighty", "\u00b5F"},
      {"lsource", "Source Inductance Ls in mH", "#006400", 16, "0", nullptr, false, nullptr,
       "mighty", "mH"},
      // A ripple-free load: a constant current, the textbook's "large L";
      // 0 for none, and then R, L and E are the load. In the first frame,
      // and only for the converters that read it: beside the inverter's
      // modulation the form has no room for it.
      {"idc", "Load Current Id in A", "#006400", 17, "0", nullptr, false, nullptr, "mighty", "A",
       false, true},
  };
  return entries;
}

}  // namespace

FormTexts::FormTexts() {
  // Entries already added by converters get their initial text here too, in own.
  for (const Entry& e : table()) set_text(*this, e, e.initial);
}

double Settings::value(std::string_view name) const {
  const Entry* entry = form_entry(name);
  return entry ? value_of(*this, *entry) : 0;
}

void add_form_entry(Entry e) {
  // The name is the key in both own maps, so a duplicate would share its text and value with the
  // other entry. The check comes before the table is touched.
  if (form_entry(e.name))
    throw std::logic_error("a form entry is already called " + std::string(e.name));
  // Starting from -1 puts the first entry of a new frame in row 0. In "mighty", whose last
  // built-in row is 14, the next entry gets 15.
  int last = -1;
  for (const Entry& other : table()) {
    // The string_view makes this compare characters; two const char* would compare addresses.
    if (std::string_view(other.frame) == e.frame) last = std::max(last, other.row);
  }
  e.row = last + 1;
  // Cleared whatever the caller set, so that the accessors go to the own maps.
  e.text = nullptr;
  e.value = nullptr;
  // Growing the vector can move its entries, which invalidates pointers obtained earlier from
  // form_entry. The entry keeps bare character pointers, so its strings must outlive the table.
  table().push_back(e);
}

std::string text_of(const FormTexts& form, const Entry& e) {
  if (e.text) return form.*e.text;
  const auto it = form.own.find(e.name);
  // A form made before the entry was added holds its initial text.
  return it != form.own.end() ? it->second : std::string(e.initial);
}

void set_text(FormTexts& form, const Entry& e, std::string text) {
  if (e.text) {
    form.*e.text = std::move(text);
  } else {
    form.own[e.name] = std::move(text);
  }
}

double value_of(const Settings& in, const Entry& e) {
  if (e.value) return in.*e.value;
  const auto it = in.own.find(e.name);
  // A value never set reads as 0, and looking it up does not insert it.
  return it == in.own.end() ? 0 : it->second;
}

void set_value(Settings& in, const Entry& e, double value) {
  if (e.value) {
    in.*e.value = value;
  } else {
    in.own[e.name] = value;
  }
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
  // A value outside the table falls back to the first entry, sine, so the reference is valid for
  // any argument.
  return modulations().front();
}

}  // namespace sim
