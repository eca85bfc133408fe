#include "output/chaptermarks.h"

std::vector<chapter_mark> chapter_marks::list() const {
  std::vector<chapter_mark> out;
  for (std::size_t i = 0; i < marks_.size(); i++) {
    chapter_mark m = marks_[i];
    m.end = i + 1 < marks_.size() ? marks_[i + 1].start : samples_;
    if (m.end > m.start) out.push_back(m);
  }
  if (!out.empty()) out.front().start = 0;
  return out;
}

long long samples_to_ms(long long samples, int rate) { return (samples * 1000 + rate / 2) / rate; }
