// Chapter marks of a one-file book: where in its audio each chapter
// begins, and its title. The encoders count the samples they are given;
// a chapter's mark stands at its first sound (a word, or speech), where a
// listener expects it: silence before it (a pause command, the opening
// silence) stays with the chapter before, and a chapter with no sound at
// all gets no mark.
#ifndef DITSMITH_OUTPUT_CHAPTERMARKS_H_
#define DITSMITH_OUTPUT_CHAPTERMARKS_H_

#include <string>
#include <vector>

struct chapter_mark {
  long long start = 0;  // first sample of the chapter
  long long end = 0;    // first sample after it
  std::string title;
};

class chapter_marks {
 public:
  // The next chapter begins with its first sound from here on.
  void add(const std::string& title) { marks_.push_back({kNoSound, 0, title}); }

  // Names the chapter added last.
  void retitle(const std::string& title) {
    if (!marks_.empty()) marks_.back().title = title;
  }

  // Sound begins after the samples counted so far: the chapter added last
  // begins here unless it has sounded already.
  void sound() {
    if (!marks_.empty() && marks_.back().start == kNoSound) marks_.back().start = samples_;
  }

  // Counts count more samples of audio.
  void count(long long samples) { samples_ += samples; }

  long long samples() const { return samples_; }
  bool empty() const { return marks_.empty(); }

  // The chapters that sounded, in order, each ending where the next begins
  // and the last at the end of the audio; the first begins at the start.
  std::vector<chapter_mark> list() const;

 private:
  static constexpr long long kNoSound = -1;
  std::vector<chapter_mark> marks_;
  long long samples_ = 0;
};

// What a failed rewrite of a finished book's marks tells: the audio stays,
// the marks do not.
inline constexpr const char* kMarksLost = "the audio is whole, its chapter marks are lost";

// Samples as whole milliseconds at rate Hz, rounded to the nearest.
long long samples_to_ms(long long samples, int rate);

#endif
