// The switched linear engine against the closed-form models it must
// reproduce: the half-wave rectifier, the bridge and the regulator into
// R-L-E, and the chopper into R-L-E, from rest and in the steady state, to
// 10⁻¹² of the peak on their own grids.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "sim/load.h"
#include "sim/switched_linear.h"
#include "sim/waveforms.h"

namespace {

using sim::linear::Matrix;
using sim::linear::Row;
using sim::linear::Vector;

constexpr double pi = std::numbers::pi;
constexpr double infinity = std::numeric_limits<double>::infinity();

Matrix scalar(double x) { return Matrix::Constant(1, 1, x); }

// The entry of a mode in which the one current is 0.
Matrix stopped() {
  Matrix e = Matrix::Identity(4, 4);
  e(0, 0) = 0;
  return e;
}

Row row(double i, double s, double c, double one) {
  Row r(4);
  r << i, s, c, one;
  return r;
}

// The next of the instants (phase + k) T after t, k whole.
double next_of(double t, double phase, double period) {
  double k = std::floor(t / period - phase) + 1;
  while ((phase + k - 1) * period > t) k -= 1;
  double tn = (phase + k) * period;
  if (tn <= t) tn = (phase + k + 1) * period;
  return tn;
}

// The largest difference between two series, against the larger's peak.
double difference(const sim::Waveform& a, const std::vector<double>& b) {
  double peak = 0, most = 0;
  for (std::size_t i = 0; i < b.size(); ++i) {
    peak = std::max({peak, std::fabs(a[i]), std::fabs(b[i])});
    most = std::max(most, std::fabs(a[i] - b[i]));
  }
  return peak > 0 ? most / peak : most;
}

// A phase-controlled converter into R-L-E as the engine sees it: one state,
// the load current i; modes off (i' = 0) and one per device, each putting
// p Vm sin ωt across the load, its current q i > 0 while it conducts.
struct PhaseCase {
  const char* name;
  sim::SecondHalf second;
  double alpha, r, l_mh, e;
  bool steady;
};

class ReproducesPhaseControl : public ::testing::TestWithParam<PhaseCase> {};

TEST_P(ReproducesPhaseControl, ToRoundingOnItsGrid) {
  const PhaseCase& pc = GetParam();
  const double v = 230, f = 50, vm = v * std::numbers::sqrt2, w = 2 * pi * f, T = 1 / f;
  const sim::Load load{pc.r, pc.l_mh / 1000, pc.e};
  const double tt = 0.06;
  const sim::Waveforms model =
      sim::phase_control_load(pc.second, v, f, pc.alpha, tt, load, pc.steady);

  sim::linear::Circuit c(1, w);
  const double l = load.l;
  c.add({scalar(0), Matrix::Zero(1, 3), {}, stopped()});  // off
  struct Device {
    double p, q, phase;
  };
  std::vector<Device> devices = {{1, 1, pc.alpha / 360}};
  if (pc.second == sim::SecondHalf::inverted) devices.push_back({-1, 1, pc.alpha / 360 + 0.5});
  if (pc.second == sim::SecondHalf::passed) devices.push_back({1, -1, pc.alpha / 360 + 0.5});
  for (const Device& d : devices) {
    Matrix b(1, 3);
    b << d.p * vm / l, 0, -load.e / l;
    c.add({scalar(-load.r / l), b, {row(d.q, 0, 0, 0)}});
  }
  sim::linear::Rules rules;
  rules.timed = [&](double t) {
    double tn = infinity;
    for (const Device& d : devices) tn = std::min(tn, next_of(t, d.phase, T));
    return tn;
  };
  rules.next = [&](int k, int g, double t, const Vector&) {
    if (g >= 0) return 0;  // the current died
    // A firing: the device whose instant it is turns on when nothing
    // conducts and its voltage is above E.
    for (std::size_t d = 0; d < devices.size(); ++d) {
      const double tf = next_of(t - T / 1e6, devices[d].phase, T);
      if (std::fabs(tf - t) > 1e-9 * T) continue;
      // The bridge's incoming pair takes the current over at once; the
      // regulator's waits (not met at these angles, past the load's angle).
      if (k != 0) return devices[k - 1].q == devices[d].q ? static_cast<int>(d) + 1 : k;
      const double forward = devices[d].q * (devices[d].p * vm * std::sin(w * t) - load.e);
      return forward > 0 ? static_cast<int>(d) + 1 : 0;
    }
    return k;
  };

  int mode = 0;
  Vector x = Vector::Zero(1);
  if (pc.steady) {
    const sim::linear::Periodic p = sim::linear::periodic(c, rules, 0, T, 0, x);
    ASSERT_TRUE(p.converged);
    mode = p.mode;
    x = p.x;
  }
  const auto pieces = sim::linear::trace(c, rules, 0, tt, mode, x);
  const std::size_t n = model.time->size();
  std::vector<double> current(n), voltage(n);
  std::vector<std::vector<Row>> outputs(2);
  outputs[0].push_back(row(1, 0, 0, 0));
  outputs[1].push_back(row(0, 0, 0, load.e));
  for (const Device& d : devices) {
    outputs[0].push_back(row(1, 0, 0, 0));
    outputs[1].push_back(row(0, d.p * vm, 0, 0));
  }
  sim::linear::sample(c, pieces, sim::phase_control_step, 0, n, outputs,
                      {current.data(), voltage.data()});
  EXPECT_LE(difference(*model.amplitude(4), current), 1e-12) << pc.name;
  EXPECT_LE(difference(*model.amplitude(3), voltage), 1e-12) << pc.name;
}

using sim::SecondHalf;
INSTANTIATE_TEST_SUITE_P(
    Models, ReproducesPhaseControl,
    ::testing::Values(PhaseCase{"HalfWaveFromRest", SecondHalf::blocked, 37, 10, 50, 20, false},
                      PhaseCase{"HalfWaveSteady", SecondHalf::blocked, 37, 10, 50, 20, true},
                      PhaseCase{"HalfWaveContinuous", SecondHalf::blocked, 37, 1, 500, 0, true},
                      PhaseCase{"BridgeFromRest", SecondHalf::inverted, 53, 10, 20, 50, false},
                      PhaseCase{"BridgeSteady", SecondHalf::inverted, 53, 10, 100, 50, true},
                      PhaseCase{"RegulatorFromRest", SecondHalf::passed, 71, 10, 20, 0, false},
                      PhaseCase{"RegulatorSteady", SecondHalf::passed, 71, 10, 20, 0, true}),
    [](const auto& param) { return std::string(param.param.name); });

// The chopper into R-L-E: on (L i' = V − R i − E), freewheeling (L i' =
// −R i − E, until i reaches 0) and idle (i = 0), its gate on for D T of
// each period.
struct ChopperCase {
  const char* name;
  double d, r, l_mh, e;
  bool steady;
};

class ReproducesChopper : public ::testing::TestWithParam<ChopperCase> {};

TEST_P(ReproducesChopper, ToRoundingOnItsGrid) {
  const ChopperCase& cc = GetParam();
  const double v = 230, f2 = 1000, T = 1 / f2, tt = 0.01;
  const sim::Load load{cc.r, cc.l_mh / 1000, cc.e};
  const sim::Waveforms model = sim::chopper_load(v, f2, cc.d, tt, load, cc.steady);
  const double l = load.l;
  sim::linear::Circuit c(1, 0);
  Matrix on(1, 3), off(1, 3);
  on << 0, 0, (v - load.e) / l;
  off << 0, 0, -load.e / l;
  const int conducting = c.add({scalar(-load.r / l), on, {}});
  const int freewheeling = c.add({scalar(-load.r / l), off, {row(1, 0, 0, 0)}});
  const int idle = c.add({scalar(0), Matrix::Zero(1, 3), {}, stopped()});
  sim::linear::Rules rules;
  rules.timed = [&](double t) { return std::min(next_of(t, 0, T), next_of(t, cc.d, T)); };
  rules.next = [&](int k, int g, double t, const Vector& z) {
    if (g >= 0) return idle;
    const double phase = t / T - std::floor(t / T + 1e-9);
    if (std::fabs(phase) < 1e-9 || std::fabs(phase - 1) < 1e-9) return conducting;
    (void)k;
    return z(0) > 0 ? freewheeling : idle;
  };
  int mode = conducting;
  Vector x = Vector::Zero(1);
  if (cc.steady) {
    const sim::linear::Periodic p = sim::linear::periodic(c, rules, 0, T, conducting, x);
    ASSERT_TRUE(p.converged);
    mode = p.mode;
    x = p.x;
  }
  const auto pieces = sim::linear::trace(c, rules, 0, tt, mode, x);
  const std::size_t n = model.time->size();
  std::vector<double> current(n), voltage(n);
  const std::vector<std::vector<Row>> outputs = {
      {row(1, 0, 0, 0), row(1, 0, 0, 0), row(1, 0, 0, 0)},
      {row(0, 0, 0, v), row(0, 0, 0, 0), row(0, 0, 0, load.e)}};
  sim::linear::sample(c, pieces, sim::dc_chopper_step, 0, n, outputs,
                      {current.data(), voltage.data()});
  EXPECT_LE(difference(*model.amplitude(5), current), 1e-12) << cc.name;
  EXPECT_LE(difference(*model.amplitude(4), voltage), 1e-12) << cc.name;
}

INSTANTIATE_TEST_SUITE_P(
    Models, ReproducesChopper,
    ::testing::Values(ChopperCase{"ContinuousFromRest", 0.3137, 5, 2, 20, false},
                      ChopperCase{"ContinuousSteady", 0.3137, 5, 2, 20, true},
                      ChopperCase{"DiscontinuousSteady", 0.3137, 5, 0.2, 100, true}),
    [](const auto& param) { return std::string(param.param.name); });

}  // namespace

