#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "analysis/harmonics.h"
#include "study/lines.h"

namespace study {

// How a spectrum was taken, in one vocabulary: its key (as report writes
// it), in words (the CSV's and the chart's heading) and as the note of the
// table's "Analysed" row.
struct MethodWords {
  const char* key;    // "coherent", "plain", "flat_top"
  const char* words;  // "coherent whole periods"
  const char* note;   // ", flat-top window"; empty for the usual way
};
MethodWords method_words(analysis::Method m);

// A value with its unit in engineering form: "325.269 V", "1.41421 mV",
// "12.5°", "0.8" (no unit); six significant digits.
std::string engineering(double value, std::string_view unit);

// One row of the table beside the spectrum's chart.
struct SpectrumRow {
  std::string what, value;
};

// The table of a line's spectrum over [from, to] s: the span analysed, the
// DC, the fundamental, the RMS; THD for an AC line (weighted THD too for a
// switched one), the form and ripple factors for a DC-side one. Rounding
// noise against the line's peak reads 0.
std::vector<SpectrumRow> spectrum_rows(const analysis::Spectrum& s, const analysis::Merits& m,
                                       const Line& line, double from, double to);

// The spectrum as CSV: `about` and the rows as '#' lines, a header, and a
// row per order (frequency, order, peak amplitude, phase in degrees).
std::string spectrum_csv(const std::vector<std::string>& about,
                         const std::vector<SpectrumRow>& rows, const analysis::Spectrum& s,
                         const std::string& unit);

}  // namespace study
