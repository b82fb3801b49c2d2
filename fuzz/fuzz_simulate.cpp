// libFuzzer target for the SIMULATE logic: arbitrary entry texts, any
// converter of the list, any modulation and the steady-start option. Whatever
// they hold, the action completes with consistent, finite waveforms or fails
// with a one-line message and leaves the stored simulation as it was.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/parallel.h"
#include "sim/converter.h"
#include "sim/parse.h"
#include "sim/simulate.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Two threads, as on the smallest machines: on many cores the sanitizers'
  // cost of starting threads, not the models, would time inputs out.
  static const bool capped = (base::thread_cap() = 2, true);
  (void)capped;
  if (size < 2) return 0;
  // Byte 0: the converter (its place in the list) and the steady start;
  // byte 1: the modulation.
  const auto& list = sim::converters();
  const sim::ConverterSpec& converter = *list[data[0] % list.size()];
  const bool steady = (data[0] / list.size()) % 2 == 1;
  const auto& modulations = sim::modulations();
  // The texts are separated by 0xff bytes.
  std::vector<std::string> texts(1);
  for (std::size_t i = 2; i < size; ++i) {
    if (data[i] == 0xff) {
      texts.emplace_back();
    } else {
      texts.back() += static_cast<char>(data[i]);
    }
  }
  const auto& entries = sim::form_entries();
  texts.resize(entries.size());
  sim::FormTexts form;
  for (std::size_t i = 0; i < entries.size(); ++i) sim::set_text(form, entries[i], texts[i]);
  form.steady = steady;
  form.modulation = modulations[data[1] % modulations.size()].key;
  // Keep one run short: at most 20 ms of simulated time (20 000 samples);
  // and for the circuits the switched linear engine traces period by
  // period, at most 2000 periods (a run of 10^6, which it takes, is seconds
  // under the sanitizers: slow, not hung).
  const auto tt = sim::parse_real(form.simtime);
  if (tt && *tt > 0.02) return 0;
  if (converter.smoothing || converter.dc_dc) {
    const auto f = sim::parse_real(converter.dc_supply ? form.sf : form.freq);
    if (tt && f && std::fabs(*tt * *f) > 2000) return 0;
  }

  static sim::SimState state;
  const sim::SimState before = state;
  const sim::Outcome out = sim::simulate(state, converter, form);
  switch (out.kind) {
    case sim::Outcome::completed:
      if (state.converter() != &converter || !sim::consistent(state)) std::abort();
      // Every sample of every series is finite, whatever the entries:
      // values a model cannot hold fail instead.
      for (const sim::Series& series : state.amplitudes) {
        if (!series) continue;
        for (double x : *series) {
          if (!std::isfinite(x)) std::abort();
        }
      }
      break;
    case sim::Outcome::failed:
      if (out.error.empty() || out.error.find('\n') != std::string::npos) std::abort();
      if (state.s != before.s || state.time != before.time || state.amplitudes != before.amplitudes)
        std::abort();
      break;
    case sim::Outcome::cancelled:  // nothing asked it to stop
      std::abort();
  }
  return 0;
}
