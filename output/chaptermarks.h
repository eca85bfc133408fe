// Chapter marks of a one-file book: where in its audio each chapter
// begins, and its title. The encoders count the samples they are given;
// a chapter begins at the count reached when it is marked, so its mark
// stands where its first word's audio starts.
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
  // The next chapter begins after the samples counted so far.
  void add(const std::string& title) { marks_.push_back({samples_, 0, title}); }

  // Counts count more samples of audio.
  void count(long long samples) { samples_ += samples; }

  long long samples() const { return samples_; }
  bool empty() const { return marks_.empty(); }

  // The chapters in order, each ending where the next begins and the last
  // at the end of the audio. A chapter that holds no audio at all gives way
  // to the one after it (players cannot show a chapter of no length); the
  // first always begins at the start.
  std::vector<chapter_mark> list() const;

 private:
  std::vector<chapter_mark> marks_;
  long long samples_ = 0;
};

// What a failed rewrite of a finished book's marks tells: the audio stays,
// the marks do not.
inline constexpr const char* kMarksLost = "the audio is whole, its chapter marks are lost";

// Samples as whole milliseconds at rate Hz, rounded to the nearest.
long long samples_to_ms(long long samples, int rate);

#endif
