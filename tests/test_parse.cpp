/*
 * Pins down how the text of a form entry becomes a number. Each table row holds one text with the
 * result expected from the whole-number grammar and from the real one, an empty optional standing
 * for a rejected text; the parameterised test feeds the text to both parsers and expect_same
 * compares. A separate test puts the process under a comma locale and checks that reading does not
 * change and that format_number's output reads back as the same number.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "case_name.h"
#include "sim/parse.h"

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();
// The underscore keeps it apart from the C library's function nan.
constexpr double nan_ = std::numeric_limits<double>::quiet_NaN();

// The two grammars may disagree on one text: "2.0" is no whole number but is the real 2.
struct ParseCase {
  const char* name;
  std::string text;
  std::optional<double> whole;  // nothing: invalid
  std::optional<double> real;
};

// The ASSERT leaves only this helper, before an empty optional could be dereferenced, so the
// caller still goes on to its next comparison.
void expect_same(const std::optional<double>& got, const std::optional<double>& want) {
  ASSERT_EQ(got.has_value(), want.has_value());
  if (!want) return;
  // NaN equals nothing, itself included, so EXPECT_EQ could not pass.
  if (std::isnan(*want)) {
    EXPECT_TRUE(std::isnan(*got));
  } else {
    EXPECT_EQ(*got, *want);
    // -0.0 == 0.0 holds, so only the sign bit shows whether "-0" and "-1e-400" kept their minus.
    EXPECT_EQ(std::signbit(*got), std::signbit(*want));
  }
}

class Parse : public testing::TestWithParam<ParseCase> {};

TEST_P(Parse, WholeAndRealFollowTheirGrammars) {
  const auto& c = GetParam();
  SCOPED_TRACE(c.text);
  expect_same(sim::parse_whole(c.text), c.whole);
  expect_same(sim::parse_real(c.text), c.real);
}

// 10^399 lies beyond the largest double, about 1.8e308: the whole grammar rejects it, while the
// real one gives infinity.
const std::string digits400 = "1" + std::string(399, '0');

// Blanks are dropped around a number but not inside it, and only ASCII digits count. A whole
// number too long for a double's 53 bits is still accepted and rounds to the nearest double.
INSTANTIATE_TEST_SUITE_P(
    Cases, Parse,
    testing::Values(ParseCase{"plain", "230", 230, 230}, ParseCase{"blanks", "  50\t\n", 50, 50},
                    ParseCase{"plus", "+7", 7, 7}, ParseCase{"minus", "-45", -45, -45},
                    ParseCase{"minus_zero", "-0", -0.0, -0.0},
                    ParseCase{"leading_zeros", "007", 7, 7},
                    ParseCase{"decimal_point", "2.0", std::nullopt, 2.0},
                    ParseCase{"fraction", "0.06", std::nullopt, 0.06},
                    ParseCase{"exponent", "1e3", std::nullopt, 1000},
                    ParseCase{"exponent_signed", "-2.5E-3", std::nullopt, -0.0025},
                    ParseCase{"leading_point", ".5", std::nullopt, 0.5},
                    ParseCase{"trailing_point", "5.", std::nullopt, 5.0},
                    ParseCase{"empty", "", std::nullopt, std::nullopt},
                    ParseCase{"blanks_only", "   ", std::nullopt, std::nullopt},
                    ParseCase{"sign_only", "+", std::nullopt, std::nullopt},
                    ParseCase{"double_sign", "--5", std::nullopt, std::nullopt},
                    ParseCase{"inner_blank", "2 3", std::nullopt, std::nullopt},
                    ParseCase{"hex", "0x10", std::nullopt, std::nullopt},
                    ParseCase{"underscore", "1_000", std::nullopt, std::nullopt},
                    ParseCase{"comma", "0,06", std::nullopt, std::nullopt},
                    ParseCase{"arabic_indic_digit", "\xd9\xa3", std::nullopt, std::nullopt},
                    ParseCase{"lone_point", ".", std::nullopt, std::nullopt},
                    ParseCase{"bare_exponent", "e5", std::nullopt, std::nullopt},
                    ParseCase{"exponent_without_digits", "1e", std::nullopt, std::nullopt},
                    ParseCase{"inf", "inf", std::nullopt, inf},
                    ParseCase{"infinity_any_case", " -InFinity ", std::nullopt, -inf},
                    ParseCase{"nan", "NaN", std::nullopt, nan_},
                    ParseCase{"nan_payload", "nan(1)", std::nullopt, std::nullopt},
                    ParseCase{"newline_inside", "4\n5", std::nullopt, std::nullopt},
                    ParseCase{"huge_whole", digits400, std::nullopt, inf},
                    ParseCase{"long_whole_rounds", "12345678901234567890", 12345678901234567890.0,
                              12345678901234567890.0},
                    ParseCase{"overflowing_real", "1e400", std::nullopt, inf},
                    ParseCase{"underflowing_real", "-1e-400", std::nullopt, -0.0}),
    CaseName{});

TEST(ParseLocale, DecimalPointIsAPointWhateverTheUserLocale) {
  // A German locale writes 0,06; the entries are read the same everywhere.
  if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) {
    GTEST_SKIP() << "the de_DE.UTF-8 locale is not installed (scripts/test generates it)";
  }
  // Without a comma in force the checks below would pass without proving anything.
  ASSERT_STREQ(std::localeconv()->decimal_point, ",");  // the locale is in force
  EXPECT_EQ(sim::parse_real("0.06"), 0.06);
  EXPECT_EQ(sim::parse_real("1.5e-3"), 1.5e-3);
  EXPECT_EQ(sim::parse_real("0,06"), std::nullopt);
  // What the program writes back into an entry (a slider's value, a clicked
  // point of the characteristic) must read back as the same number.
  for (double x : {0.8, 45.0, 1.5e-9, 314.1592653589793, -2.25}) {
    // 17 significant digits are enough to bring any finite double back exactly.
    const std::string text = sim::format_number(x, 17);
    EXPECT_EQ(text.find(','), std::string::npos) << text;
    EXPECT_EQ(sim::parse_real(text), x) << text;
  }
  // The default precision gives the short form; 17 digits would write 0.80000000000000004.
  EXPECT_EQ(sim::format_number(0.8), "0.8");
  EXPECT_EQ(sim::format_number(1.0 / 3.0, 5), "0.33333");
  EXPECT_EQ(sim::format_number(-0.0), "0");  // no "-0 s" echoed back
  // The locale belongs to the whole process, so it goes back to "C", the one a program starts
  // with, for the tests that follow.
  std::setlocale(LC_ALL, "C");
}

}  // namespace
