// The work budget of the fuzz targets that convert. A few KiB of input can
// ask for hours of audio (|w2 |W40 and a long word), so a run counts what
// the library's heavy calls cost, in units of one rendered sample (a copy)
// weighted by rough measured costs, and ends where it would go past its
// budget or grow the buffers past the program's own starting size: it
// throws budget_spent, which the target takes as an end of the run.
#ifndef DITSMITH_FUZZ_BUDGET_H_
#define DITSMITH_FUZZ_BUDGET_H_

#include <algorithm>

#include "base/cwparam.h"

inline constexpr long long kBudget = 30'000'000;   // about two milliseconds of work
inline constexpr long long kMaxSamples = 1'048'576;  // the program's starting size of the buffers
inline constexpr long long kNoiseWeight = 300;     // scale, add and filter one sample
inline constexpr long long kToneWeight = 400;      // two sines per tone sample
inline constexpr long long kFillWeight = 250;      // one rand() per noise sample

struct budget_spent {};

// Spent in the run so far; each run starts it at 0.
inline long long work = 0;

inline void spend(long long units) {
  work += units;
  if (work > kBudget) throw budget_spent{};
}

// What buf_check at pos costs: it makes room for at least a symbol and
// doubles the buffers until that fits, refilling the noise each time.
inline void spend_on_buf_check(int pos, const cw_param& cwp) {
  const long long symbol = std::max({static_cast<long long>(cwp.headroom_len), 3LL * cwp.dit_len,
                                     static_cast<long long>(cwp.space_len)});
  const long long end = pos + symbol + cwp.dit_len + std::max(cwp.charspace_len, 0);
  if (end > kMaxSamples) throw budget_spent{};
  long long filled = 0;
  for (long long size = cwp.inpcm_size; size < end; size *= 2) filled += 2 * size;
  spend(kFillWeight * filled);
}

#endif
