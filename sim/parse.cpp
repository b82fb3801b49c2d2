#include "sim/parse.h"

#include <locale.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <sstream>
#include <string>

namespace sim {
namespace {

bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}
bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
  return s;
}

// Splits off one optional sign; true when it was a minus.
bool take_sign(std::string_view& s) {
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    const bool negative = s.front() == '-';
    s.remove_prefix(1);
    return negative;
  }
  return false;
}

bool equals_nocase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != b[i]) return false;
  }
  return true;
}

// strtod in the "C" locale: the GUI sets the user's locale at start-up, and a
// decimal comma there must not change what "0.06" means. The text has been
// checked against our own grammar before it gets here.
double c_strtod(const std::string& s) {
  static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", nullptr);
  return strtod_l(s.c_str(), nullptr, c_locale);
}

// Digits with at most one decimal point and at least one digit, then an
// optional exponent with its own optional sign and at least one digit.
bool is_decimal(std::string_view s) {
  std::size_t i = 0, digits = 0;
  bool point = false;
  for (; i < s.size(); ++i) {
    if (is_digit(s[i])) {
      ++digits;
    } else if (s[i] == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  if (digits == 0) return false;
  if (i == s.size()) return true;
  if (s[i] != 'e' && s[i] != 'E') return false;
  ++i;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  if (i == s.size()) return false;
  for (; i < s.size(); ++i) {
    if (!is_digit(s[i])) return false;
  }
  return true;
}

}  // namespace

std::optional<double> parse_whole(std::string_view text, bool* out_of_range) {
  if (out_of_range) *out_of_range = false;
  std::string_view s = trim(text);
  const bool negative = take_sign(s);
  if (s.empty()) return std::nullopt;
  for (char c : s) {
    if (!is_digit(c)) return std::nullopt;
  }
  const double value = c_strtod(std::string(s));
  if (!std::isfinite(value)) {
    if (out_of_range) *out_of_range = true;
    return std::nullopt;
  }
  return negative ? -value : value;
}

std::optional<double> parse_real(std::string_view text) {
  std::string_view s = trim(text);
  const bool negative = take_sign(s);
  double value;
  if (equals_nocase(s, "inf") || equals_nocase(s, "infinity")) {
    value = std::numeric_limits<double>::infinity();
  } else if (equals_nocase(s, "nan")) {
    value = std::numeric_limits<double>::quiet_NaN();
  } else if (is_decimal(s)) {
    value = c_strtod(std::string(s));  // overflow gives HUGE_VAL, underflow 0
  } else {
    return std::nullopt;
  }
  return negative ? -value : value;
}

std::string format_number(double x, int digits) {
  // A string stream formats in the classic locale unless the program sets
  // another as global, which this one never does (printf would follow the
  // desktop's LC_NUMERIC, which Qt sets).
  std::ostringstream out;
  out.imbue(std::locale::classic());
  out.precision(digits);
  // Negative zero reads as plain 0.
  out << (x == 0 ? 0.0 : x);
  return out.str();
}

std::string grouped(unsigned long long n) {
  const std::string digits = std::to_string(n);
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ' ';
    out += digits[i];
  }
  return out;
}

std::string shortened(std::string_view text) {
  constexpr std::size_t longest = 40;
  std::size_t end = std::min(text.size(), longest);
  if (end < text.size()) {
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  }
  std::string out(text.substr(0, end));
  for (char& c : out) {
    if (c == '\n' || c == '\r' || c == '\t') c = ' ';
  }
  return end < text.size() ? out + "\u2026" : out;
}

}  // namespace sim
