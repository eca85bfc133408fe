#include "band/crashes.h"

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
  // Crashes that begin in this block, each at its sample.
  std::vector<std::pair<int, crash>>& born = c.born;
  born.clear();
  while (c.wait < count) {
    const double db = s.level_db - kCrashSpread * uniform(c.random);
    const double variance = tone_power * std::pow(10.0, db / 10.0) * to_white;
    // Uniform noise of amplitude a has variance a^2 / 3.
    const crash k{std::sqrt(3.0 * variance), 1.0, std::exp(-1000.0 / (s.decay_ms * s.samplerate)), 0};
    born.emplace_back(std::max(0, static_cast<int>(std::ceil(c.wait))), k);
    c.wait += exponential_wait(c.random, mean_wait);
  }
  c.wait -= count;
  for (const auto& b : born) c.active.push_back(b.second);
  std::size_t first_born = c.active.size() - born.size();
  // Each crash adds its noise from where it begins (the block's start for
  // the ones already sounding) until it ends or the block does.
  for (std::size_t j = 0; j < c.active.size(); j++) {
    crash& k = c.active[j];
    const int from = j >= first_born ? born[j - first_born].first : 0;
    for (int i = from; i < count && k.envelope >= kCrashEnd; i++) {
      double shape = k.envelope;
      if (k.age < rise) {
        const double x = std::sin(std::numbers::pi / 2.0 * k.age / rise);
        shape = x * x;
      } else {
        k.envelope *= k.decay;
      }
      k.age++;
      mix[i] += static_cast<float>(k.amplitude * shape * (2.0 * uniform(c.random) - 1.0));
    }
  }
  std::erase_if(c.active, [](const crash& k) { return k.envelope < kCrashEnd; });
}
