#include "analysis/harmonics.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <map>
#include <memory>
#include <mutex>
#include <numbers>

#include "base/vector_state.h"

namespace analysis {
namespace {

constexpr double pi = std::numbers::pi;

// FFTW's planner is not thread-safe; plans, once made, are kept per length
// and run on fresh arrays of the same alignment (fftw_malloc's).
class Plans {
 public:
  Plans() = default;
  Plans(const Plans&) = delete;
  Plans& operator=(const Plans&) = delete;
  ~Plans() {
    for (auto& [n, p] : m_plans) fftw_destroy_plan(p);
    fftw_cleanup();
  }

  fftw_plan forward(int n) {
    std::lock_guard lock(m_mutex);
    auto& p = m_plans[n];
    if (!p) {
      double* in = fftw_alloc_real(n);
      fftw_complex* out = fftw_alloc_complex(n / 2 + 1);
      p = fftw_plan_dft_r2c_1d(n, in, out, FFTW_ESTIMATE);
      fftw_free(in);
      fftw_free(out);
    }
    return p;
  }

 private:
  std::mutex m_mutex;
  std::map<int, fftw_plan> m_plans;
};

Plans& plans() {
  static Plans instance;
  return instance;
}

struct Fftw {
  double* in;
  fftw_complex* out;
  explicit Fftw(std::size_t n) : in(fftw_alloc_real(n)), out(fftw_alloc_complex(n / 2 + 1)) {
    if (!in || !out) throw std::bad_alloc();
  }
  ~Fftw() {
    fftw_free(in);
    fftw_free(out);
  }
  Fftw(const Fftw&) = delete;
  Fftw& operator=(const Fftw&) = delete;
  std::complex<double> bin(std::size_t k) const { return {out[k][0], out[k][1]}; }
};

double wrapped(double phase) {
  phase = std::remainder(phase, 2 * pi);
  return phase <= -pi ? phase + 2 * pi : phase;
}

// The common five-term flat-top window (as MATLAB's flattopwin), whose
// gain is flat within 0.01 dB across a bin, so an amplitude read at the
// nearest bin is right whatever the frequency's place between bins.
double flat_top(std::size_t n, std::size_t size) {
  const double x = 2 * pi * static_cast<double>(n) / static_cast<double>(size);
  return 0.21557895 - 0.41663158 * std::cos(x) + 0.277263158 * std::cos(2 * x) -
         0.083578947 * std::cos(3 * x) + 0.006947368 * std::cos(4 * x);
}

}  // namespace

Spectrum harmonics(std::span<const double> values, double step, double f1, double start,
                   std::size_t max_order) {
  Spectrum s;
  s.f1 = f1;
  if (values.empty()) {
    s.code = SpectrumError::no_samples;
    s.error = "there are no samples to analyse";
    return s;
  }
  if (!(f1 > 0) || !std::isfinite(f1) || !(step > 0) || !std::isfinite(step)) {
    s.code = SpectrumError::no_fundamental;
    s.error =
        "the fundamental frequency is not above 0 Hz or not a number, so there are no periods to "
        "analyse";
    return s;
  }
  const double per_period = 1 / (f1 * step);  // samples, maybe not whole
  const WholePeriods whole = whole_periods_in(values.size(), step, f1);
  const long available = whole.periods;
  if (available < 1 || per_period < 2) {
    s.code = available < 1 ? SpectrumError::less_than_a_period : SpectrumError::too_few_samples;
    s.error = available < 1 ? "less than one whole period is on show"
                            : "the fundamental is "
                              "at or above half the sample rate";
    return s;
  }
  // The fewest periods g that are a whole number of samples L. When the
  // whole periods on show are a multiple of g, the record repeats every L
  // samples and G = available / g blocks are summed and transformed: exact.
  long g = 0;
  std::size_t block = 0;
  for (long q = 1; q <= available; ++q) {
    const double count = static_cast<double>(q) * per_period;
    const double rounded = std::round(count);
    if (std::fabs(count - rounded) <= 1e-9 * count) {
      g = q;
      block = static_cast<std::size_t>(rounded);
      break;
    }
  }
  // Otherwise the same whole periods are transformed as they are: they span
  // their periods to within a sample, which reads each harmonic within a
  // small fraction of a bin of its own. From six periods on a flat-top
  // window separates the harmonics better still; below that its main lobe
  // would take in the neighbours.
  s.samples = whole.samples;
  s.periods = available;
  s.method = g > 0 && available % g == 0 ? Method::coherent
             : available >= 6            ? Method::flat_top
                                         : Method::plain;
  s.windowed = s.method == Method::flat_top;
  const long blocks = s.method == Method::coherent ? available / g : 0;
  if (s.samples < 2) {
    s.code = SpectrumError::too_few_samples;
    s.error = "too few samples in a period to analyse";
    return s;
  }
  base::clean_vector_state();
  double sum = 0, squares = 0, peak = 0;
  for (std::size_t i = 0; i < s.samples; ++i) {
    const double v = values[i];
    if (!std::isfinite(v)) {
      s.code = SpectrumError::not_finite;
      s.error = "the waveform has samples that are not finite numbers";
      return s;
    }
    sum += v;
    squares += v * v;
    peak = std::max(peak, std::fabs(v));
  }
  s.peak = peak;
  s.dc = sum / static_cast<double>(s.samples);
  s.rms = std::sqrt(squares / static_cast<double>(s.samples));

  // Transform: the blocks summed into one, or the whole record (windowed or
  // not).
  const bool coherent = s.method == Method::coherent;
  const std::size_t size = coherent ? block : s.samples;
  Fftw buffers(size);
  double gain = 0;  // sum of the weights each bin's amplitude is divided by
  if (s.method == Method::flat_top) {
    for (std::size_t i = 0; i < size; ++i) {
      const double w = flat_top(i, size);
      buffers.in[i] = values[i] * w;
      gain += w;
    }
  } else if (s.method == Method::plain) {
    std::copy(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(size), buffers.in);
    gain = static_cast<double>(size);
  } else {
    std::fill(buffers.in, buffers.in + size, 0.0);
    for (long b = 0; b < blocks; ++b) {
      const double* from = values.data() + static_cast<std::size_t>(b) * block;
      for (std::size_t i = 0; i < block; ++i) buffers.in[i] += from[i];
    }
    gain = static_cast<double>(s.samples);
  }
  fftw_execute_dft_r2c(plans().forward(static_cast<int>(size)), buffers.in, buffers.out);

  // Bins per harmonic: the periods in the transformed record.
  const double bins_per_order =
      coherent ? static_cast<double>(g) : static_cast<double>(size) / per_period;
  std::size_t top =
      static_cast<std::size_t>(std::floor((static_cast<double>(size) / 2) / bins_per_order));
  if (max_order > 0) top = std::min(top, max_order);
  s.h.assign(top + 1, {});
  s.h[0] = {s.dc, 0};
  const double t0 = start;
  for (std::size_t k = 1; k <= top; ++k) {
    const double at = static_cast<double>(k) * bins_per_order;
    std::size_t bin = static_cast<std::size_t>(std::llround(at));
    bin = std::min(bin, size / 2);
    const std::complex<double> x = buffers.bin(bin);
    // A bin at exactly half the sample rate holds the cosine alone, once.
    const double scale = (2 * bin == size) ? 1.0 : 2.0;
    // Phase referred to t = 0 rather than to the first sample analysed.
    s.h[k] = {scale * std::abs(x) / gain,
              wrapped(std::arg(x) - 2 * pi * static_cast<double>(k) * f1 * t0)};
  }
  // What is below a billionth of the samples' peak is rounding noise: it is
  // 0, with no phase, and so adds nothing to a THD.
  const double noise = 1e-9 * peak;
  if (std::fabs(s.dc) <= noise) s.dc = 0;
  for (Harmonic& h : s.h) {
    if (h.amplitude <= noise) h = {0, 0};
  }
  s.h[0].amplitude = s.dc;
  return s;
}

Merits merits(const Spectrum& s, std::size_t max_order) {
  Merits r;
  if (!s.error.empty() || s.h.size() < 2) return r;
  r.up_to = max_order == 0 ? s.orders() : std::min(max_order, s.orders());
  const double v1 = s.amplitude(1);
  double sum = 0, weighted = 0;
  for (std::size_t k = 2; k <= r.up_to; ++k) {
    const double v = s.amplitude(k);
    sum += v * v;
    weighted += (v / static_cast<double>(k)) * (v / static_cast<double>(k));
  }
  // Relative to the largest component, V1 below rounding counts as 0.
  const double floor = 1e-12 * std::max(std::fabs(s.rms), std::fabs(s.dc));
  if (v1 > floor) {
    r.thd = std::sqrt(sum) / v1;
    r.weighted_thd = std::sqrt(weighted) / v1;
  }
  if (std::fabs(s.dc) > floor && s.dc != 0) {
    r.form_factor = s.rms / s.dc;
    r.ripple_factor = std::sqrt(std::max(0.0, s.rms * s.rms - s.dc * s.dc)) / std::fabs(s.dc);
  }
  return r;
}

SpectrumResult analyse(const SpectrumRequest& request) {
  SpectrumResult r;
  r.spectrum = harmonics(request.values, request.step, request.f1, request.start, 0);
  r.merits = merits(r.spectrum, request.thd_orders);
  return r;
}

}  // namespace analysis
