/*
 * Varies a nominal length by a random spread, redrawn until within three deviations, and an
 * optional slow drift, both kept in fist_state between calls.
 */
#include "morse/fist.h"

#include <algorithm>
#include <cmath>
#include <numbers>

int fist_length(fist_state& f, const cw_param& cwp, double nominal, std::uint64_t seed) {
  if (nominal <= 0.0) return 0;
  if (!f.made) {
    f.made = true;
    f.random = make_rng(seed, kFistStream);
  }
  double z = gaussian(f.random);
  while (std::abs(z) > 3.0) z = gaussian(f.random);
  double speed = 1.0;
  if (cwp.fist_drift > 0.0) {
    fading_set(f.drift, kDriftRate, 0.0, cwp.samplerate, make_rng(seed, kDriftStream));
    // The real part of a unit-power complex process has variance 1/2.
    const double wander = fading_advance(f.drift, 0).real() * std::numbers::sqrt2;
    speed = std::clamp(1.0 + cwp.fist_drift / 100.0 * wander, 0.5, 1.5);
  }
  // With nominal 1000, spread 10, z 2 and speed 0.8, this gives 960.
  const double length = nominal * (1.0 + cwp.fist_spread / 100.0 * z) * speed;
  // The cap keeps the value within int; a large spread can make length negative, which becomes 1.
  const int samples = std::max(1, static_cast<int>(std::lround(std::min(length, 1e9))));
  if (cwp.fist_drift > 0.0) fading_advance(f.drift, samples);
  return samples;
}
