#pragma once

// The phase-controlled converters' load current as a trace of closed-form
// stretches, and their periodic steady state: the single-phase rectifiers
// and regulator, and the three-phase bridge.

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "base/parallel.h"
#include "sim/load.h"
#include "sim/period_sums.h"
#include "sim/waveforms.h"

namespace sim::detail {

// A stretch of time in which one closed form holds: from t0 until the next
// stretch's t0. dev < 0: no current flows. Otherwise device dev conducts and
// the current is forced(dev, t) + a exp(-(t - t0) / τ).
struct Stretch {
  double t0;
  int dev;
  double a;
};

struct Trace {
  std::vector<Stretch> stretches;
  std::vector<double> extinctions;
};

// Where a trace starts: the device conducting (-1: none) and its current.
struct Start {
  int dev = -1;
  double i = 0;
};

class Phase {
  // The circuit, as the converter's description gives it (its second half
  // or the six-pulse bridge): the steady state's shortcuts depend on it.
  enum class Topology { half_wave, bridge, regulator, six_pulse };

 public:
  // `control` stops every search below; it must outlive the Phase.
  Phase(SecondHalf second, double v, double f1, double a_deg, const Load& load,
        const base::Control& control = {})
      : Phase(second == SecondHalf::inverted ? Topology::bridge
              : second == SecondHalf::passed ? Topology::regulator
                                             : Topology::half_wave,
              v, f1, a_deg, load, control) {
    // A negative frequency runs the supply angle outside every firing window,
    // and a firing angle past 180° is outside its half-period.
    if (f1 <= 0 || !(a_deg <= 180)) return;
    const double window = pi - m_alpha;
    m_dev.push_back({m_alpha, window, 1, 1});
    if (second == SecondHalf::inverted) m_dev.push_back({pi + m_alpha, window, -1, 1});
    if (second == SecondHalf::passed) m_dev.push_back({pi + m_alpha, window, 1, -1});
    for (Device& d : m_dev) d.ia = d.p;
  }

  struct SixPulse {};
  // The three-phase fully controlled bridge: v is the line-to-neutral RMS
  // voltage. Six thyristor pairs (a+b-, a+c-, b+c-, b+a-, c+a-, c+b-), each
  // seeing its line voltage √3 Vm sin(ωt + 30° − 60° k), fired 60° apart,
  // the first α after 30°: the natural commutation of phase a's upper
  // thyristor. The supply current of phase a is +i while its upper thyristor
  // conducts and −i while its lower one does.
  Phase(SixPulse, double v, double f1, double a_deg, const Load& load,
        const base::Control& control = {})
      : Phase(Topology::six_pulse, v, f1, a_deg, load, control) {
    if (f1 <= 0 || !(a_deg <= 180)) return;
    const double sixth = pi / 3;
    const double ia[6] = {1, 1, 0, -1, -1, 0};
    for (int k = 0; k < 6; ++k) {
      m_dev.push_back(
          {pi / 6 + m_alpha + k * sixth, sixth, 1, 1, std::sqrt(3.0), pi / 6 - k * sixth, ia[k]});
    }
  }

  double period() const { return m_period; }
  double tolerance() const { return 1e-9 * m_period; }
  bool fires_ever() const { return !m_dev.empty(); }

  double supply(double t) const { return m_vm * std::sin(m_w * t); }

  // The voltage device d puts across the load while it conducts.
  double voltage(int d, double t) const {
    const Device& dv = m_dev[d];
    return dv.p * (dv.g * (m_vm * std::sin(m_w * t + dv.shift)));
  }

  // The steady part of the current while device d conducts.
  double forced(int d, double t) const {
    const Device& dv = m_dev[d];
    return dv.p * (dv.g * m_kf) * std::sin(m_w * t + dv.shift - m_theta) - m_load.e / m_load.r;
  }

  double current(const Stretch& s, double t) const {
    if (s.dev < 0) return 0;
    double i = forced(s.dev, t);
    if (const double e = decay(s, t); e > 0) i += s.a * e;
    return i;
  }

  // The current as it flows: never against its device.
  double flowing(const Stretch& s, double t) const {
    if (s.dev < 0) return 0;
    const double q = m_dev[s.dev].q;
    return q * std::max(0.0, q * current(s, t));
  }

  double output(const Stretch& s, double v) const {
    return s.dev < 0 ? m_load.e : m_dev[s.dev].p * v;
  }

