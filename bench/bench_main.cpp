// Speed of SIMULATE and PLOT at 6e4, 1e6 and 1e7 samples per series.
//
//   convsim_bench [benchmark flags]          as the program runs: a QApplication
//                                            and a window shown before anything
//   convsim_bench --bare [benchmark flags]   the compute benchmarks alone, in a
//                                            process with no GUI at all
//   convsim_bench --peak-memory TYPE N       peak memory of SIMULATE + PLOT
//   convsim_bench --startup                  prints the wall-clock time (ns since
//                                            the epoch) at which the main window
//                                            is on screen, then quits
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QGridLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QRadioButton>
#include <QSlider>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "analysis/harmonics.h"
#include "app/main_window.h"
#include "base/parallel.h"
#include "panels/csv_export.h"
#include "panels/figure_view.h"
#include "panels/job.h"
#include "panels/live_controls.h"
#include "plot/plot_canvas.h"
#include "sim/capacitor_rectifier.h"
#include "sim/converter.h"
#include "sim/dc_dc.h"
#include "sim/load.h"
#include "sim/simulate.h"
#include "sim/sine.h"
#include "sim/three_phase_inverter.h"
#include "sim/waveforms.h"
#include "study/characteristic.h"

// Calls `done` once, when the watched widget has painted for the first time.
class FirstPaint : public QObject {
 public:
  explicit FirstPaint(std::function<void()> done) : m_done(std::move(done)) {}
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint && m_done) {
      QObject::eventFilter(watched, event);
      // Two paints before the timer fires call it once.
      QTimer::singleShot(0, this, [this] {
        if (m_done) std::exchange(m_done, nullptr)();
      });
    }
    return false;
  }

 private:
  std::function<void()> m_done;
};

