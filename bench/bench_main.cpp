// Speed of SIMULATE and PLOT at 6e4, 1e6 and 1e7 samples per series, measured
// as in the program: a QApplication exists (offscreen) before anything runs.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <QApplication>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <string>

#include "plot/plot_canvas.h"
#include "sim/parallel.h"
#include "sim/simulate.h"
#include "sim/sine.h"
#include "sim/waveforms.h"

namespace {

// Simulated spans giving the sample counts for each kind of grid.
double span(int type, double samples) {
  return samples * (type == 3 ? sim::sine_pwm_step : sim::phase_control_step);
}

sim::SimState simulated(int type, double samples) {
  sim::SimState state;
  sim::FormTexts form;
  form.simtime = std::to_string(span(type, samples));
  const auto outcome = sim::simulate(state, type, form);
  if (outcome.kind != sim::Outcome::completed) std::abort();
  return state;
}

void Compute(benchmark::State& st) {
  const int type = static_cast<int>(st.range(0));
  const double n = static_cast<double>(st.range(1));
  for (auto _ : st) {
    auto w = type == 3 ? sim::sine_pwm(50, 0.8, 1000, span(type, n))
                       : sim::phase_control(type, 230, 50, 45, span(type, n));
    benchmark::DoNotOptimize(w.time->data());
  }
  st.counters["ns_per_sample"] = benchmark::Counter(
      n, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The floor: the same number of sine calls with the same sine routine, and
// the same output bytes written into fresh waveforms, on the same cores.
void ComputeFloor(benchmark::State& st) {
  const int type = static_cast<int>(st.range(0));
  const std::size_t n = static_cast<std::size_t>(st.range(1));
  const int sines = type == 3 ? 2 : 1;
  const int outputs = type == 3 ? 6 : 4;
  const double step = type == 3 ? sim::sine_pwm_step : sim::phase_control_step;
  const double w = 2 * std::numbers::pi * 50;
  for (auto _ : st) {
    std::vector<sim::Waveform> out;
    for (int k = 0; k < outputs; ++k) out.emplace_back(n);
    sim::parallel_for(n, [&](std::size_t first, std::size_t last) {
      // As the models call it: the inverter takes two sines per sample, the
      // phase-controlled models one, two samples to a call.
      for (std::size_t i = first; i < last; i += 3 - sines) {
        const double t = static_cast<double>(i) * step;
        const auto s = sim::sin2(w * t, w * t - 1);
        for (auto& o : out) o[i] = s.first;
        if (sines == 1 && i + 1 < last) {
          for (auto& o : out) o[i + 1] = s.second;
        } else {
          out.front()[i] += s.second;
        }
      }
    });
    benchmark::DoNotOptimize(out.front().data());
  }
  st.counters["ns_per_sample"] =
      benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate |
                                                     benchmark::Counter::kInvert);
}

void PlotFirstRender(benchmark::State& st) {
  const sim::SimState state =
      simulated(static_cast<int>(st.range(0)), static_cast<double>(st.range(1)));
  for (auto _ : st) {
    std::unique_ptr<plot::PlotCanvas> canvas(plot::PlotCanvas::create(state));
    canvas->resize(plot::figure_width, plot::figure_height);
    canvas->replot();
    benchmark::DoNotOptimize(canvas.get());
  }
}

// Re-render after a pan (range 2 == 0) or a zoom to a tenth (range 2 == 1).
void PlotReRender(benchmark::State& st) {
  const sim::SimState state =
      simulated(static_cast<int>(st.range(0)), static_cast<double>(st.range(1)));
  std::unique_ptr<plot::PlotCanvas> canvas(plot::PlotCanvas::create(state));
  canvas->resize(plot::figure_width, plot::figure_height);
  canvas->replot();
  const plot::View home = canvas->view();
  const double width = home.x_upper - home.x_lower;
  int k = 0;
  for (auto _ : st) {
    plot::View v = home;
    const double shift = width * 0.01 * (++k % 7);
    if (st.range(2) == 0) {
      v.x_lower += shift;
      v.x_upper += shift;
    } else {
      v.x_lower += width * 0.45 - shift;
      v.x_upper = v.x_lower + width / 10;
    }
    canvas->setView(v);  // replots
  }
}

void Args(benchmark::internal::Benchmark* b) {
  for (int type : {1, 3}) {
    for (long n : {60000L, 1000000L, 10000000L}) b->Args({type, n});
  }
  b->Unit(benchmark::kMillisecond);
}

void RenderArgs(benchmark::internal::Benchmark* b) {
  for (int type : {1, 3}) {
    for (long n : {60000L, 1000000L, 10000000L}) {
      b->Args({type, n, 0});
      b->Args({type, n, 1});
    }
  }
  b->Unit(benchmark::kMillisecond);
}

BENCHMARK(Compute)->Apply(Args)->UseRealTime();
BENCHMARK(ComputeFloor)->Apply(Args)->UseRealTime();
BENCHMARK(PlotFirstRender)->Apply(Args);
BENCHMARK(PlotReRender)->Apply(RenderArgs);

}  // namespace

long maxRssBytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss * 1024L;
}

// Peak memory that one SIMULATE and one PLOT add, per sample of a series.
int peakMemory(int type, double samples) {
  const long before = maxRssBytes();
  const sim::SimState state = simulated(type, samples);
  std::unique_ptr<plot::PlotCanvas> canvas(plot::PlotCanvas::create(state));
  canvas->resize(plot::figure_width, plot::figure_height);
  canvas->replot();
  const long after = maxRssBytes();
  std::printf("type %d, %.0f samples: peak %.1f bytes per sample\n", type, samples,
              static_cast<double>(after - before) / samples);
  return 0;
}

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  // convsim_bench --peak-memory TYPE SAMPLES: one measurement in a fresh process.
  if (argc == 4 && std::string(argv[1]) == "--peak-memory") {
    return peakMemory(std::atoi(argv[2]), std::atof(argv[3]));
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
