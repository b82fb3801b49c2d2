#pragma once

#include "sim/converter.h"

namespace sim {

// What sets one phase-controlled converter apart from the others.
struct PhaseControlled {
  const char* key;
  int code;
  const char* label;
  const char* name;
  const char* title;  // of its figure
  SecondHalf second;
};

// The description of a phase-controlled converter fed from the single-phase
// supply: the form's RMS voltage, frequency and firing angle, a 10 µs grid,
// the load (with E unless its output is AC), the angle, input and load
// voltage and the firing-angle characteristic.
ConverterSpec phase_controlled(const PhaseControlled& p);

// Gives a single-phase bridge the ripple-free load I_d (entry "idc"; R, L
// and E then unread) and, for the fully controlled one, the supply's
// inductance L_s (entry "lsource", read with I_d): its model, steady state
// and characteristic's closed form take them.
void add_ripple_free_load(ConverterSpec& c, bool half_controlled);

// What a ripple-free load leaves unread: R, L and E while I_d is set; and
// L_s (where the converter reads it) while it is not. Null for the rest.
const char* unread_beside_ripple_free(const FormTexts& form, std::string_view entry,
                                      bool source_inductance);
// Throws EntryFault naming "idc" for a negative I_d.
void check_current(const Settings& in);
// Throws EntryFault naming the entry for what a ripple-free load cannot be
// driven from: V below 0, f not above 0, α outside 0° to 180°, L_s below 0.
void check_ripple_free(const Settings& in);

}  // namespace sim