namespace {

// Simulated spans giving the sample counts for each kind of grid.
double span(int type, double samples) { return samples * sim::grid_step(type); }

// With `inductive`, the types that drive a load drive 10 Ω and 50 mH.
sim::SimState simulated(int type, double samples, bool inductive = false) {
  sim::SimState state;
  sim::FormTexts form;
  form.simtime = std::to_string(span(type, samples));
  if (inductive) form.lload = "50";
  // A DC-DC converter's own inductor (it refuses the form's L = 0).
  if (sim::known_converter(type).dc_dc) form.lload = "10";
  const auto outcome = sim::simulate(state, type, form);
  if (outcome.kind != sim::Outcome::completed) std::abort();
  return state;
}

// The phase-controlled converter of type code 1, 2 or 4.
sim::SecondHalf second_half(int type) {
  return type == 1   ? sim::SecondHalf::blocked
         : type == 2 ? sim::SecondHalf::inverted
                     : sim::SecondHalf::passed;
}

// SIMULATE of type TYPE (range 0) at the defaults, resistive, for N
// samples per series (range 1): the model as the program runs it.
void Compute(benchmark::State& st) {
  const int type = static_cast<int>(st.range(0));
  const double n = static_cast<double>(st.range(1));
  sim::FormTexts form;
  form.simtime = std::to_string(span(type, n));
  for (auto _ : st) {
    sim::SimState state;
    if (sim::simulate(state, type, form).kind != sim::Outcome::completed) std::abort();
    benchmark::DoNotOptimize(state.time->data());
  }
  st.counters["ns_per_sample"] = benchmark::Counter(
      n, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// A converter model resistive (range 2 == 0) or with 10 Ω and 50 mH (1):
// the load's current costs a trace of its switchings and, per sample, a
// cosine and an exponential more.
void ComputeLoad(benchmark::State& st) {
  const int type = static_cast<int>(st.range(0));
  const double n = static_cast<double>(st.range(1));
  const bool inductive = st.range(2) != 0;
  const sim::Load load{10, 0.05, 0};
  for (auto _ : st) {
    sim::Waveforms w;
    if (type == 5) {
      w = inductive ? sim::chopper_load(230, 1000, 0.8, span(type, n), load, false)
                    : sim::buck_chopper(230, 1000, 0.8, span(type, n));
    } else if (type == 7) {
      const sim::InverterInput in{230, 50, 0.8, 1050, span(type, n), sim::Modulation::sine};
      w = sim::three_phase_inverter(in, inductive ? &load : nullptr, false);
    } else if (type == 6) {
      w = sim::three_phase_bridge(230, 50, 45, span(type, n),
                                  inductive ? load : sim::Load{10, 0, 0}, inductive, false);
    } else {
      w = inductive
              ? sim::phase_control_load(second_half(type), 230, 50, 45, span(type, n), load, false)
              : sim::phase_control(second_half(type), 230, 50, 45, span(type, n));
    }
    benchmark::DoNotOptimize(w.time->data());
  }
  st.counters["ns_per_sample"] = benchmark::Counter(
      n, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The waveforms a floor writes for type `type`: the time grid and every slot
// the model fills, fresh.
std::vector<sim::Waveform> fresh_outputs(int type, std::size_t n) {
  std::vector<sim::Waveform> out;
  const int outputs = sim::slots_written(static_cast<sim::contype>(type)) + 1;
  for (int k = 0; k < outputs; ++k) out.emplace_back(n);
  return out;
}

// Samples [first, last) of every one of `out`: their times, a series at a
// time.
void write_times(std::vector<sim::Waveform>& out, std::size_t first, std::size_t last,
                 double step) {
  for (auto& o : out) {
    for (std::size_t i = first; i < last; ++i) o[i] = static_cast<double>(i) * step;
  }
}

// The floor: the same number of sine calls with the same sine routine, and
// the same output bytes (the time grid and every slot the model fills)
// written into fresh waveforms, on the same cores.
void ComputeFloor(benchmark::State& st) {
  const int type = static_cast<int>(st.range(0));
  const std::size_t n = static_cast<std::size_t>(st.range(1));
  // Sines a sample: the single-phase inverter takes two, the three-phase
  // converters a sine and a cosine, the phase-controlled ones one, the
  // chopper none.
  const int sines = type == 5 ? 0 : type == 3 || type == 6 || type == 7 ? 2 : 1;
  const double step = sim::grid_step(type);
  const double w = 2 * std::numbers::pi * 50;
  for (auto _ : st) {
    std::vector<sim::Waveform> out = fresh_outputs(type, n);
    base::parallel_for(n, [&](std::size_t first, std::size_t last) {
      if (sines == 0) return write_times(out, first, last, step);
      // As the models call it: two lanes a call, two samples to a call
      // with one sine a sample.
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

// The floor of writing the bytes alone: the time grid and every slot the
// model fills written into fresh waveforms, on the same cores, with no sine.
// A periodic model computes one stretch and repeats it, so its sines are a
// vanishing share and this is its floor.
void WriteFloor(benchmark::State& st) {
  const int type = static_cast<int>(st.range(0));
  const std::size_t n = static_cast<std::size_t>(st.range(1));
  const double step = sim::grid_step(type);
  for (auto _ : st) {
    std::vector<sim::Waveform> out = fresh_outputs(type, n);
    base::parallel_for(
        n, [&](std::size_t first, std::size_t last) { write_times(out, first, last, step); });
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
    std::unique_ptr<plot::PlotCanvas> canvas(
        plot::PlotCanvas::create(std::make_shared<const sim::SimState>(state)));
    canvas->resize(plot::figure_width, plot::figure_height);
    canvas->replot();
    benchmark::DoNotOptimize(canvas.get());
  }
}

// From PLOT to the first paint of a window shown for the first time, as a
// person waits for it: the figure view is filled, the window shown, and the
// clock stops when the canvas has painted. Every type (range 0), N samples.
void PlotToFirstPaint(benchmark::State& st) {
  const auto run = std::make_shared<const sim::SimState>(
      simulated(static_cast<int>(st.range(0)), static_cast<double>(st.range(1)), st.range(2) != 0));
  for (auto _ : st) {
    QWidget host;
    auto* grid = new QGridLayout(&host);
    panels::JobRunner runner(&host);
    panels::FigureView view(&host, &runner);
    QObject::connect(&view, &panels::FigureView::created, &host, [&] {
      grid->addWidget(view.canvas(), 0, 0);
      grid->addWidget(view.toolbarFrame(), 1, 0);
    });
    bool painted = false;
    FirstPaint watch([&] { painted = true; });
    const auto start = std::chrono::steady_clock::now();
    view.show(run);
    view.canvas()->installEventFilter(&watch);
    host.show();
    while (!painted) QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    st.SetIterationTime(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
}

// Re-render after a pan (range 2 == 0) or a zoom to a tenth (range 2 == 1).
void PlotReRender(benchmark::State& st) {
  const sim::SimState state =
      simulated(static_cast<int>(st.range(0)), static_cast<double>(st.range(1)));
  std::unique_ptr<plot::PlotCanvas> canvas(
      plot::PlotCanvas::create(std::make_shared<const sim::SimState>(state)));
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

// The harmonics of the inverter's carrier over its whole periods (and the
// CSV writer): N samples.
void Spectrum(benchmark::State& st) {
  const auto w = sim::sine_pwm(50, 0.8, 1000, span(3, static_cast<double>(st.range(0))));
  for (auto _ : st) {
    auto s = analysis::harmonics(*w.amplitude(2), sim::sine_pwm_step, 50, 0, 0);
    benchmark::DoNotOptimize(s.h.data());
  }
}

void CsvWrite(benchmark::State& st) {
  const sim::SimState state = simulated(3, static_cast<double>(st.range(0)));
  std::unique_ptr<plot::PlotCanvas> canvas(
      plot::PlotCanvas::create(std::make_shared<const sim::SimState>(state)));
  const panels::CsvTable table = panels::visible_table(*canvas);
  const QString path = QDir(qEnvironmentVariable("CONVSIM_BENCH_DIR", QDir::tempPath()))
                           .filePath("convsim_bench.csv");
  panels::CsvResult result;
  for (auto _ : st) {
    if (!panels::write_csv(table, path, nullptr, &result)) std::abort();
  }
  QFile::remove(path);
  st.SetBytesProcessed(static_cast<std::int64_t>(result.bytes) *
                       static_cast<std::int64_t>(st.iterations()));
}

// One frame of a drag: from a slider's move to the canvas's next paint, in
// the window as it runs, maximised on the 1366 x 768 screen: the control
// variable's slider (the firing angle, the modulation index, the duty ratio)
// stepped by one position each time.
// Range 0: samples per series (60 000 at the defaults); range 1: the type.
// LiveFrameRippleFree: the same with a ripple-free load of 10 A through
// 2 mH of source inductance (the bridges that take them).
void live_frame(benchmark::State& st, bool ripple_free) {
  const int type = static_cast<int>(st.range(1));
  app::MainWindow w;
  w.findChild<QRadioButton*>(QString("rad%1").arg(type))->click();
  w.findChild<QLineEdit*>("simtime")->setText(
      QString::number(span(type, static_cast<double>(st.range(0)))));
  if (ripple_free) {
    w.findChild<QLineEdit*>("idc")->setText("10");
    if (auto* ls = w.findChild<QLineEdit*>("lsource"); ls && ls->isEnabled()) ls->setText("2");
  }
  // A DC-DC converter's own inductor (it refuses the form's L = 0).
  if (sim::known_converter(type).dc_dc) w.findChild<QLineEdit*>("lload")->setText("10");
  // The half-controlled bridge freewheels only with L in its load.
  if (sim::known_converter(type).key == std::string_view("half-controlled")) {
    w.findChild<QLineEdit*>("lload")->setText("20");
  }
  w.showMaximized();  // as one works with the sliders open
  QTimer boxes;       // "Simulation Completed" is accepted as soon as it opens
  QObject::connect(&boxes, &QTimer::timeout, [] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) box->accept();
  });
  boxes.start(5);
  w.simulate();
  while (w.busy()) QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
  w.plt1();
  w.exploreAction()->trigger();
  QSlider* slider = w.liveControls()->slider(sim::known_converter(type).control.entry);
  const int lo = slider->minimum() + (slider->maximum() - slider->minimum()) / 10;
  const int hi = slider->maximum() - (slider->maximum() - slider->minimum()) / 10;
  int value = lo;
  for (auto _ : st) {
    bool painted = false;
    FirstPaint watch([&] { painted = true; });
    w.canvas()->installEventFilter(&watch);
    const auto start = std::chrono::steady_clock::now();
    slider->setValue(value = value >= hi ? lo : value + 1);
    while (w.livePending() || w.busy() || !painted) {
      QApplication::processEvents(QEventLoop::WaitForMoreEvents, 1);
    }
    st.SetIterationTime(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    w.canvas()->removeEventFilter(&watch);
  }
}

void LiveFrame(benchmark::State& st) { live_frame(st, false); }
void LiveFrameRippleFree(benchmark::State& st) { live_frame(st, true); }

// The control characteristic's sweep at the defaults (range 0: type), with
// 20 mH in the load where range 1 is 1, a ripple-free 10 A through 2 mH of
// source inductance where it is 2.
void CharacteristicSweep(benchmark::State& st) {
  const int type = static_cast<int>(st.range(0));
  sim::FormTexts form;
  if (st.range(1) == 1) form.lload = "20";
  if (st.range(1) == 2) {
    form.own["idc"] = "10";
    form.own["lsource"] = "2";
  }
  for (auto _ : st) {
    const study::Characteristic c = study::sweep(sim::known_converter(type), form);
    benchmark::DoNotOptimize(c.points.data());
  }
}

// SIMULATE then PLOT at the defaults, as the two buttons run them.
void DefaultsSimulateThenPlot(benchmark::State& st) {
  const int type = static_cast<int>(st.range(0));
  for (auto _ : st) {
    sim::SimState state;
    if (sim::simulate(state, type, sim::FormTexts{}).kind != sim::Outcome::completed) std::abort();
    std::unique_ptr<plot::PlotCanvas> canvas(
        plot::PlotCanvas::create(std::make_shared<const sim::SimState>(state)));
    canvas->resize(plot::figure_width, plot::figure_height);
    canvas->replot();
    benchmark::DoNotOptimize(canvas.get());
  }
}

// Every type at 10^6 and 10^7 samples (and 10^8 with CONVSIM_BENCH_HUGE);
// the best of the repetitions beside their median, as the VM is noisy.
void Args(benchmark::internal::Benchmark* b) {
  for (int type = 1; type <= 7; ++type) {
    for (long n : {1000000L, 10000000L}) b->Args({type, n});
    if (std::getenv("CONVSIM_BENCH_HUGE")) b->Args({type, 100000000L});
  }
  b->Unit(benchmark::kMillisecond);
  b->ComputeStatistics(
      "min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); });
}

void RenderSizes(benchmark::internal::Benchmark* b) {
  for (int type : {1, 3}) {
    for (long n : {60000L, 1000000L, 10000000L}) b->Args({type, n});
  }
  b->Unit(benchmark::kMillisecond);
}

void RenderArgs(benchmark::internal::Benchmark* b) {
  for (int type : {1, 3, 7}) {
    for (long n : {60000L, 1000000L, 10000000L}) {
      b->Args({type, n, 0});
      b->Args({type, n, 1});
    }
  }
  b->Unit(benchmark::kMillisecond);
}

// The capacitor-input diode bridge (230 V, 50 Hz, 100 Ω, 1000 µF; range 0:
// L_s in µH): its steady state solved, and N samples a series from it.
void CapacitorSteady(benchmark::State& st) {
  const sim::CapacitorRectifier in{230, 50, 100, 1e-3, static_cast<double>(st.range(0)) * 1e-6};
  for (auto _ : st) benchmark::DoNotOptimize(sim::capacitor_rectifier_steady(in).v_mean);
}

void CapacitorRun(benchmark::State& st) {
  const sim::CapacitorRectifier in{230, 50, 100, 1e-3, static_cast<double>(st.range(1)) * 1e-6};
  const double tt = static_cast<double>(st.range(0)) * sim::phase_control_step;
  for (auto _ : st) {
    const sim::Waveforms w = sim::capacitor_rectifier(in, tt, true);
    benchmark::DoNotOptimize(w.amplitude(2)->data());
  }
}

// The boost (range 0 == 0) or buck-boost (1) at 230 V, 1 kHz, D = 0.8,
// 10 mH, 1000 µF, 10 Ω: its steady state solved, and N samples a series
// (range 1) from rest (range 2 == 0) or from the steady state (1).
sim::DcDc dc_dc_bench(long kind) {
  return {kind == 0 ? sim::DcDcKind::boost : sim::DcDcKind::buck_boost,
          230,
          1000,
          0.8,
          10e-3,
          1e-3,
          10};
}

void DcDcSteady(benchmark::State& st) {
  const sim::DcDc in = dc_dc_bench(st.range(0));
  for (auto _ : st) benchmark::DoNotOptimize(sim::dc_dc_steady(in).v_mean);
}

void DcDcRun(benchmark::State& st) {
  const sim::DcDc in = dc_dc_bench(st.range(0));
  const double tt = static_cast<double>(st.range(1)) * sim::dc_chopper_step;
  for (auto _ : st) {
    const sim::Waveforms w = sim::dc_dc(in, tt, st.range(2) != 0);
    benchmark::DoNotOptimize(w.amplitude(5)->data());
  }
  st.counters["ns_per_sample"] = benchmark::Counter(
      static_cast<double>(st.range(1)),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void registerCompute() {
  benchmark::RegisterBenchmark("DcDcSteady", DcDcSteady)
      ->Arg(0)
      ->Arg(1)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  benchmark::RegisterBenchmark("DcDcRun", DcDcRun)
      ->ArgsProduct({{0, 1}, {1000000, 10000000}, {0, 1}})
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  benchmark::RegisterBenchmark("CapacitorSteady", CapacitorSteady)
      ->Arg(0)
      ->Arg(2000)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  benchmark::RegisterBenchmark("CapacitorRun", CapacitorRun)
      ->ArgsProduct({{6000, 10000000}, {0, 2000}})
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  benchmark::RegisterBenchmark("Compute", Compute)->Apply(Args)->UseRealTime();
  benchmark::RegisterBenchmark("ComputeFloor", ComputeFloor)->Apply(Args)->UseRealTime();
  benchmark::RegisterBenchmark("WriteFloor", WriteFloor)->Apply(Args)->UseRealTime();
  auto* load = benchmark::RegisterBenchmark("ComputeLoad", ComputeLoad);
  for (int type : {1, 2, 4, 5, 6, 7}) {
    for (long inductive : {0L, 1L}) load->Args({type, 10000000L, inductive});
  }
  load->Unit(benchmark::kMillisecond)->UseRealTime();
  benchmark::RegisterBenchmark("Spectrum", Spectrum)
      ->Arg(1000000)
      ->Arg(10000000)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
}

void registerGui() {
  benchmark::RegisterBenchmark("PlotFirstRender", PlotFirstRender)->Apply(RenderSizes);
  benchmark::RegisterBenchmark("PlotReRender", PlotReRender)->Apply(RenderArgs);
  auto* first = benchmark::RegisterBenchmark("PlotToFirstPaint", PlotToFirstPaint);
  // Range 2: 1 for a 10 Ω, 50 mH load and its current's panel.
  for (int type = 1; type <= 7; ++type) {
    for (long n : {1000000L, 10000000L}) first->Args({type, n, 0});
  }
  for (int type : {1, 2, 4, 5, 6, 7}) first->Args({type, 10000000L, 1});
  // 10^8 samples: set CONVSIM_BENCH_HUGE to include them (minutes, 10 GB).
  if (qEnvironmentVariableIsSet("CONVSIM_BENCH_HUGE")) {
    for (int type = 1; type <= 7; ++type) first->Args({type, 100000000L, 0});
    for (int type : {1, 2, 4, 5, 6, 7}) first->Args({type, 100000000L, 1});
  }
  first->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
  benchmark::RegisterBenchmark("CsvWrite", CsvWrite)
      ->Arg(1000000)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  benchmark::RegisterBenchmark("LiveFrame", LiveFrame)
      ->ArgsProduct({{6000, 100000, 1000000}, {1}})
      ->ArgsProduct({{1000000}, {3, 5, 6, 7}})
      ->ArgsProduct({{1000000}, {8, 9, 10, 11, 12}})
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("LiveFrameRippleFree", LiveFrameRippleFree)
      ->ArgsProduct({{1000000}, {2, 6, 12}})
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("CharacteristicSweep", CharacteristicSweep)
      ->ArgsProduct({benchmark::CreateDenseRange(1, 7, 1), {0, 1}})
      ->ArgsProduct({{8, 11}, {0}})
      ->ArgsProduct({{9, 10}, {1}})
      ->ArgsProduct({{2, 6, 12}, {2}})
      ->ArgsProduct({{12}, {1}})
      ->UseRealTime()
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("DefaultsSimulateThenPlot", DefaultsSimulateThenPlot)
      ->Arg(1)
      ->Arg(3)
      ->Arg(5)
      ->Unit(benchmark::kMillisecond);
}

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
  std::unique_ptr<plot::PlotCanvas> canvas(
      plot::PlotCanvas::create(std::make_shared<const sim::SimState>(state)));
  canvas->resize(plot::figure_width, plot::figure_height);
  canvas->replot();
  const long after = maxRssBytes();
  std::printf("type %d, %.0f samples: peak %.1f bytes per sample\n", type, samples,
              static_cast<double>(after - before) / samples);
  return 0;
}

int runBenchmarks(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

int main(int argc, char** argv) {
  if (argc >= 2 && std::string(argv[1]) == "--bare") {
    // No GUI in the process at all: the reference for the in-program figures.
    argv[1] = argv[0];
    registerCompute();
    return runBenchmarks(argc - 1, argv + 1);
  }
  if (argc == 2 && std::string(argv[1]) == "--startup") {
    // The real program's start: the platform is the one the environment names.
    QApplication app(argc, argv);
    app::MainWindow win;
    FirstPaint painted([&] {
      const auto now = std::chrono::system_clock::now().time_since_epoch();
      std::printf("%lld\n", static_cast<long long>(
                                std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()));
      QTimer::singleShot(0, &app, &QApplication::quit);
    });
    win.installEventFilter(&painted);
    win.show();
    return app.exec();
  }
  qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" CONVSIM_SCREEN);
  QApplication app(argc, argv);
  // convsim_bench --peak-memory TYPE SAMPLES: one measurement in a fresh process.
  if (argc == 4 && std::string(argv[1]) == "--peak-memory") {
    return peakMemory(std::atoi(argv[2]), std::atof(argv[3]));
  }
  // As the program runs: a window on screen, painted, before anything else.
  app::MainWindow win;
  win.show();
  QApplication::processEvents();
  registerCompute();
  registerGui();
  return runBenchmarks(argc, argv);
}
