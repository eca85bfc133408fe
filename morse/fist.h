// A hand-sent fist: every element and gap of the main signal (each gap as a
// whole: inside a letter, between letters, between words) is as long as
// exact timing makes it, times (1 + spread z), z standard normal (cut at
// three standard deviations, so a length never falls below a tenth at the
// largest spread of 30 %), times the operator's slow drift; a dah is
// weight dits long before that. The drift is a slow Gaussian wander of the
// speed (spread 0.05 Hz, as the fading processes have it, so it changes
// over ten seconds and more) of the given standard deviation, held within
// half and one and a half times the set speed.
#ifndef DITSMITH_MORSE_FIST_H_
#define DITSMITH_MORSE_FIST_H_

#include <cstdint>

#include "band/fading.h"
#include "base/cwparam.h"
#include "synth/random.h"

inline constexpr double kDriftRate = 0.05;  // Hz, spread of the drift's wander

struct fist_state {
  bool made = false;
  rng random;
  fading drift;
};

// The length in samples of a piece that exact timing makes nominal samples
// long, as the fist sends it (at least 1 for a positive nominal length, 0
// otherwise). The drift moves on by the length returned; seed makes the
// state's generators the first time.
int fist_length(fist_state& f, const cw_param& cwp, double nominal, std::uint64_t seed);

#endif
