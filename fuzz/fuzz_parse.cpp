// libFuzzer target for the two number parsers: no crash, no hang, and every
// accepted text keeps to its grammar's promises.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "sim/parse.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (const auto whole = sim::parse_whole(text)) {
    // A whole number is finite, integral, and also a valid real number.
    if (!std::isfinite(*whole) || std::trunc(*whole) != *whole) std::abort();
    const auto real = sim::parse_real(text);
    if (!real || *real != *whole) std::abort();
    if (text.find_first_of(".eE") != std::string_view::npos) std::abort();
  }
  (void)sim::parse_real(text);
  return 0;
}
