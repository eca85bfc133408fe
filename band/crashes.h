// Static crashes (QRN): bursts of wide-band noise, as from distant
// lightning, with a sharp rise (1 ms) and an exponential decay, at random
// times (a Poisson process of a given rate) and of random strength. A
// crash's strength is the power it brings into the receiver's band at its
// peak, against the power of the tone: uniform in decibels from the given
// level down to 12 dB below it. The noise is white (uniform samples) at
// the strength the band filter that follows turns into that band power.
#ifndef DITSMITH_BAND_CRASHES_H_
#define DITSMITH_BAND_CRASHES_H_

#include <utility>
#include <vector>

#include "synth/random.h"

// Span of the crashes' strengths below the level, dB.
inline constexpr double kCrashSpread = 12.0;
// Rise time of a crash, seconds.
inline constexpr double kCrashRise = 0.001;

struct crash_settings {
  double per_minute;      // mean crashes per minute, > 0
  double level_db;        // the strongest crash's band power against the tone's
  double decay_ms;        // time constant of the decay, > 0
  int samplerate;         // Hz, > 0
  double band_hz;         // width of the receiver's band (its -3 dB edges)
  double tone_amplitude;  // peak of the tone in the mix the crashes join
};

struct crash {
  double amplitude;  // of the uniform noise at the envelope's peak
  double envelope;   // current envelope, 1 at the peak
  double decay;      // envelope factor per sample
  long long age;     // samples since the crash began
};

struct crashes {
  bool made = false;
  double wait = 0.0;  // samples from the block's start to the next crash
  std::vector<crash> active;
  std::vector<std::pair<int, crash>> born;  // crashes of the block, with the sample they begin at
  rng random;
};

// Adds count samples of crashes to mix, continuing c's crashes and drawing
// from random the first time.
void add_crashes(crashes& c, const crash_settings& s, const rng& random, float* mix, int count);

#endif