namespace {

// A series L-C driven at its own resonance, where A has no inverse that a
// particular solution could be found with: from rest the current grows as
// i = V t sin(ωt) / (2L).
TEST(SwitchedLinear, ResonantSourceIsExact) {
  const double l = 0.01, cap = 1e-3, v = 100, w = 1 / std::sqrt(l * cap);
  sim::linear::Circuit c(2, w);
  Matrix a(2, 2), b(2, 3);
  a << 0, -1 / l, 1 / cap, 0;  // L i' = V sin ωt − v_C, C v_C' = i
  b << v / l, 0, 0, 0, 0, 0;
  c.add({a, b, {}});
  const sim::linear::Rules rules{[](int k, int, double, const Vector&) { return k; },
                                 [](double) { return infinity; }};
  const double h = 1e-5, tt = 0.5;
  const auto n = static_cast<std::size_t>(tt / h);
  const auto pieces = sim::linear::trace(c, rules, 0, tt, 0, Vector::Zero(2));
  std::vector<double> current(n);
  Row i = Row::Zero(5);
  i(0) = 1;
  sim::linear::sample(c, pieces, h, 0, n, {{i}}, {current.data()});
  double most = 0;
  for (std::size_t k = 0; k < n; ++k) {
    const double t = static_cast<double>(k) * h;
    most = std::max(most, std::fabs(current[k] - v * t * std::sin(w * t) / (2 * l)));
  }
  EXPECT_LE(most, 1e-12 * v * tt / (2 * l));
}

}  // namespace

