#include "synth/crashes.h"

#include <cmath>
#include <numbers>

namespace {

// A crash ends when its envelope falls below this (-60 dB).
constexpr double kCrashEnd = 1e-3;

// Equivalent noise bandwidth of a third-order Butterworth band against its
// -3 dB width: (pi / 6) / sin(pi / 6).
constexpr double kNoiseBandwidth = std::numbers::pi / 3.0;

double exponential_wait(rng& r, double mean) { return -mean * std::log(1.0 - uniform(r)); }

}  // namespace

void add_crashes(crashes& c, const crash_settings& s, const rng& random, float* mix, int count) {
  const double mean_wait = 60.0 * s.samplerate / s.per_minute;
  if (!c.made) {
    c.made = true;
    c.random = random;
    c.wait = exponential_wait(c.random, mean_wait);
  }
  const double rise = kCrashRise * s.samplerate;
  const double tone_power = s.tone_amplitude * s.tone_amplitude / 2.0;
  // White noise of variance v has v * 2 B / rate of its power in a band of B.
  const double to_white = s.samplerate / (2.0 * s.band_hz * kNoiseBandwidth);
  for (int i = 0; i < count; i++) {
    c.wait -= 1.0;
    while (c.wait < 0.0) {
      const double db = s.level_db - kCrashSpread * uniform(c.random);
      const double variance = tone_power * std::pow(10.0, db / 10.0) * to_white;
      // Uniform noise of amplitude a has variance a^2 / 3.
      c.active.push_back({std::sqrt(3.0 * variance), 1.0, std::exp(-1000.0 / (s.decay_ms * s.samplerate)), 0});
      c.wait += exponential_wait(c.random, mean_wait);
    }
    if (c.active.empty()) continue;
    double sum = 0.0;
    for (crash& k : c.active) {
      double shape = k.envelope;
      if (k.age < rise) {
        const double x = std::sin(std::numbers::pi / 2.0 * k.age / rise);
        shape = x * x;
      } else {
        k.envelope *= k.decay;
      }
      k.age++;
      sum += k.amplitude * shape * (2.0 * uniform(c.random) - 1.0);
    }
    mix[i] += static_cast<float>(sum);
    std::erase_if(c.active, [](const crash& k) { return k.envelope < kCrashEnd; });
  }
}
