#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace sim {

// A whole number: optional sign, decimal digits 0-9, blanks (ASCII white
// space) allowed around. A decimal point or exponent makes it invalid. Any
// number of digits is accepted and gives the nearest double; a value beyond
// the range of a double gives nothing (and sets *out_of_range), as does any
// other text.
std::optional<double> parse_whole(std::string_view text, bool* out_of_range = nullptr);

// A real number in decimal or exponent notation, optional sign, blanks
// around, or one of the words inf, infinity, nan (any case). Digits must
// come before or after the decimal point. A magnitude beyond the range of a
// double gives infinity; anything else that is not such a number gives nothing.
std::optional<double> parse_real(std::string_view text);

// x to `digits` significant digits, as short as that allows ("0.8", "45",
// "1e-09"), always with a decimal point whatever the process's locale, so
// that parse_real() reads it back.
std::string format_number(double x, int digits = 10);

// Text someone gave, as a message quotes it: one line (line breaks and tabs
// as spaces) of at most 40 bytes, cut on a character's first byte and then
// marked with "…".
std::string shortened(std::string_view text);

// A count with its thousands apart: 6000 -> "6 000".
std::string grouped(unsigned long long n);

}  // namespace sim
