// Random numbers for the on-the-air conditions. Each condition draws from a
// generator of its own, made from the run's seed and the condition's stream
// number, so a condition repeats exactly with the same seed whichever other
// conditions run beside it. The sequences are this file's own (xoshiro256**
// seeded through splitmix64, Box-Muller normals), the same on every
// platform and library.
#ifndef DITSMITH_SYNTH_RANDOM_H_
#define DITSMITH_SYNTH_RANDOM_H_

#include <cstdint>

// Stream numbers of the conditions' generators under the run's seed (and
// of the drills' text, text/drill.h).
enum : std::uint64_t {
  kQsbStream = 1,
  kFlutterStream = 2,
  kQrnStream = 3,
  kQrmStream = 4,
  kFistStream = 5,
  kDriftStream = 6,
  kDrillStream = 7,
};

struct rng {
  std::uint64_t s[4];
  double spare;     // the second normal of the last Box-Muller pair
  bool has_spare;
};

// The generator of stream number stream under seed. Cannot fail.
rng make_rng(std::uint64_t seed, std::uint64_t stream);

// Next 64 random bits.
std::uint64_t next_bits(rng& r);

// Uniform on [0, 1), 53 bits.
double uniform(rng& r);

// Standard normal: mean 0, variance 1.
double gaussian(rng& r);

#endif
