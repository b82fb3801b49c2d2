// libFuzzer target for the SIMULATE logic: arbitrary entry texts, a type and
// the steady-start option. Whatever they hold, the action completes with
// consistent waveforms or fails with a one-line message and leaves the stored
// simulation as it was.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "sim/parse.h"
#include "sim/simulate.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const int type = data[0] % 7;  // 0 and 6 are not converter types
  const bool steady = (data[0] / 7) % 2 == 1;
  // The texts are separated by 0xff bytes.
  std::vector<std::string> texts(1);
  for (std::size_t i = 1; i < size; ++i) {
    if (data[i] == 0xff) {
      texts.emplace_back();
    } else {
      texts.back() += static_cast<char>(data[i]);
    }
  }
  const auto& entries = sim::form_entries();
  texts.resize(entries.size());
  sim::FormTexts form;
  for (std::size_t i = 0; i < entries.size(); ++i) form.*entries[i].text = texts[i];
  form.steady = steady;
  // Keep one run short: at most 20 ms of simulated time (20 000 samples).
  if (const auto tt = sim::parse_real(form.simtime); tt && *tt > 0.02) return 0;

  static sim::SimState state;
  const sim::SimState before = state;
  const sim::Outcome out = sim::simulate(state, type, form);
  switch (out.kind) {
    case sim::Outcome::completed:
      if (state.s != type || !sim::consistent(state)) std::abort();
      // A load's current is finite whatever the entries: values it cannot
      // hold fail instead.
      if (state.load) {
        for (double x : *state.amplitude(type == sim::dc_chopper ? 5 : 4)) {
          if (!std::isfinite(x)) std::abort();
        }
      }
      break;
    case sim::Outcome::failed:
      if (out.error.rfind("simulate: ", 0) != 0 || out.error.find('\n') != std::string::npos)
        std::abort();
      if (state.s != before.s || state.time != before.time || state.amplitudes != before.amplitudes)
        std::abort();
      break;
    case sim::Outcome::cancelled:  // nothing asked it to stop
      std::abort();
  }
  return 0;
}