  // The stretches from t0 until t1, from `start`; firings at t0 count,
  // firings at t1 do not.
  Trace trace(double t0, double t1, Start start) const;

  struct Steady {
    Start start;  // the state at t = 0 (and at every multiple of the period)
    bool conducts = false, continuous = false;
    double extinction = std::numeric_limits<double>::quiet_NaN();  // s, in the first period
  };
  Steady steady() const;

  SteadyState report(const Steady& steady) const;

  double w() const { return m_w; }
  double vm() const { return m_vm; }
  double kf() const { return m_kf; }
  double theta() const { return m_theta; }
  double tau() const { return m_tau; }
  double alpha() const { return m_alpha; }
  const Load& load() const { return m_load; }
  double p(int d) const { return m_dev[d].p; }
  double q(int d) const { return m_dev[d].q; }
  double gain(int d) const { return m_dev[d].g; }
  double shift(int d) const { return m_dev[d].shift; }
  double ia(int d) const { return m_dev[d].ia; }
  // The peak of the voltage a device puts across the load.
  double peak() const { return m_dev.empty() ? m_vm : m_dev[0].g * m_vm; }

 private:
  struct Device {
    double phase;      // supply angle of its firing, radians
    double window;     // how long after its firing it may still be turned on, radians
    double p;          // the load sees p v while it conducts
    double q;          // the sign of the current it carries
    double g = 1;      // its voltage is p g Vm sin(ωt + shift)
    double shift = 0;  // radians
    double ia = 0;     // the supply current of phase a is ia times the load's
  };

  double firing(int d, double k) const { return (m_dev[d].phase / (2 * pi) + k) * m_period; }

  // Whether device d, fired at t with no current flowing, turns on: its
  // voltage is above E, or on E and rising past it.
  bool fires(int d, double t) const {
    const Device& dv = m_dev[d];
    const double forward = dv.q * (voltage(d, t) - m_load.e);
    const double tie = 1e-9 * (std::fabs(dv.g * m_vm) + m_load.e);
    if (forward > tie) return true;
    if (forward < -tie) return false;
    return dv.q * dv.p * (dv.g * m_vm) * std::cos(m_w * t + dv.shift) > 0;
  }

  // The exponential's factor at t; 0 once it has died out (so that a τ
  // whose square underflows gives no 0 × ∞ below).
  double decay(const Stretch& s, double t) const {
    return m_tau > 0 ? std::exp(-(t - s.t0) / m_tau) : 0;
  }

  double slope(const Stretch& s, double t) const {
    const Device& dv = m_dev[s.dev];
    double d = dv.p * (dv.g * m_kf) * m_w * std::cos(m_w * t + dv.shift - m_theta);
    if (const double e = decay(s, t); e > 0) d -= s.a * e / m_tau;
    return d;
  }

  // A bound on |d²i/dt²| from t on: the exponential only decays.
  double curvature(const Stretch& s, double t) const {
    double m = std::fabs(m_dev[s.dev].g * m_kf) * m_w * m_w;
    if (const double e = decay(s, t); e > 0) m += std::fabs(s.a) * e / m_tau / m_tau;
    return m;
  }

  bool first_zero(const Stretch& s, double a, double b, double* root) const;

  // The largest magnitude of stretch s's current over [a, b].
  double largest(const Stretch& s, double a, double b) const;

  base::Control m_control;
  Load m_load;
  double m_vm, m_w, m_period, m_tau, m_theta = 0, m_kf = 0, m_alpha = 0;
  // What both circuits share: the supply, the load's forced response and
  // the firing angle; no devices yet.
  Phase(Topology topology, double v, double f1, double a_deg, const Load& load,
        const base::Control& control)
      : m_control(control),
        m_load(load),
        m_vm(v * std::numbers::sqrt2),
        m_w(2 * pi * f1),
        m_period(1 / std::fabs(f1)),
        m_tau(load.l / load.r),
        m_topology(topology) {
    const double x = std::fabs(m_w) * load.l;
    m_theta = std::atan2(x, load.r);
    m_kf = m_vm / std::hypot(load.r, x);
    m_alpha = std::max(0.0, a_deg) * pi / 180;
  }

  Topology m_topology;
  std::vector<Device> m_dev;
};

// The state of a trace at time t.
Start state_at(const Phase& ph, const Trace& tr, double t);

// Stretch records per period at most: a firing, an extinction and a held
// firing for each of two devices, and a spare.
constexpr double stretches_per_period = 7;

}  // namespace sim::detail
