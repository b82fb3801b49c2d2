// libFuzzer target for session files: the text of a valid session mutated
// as JSON (a value swapped for an extreme number, a long text, deep nesting,
// another kind, a key dropped; a number written past a double's range) as
// well as byte by byte. Whatever the file holds, it is read or refused with
// one short line, and a file read is written back and read again unchanged.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>
#include <random>
#include <string>

#include "study/session.h"

namespace {

using json = nlohmann::ordered_json;

json extreme(std::mt19937& rng) {
  switch (rng() % 12) {
    case 0:
      return 1.7976931348623157e308;
    case 1:
      return -1.7976931348623157e308;
    case 2:
      return 5e-324;
    case 3:
      return std::numeric_limits<std::uint64_t>::max();
    case 4:
      return std::numeric_limits<std::int64_t>::min();
    case 5:
      return -1;
    case 6:
      return std::string(1 + rng() % 5000, 'x');
    case 7:
      return "";
    case 8:
      return nullptr;
    case 9:
      return rng() % 2 == 0;
    case 10: {
      json deep = json::array();
      for (unsigned k = rng() % 200; k > 0; --k) deep = json::array({deep});
      return deep;
    }
    default:
      return json::object({{"x", 1}});
  }
}

// Replaces, or drops, one value found by a random walk from the top.
void mutate(json& j, std::mt19937& rng) {
  json* at = &j;
  while (at->is_structured() && !at->empty() && rng() % 3 != 0) {
    const std::size_t k = rng() % at->size();
    if (at->is_object()) {
      auto it = at->begin();
      std::advance(it, static_cast<long>(k));
      if (rng() % 8 == 0) {
        at->erase(it);
        return;
      }
      at = &it.value();
    } else {
      at = &(*at)[k];
    }
  }
  *at = extreme(rng);
}

}  // namespace

extern "C" std::size_t LLVMFuzzerMutate(std::uint8_t* data, std::size_t size, std::size_t max_size);

extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size,
                                               std::size_t max_size, unsigned seed) {
  std::mt19937 rng(seed);
  if (rng() % 4 != 0) {
    const json j = json::parse(data, data + size, nullptr, false);
    if (!j.is_discarded()) {
      json copy = j;
      mutate(copy, rng);
      std::string text = copy.dump(rng() % 2 == 0 ? -1 : 2);
      // A number no double holds, which the writer above cannot make.
      if (rng() % 6 == 0) {
        const auto digit = text.find_first_of("0123456789");
        if (digit != std::string::npos) text.insert(digit, "1e999");
      }
      if (text.size() <= max_size) {
        std::memcpy(data, text.data(), text.size());
        return text.size();
      }
    }
  }
  return LLVMFuzzerMutate(data, size, max_size);
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  study::OpenedSession opened;
  try {
    opened = study::read_session(text);
  } catch (const study::SessionError& e) {
    const std::string why = e.what();
    if (why.empty() || why.size() > 300 || why.find('\n') != std::string::npos) std::abort();
    return 0;
  }
  const std::string again = study::session_text(opened.session);
  if (study::read_session(again).session != opened.session) std::abort();
  return 0;
}
