/*
 * Turns recorded marks into chapters with ends, and samples into milliseconds.
 */
#include "output/chaptermarks.h"

std::vector<chapter_mark> chapter_marks::list() const {
  std::vector<chapter_mark> out;
  for (const chapter_mark& m : marks_) {
    if (m.start == kNoSound) continue;
    if (!out.empty()) out.back().end = m.start;
    out.push_back(m);
  }
  if (out.empty()) return out;
  out.back().end = samples_;
  out.front().start = 0;
  return out;
}

// Adding half the rate rounds: 6 samples at 11025 Hz give (6000 + 5512) / 11025 = 1.
long long samples_to_ms(long long samples, int rate) { return (samples * 1000 + rate / 2) / rate; }
