#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/parallel.h"
#include "sim/simulate.h"
#include "study/window.h"

namespace study {

// The samples a CSV file of a run gets: a time column in seconds, then one
// column per line of its figure, rows [first, last). It shares the stored
// waveforms, so it stays whole while it is written whatever happens to the
// run meanwhile.
struct Table {
  std::vector<std::string> comments;  // lines written first, after "# "
  std::vector<std::string> header;    // "Time in s", then "NAME in UNIT", as CSV fields
  std::vector<sim::Series> columns;   // time first
  std::vector<std::string> keys;      // each column's line: "t", then "v_s", ...
  std::size_t first = 0, last = 0;
};

// The figure's lines over some samples of the run, in panel and drawing
// order, with comment lines saying what they were computed from and which
// window they are.
Table waveform_table(const sim::SimState& run, const Samples& samples);

// A text as one CSV field: quoted when it holds a comma, quote or newline.
std::string csv_field(std::string_view text);

// x in its shortest form that reads back to the same double ("0.1", not
// "0.10000000000000001"); empty when x is not finite.
std::string csv_number(double x);

// The table as CSV text, handed to `put` in large blocks in order: the
// comment lines, the header, then the rows, numbers in their shortest exact
// form (rounding noise, below 10^-9 of a line's peak over the whole run, as
// 0, and never −0), formatted on all cores. False as soon as `put` returns false; throws
// base::Cancelled when `control` asks to stop. Moves control's meter by rows.
bool write_table(const Table& table, const std::function<bool(std::string_view)>& put,
                 const base::Control& control = {});

}  // namespace study