namespace {

// A capacitor decaying through R, and a mode that joins it to a 1 V source
// (its entry sets v = 1): entered at the start the capacitor takes it (the
// caller's states), entered later at a gate edge while v is not 1 it is
// refused, and entered where v is 1 it is not.
TEST(SwitchedLinear, RefusesToJoinACapacitorToAnotherVoltage) {
  sim::linear::Circuit c(1, 0);
  c.add({Matrix::Constant(1, 1, -1.0), Matrix::Zero(1, 3), {}});
  Matrix joined = Matrix::Identity(4, 4);
  joined.row(0) << 0, 0, 0, 1;
  c.add({Matrix::Zero(1, 1), Matrix::Zero(1, 3), {}, joined});
  auto at = [](double edge) {
    return sim::linear::Rules{[](int, int, double, const Vector&) { return 1; },
                              [edge](double t) { return t < edge ? edge : infinity; }};
  };
  EXPECT_NO_THROW(sim::linear::trace(c, at(0), 0, 1, 0, Vector::Constant(1, 0)));
  EXPECT_THROW(sim::linear::trace(c, at(0.5), 0, 1, 0, Vector::Constant(1, 3)), base::Failure);
  // From v = e^{0.5} at t = 0 it has decayed to 1, to rounding, at t = 0.5.
  EXPECT_NO_THROW(sim::linear::trace(c, at(0.5), 0, 1, 0, Vector::Constant(1, std::exp(0.5))));
}

}  // namespace
