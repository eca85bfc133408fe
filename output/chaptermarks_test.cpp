#include "output/chaptermarks.h"

#include <gtest/gtest.h>

// Marks in the order they came, each chapter to the next one's start; a
// chapter without audio gives way to the next.
TEST(ChapterMarksTest, ChaptersFromMarks) {
  static const struct {
    const char* name;
    std::vector<std::pair<long long, const char*>> marks;  // samples counted before the mark, title
    long long total;
    std::vector<chapter_mark> want;
  } cases[] = {
      {"one chapter", {{0, "A"}}, 100, {{0, 100, "A"}}},
      {"three", {{0, "A"}, {40, "B"}, {90, "C"}}, 100, {{0, 40, "A"}, {40, 90, "B"}, {90, 100, "C"}}},
      {"a chapter without audio", {{0, "A"}, {40, "B"}, {40, "C"}}, 100, {{0, 40, "A"}, {40, 100, "C"}}},
      {"no audio after the last mark", {{0, "A"}, {100, "B"}}, 100, {{0, 100, "A"}}},
      {"the first without audio: the next covers the start", {{0, "A"}, {0, "B"}}, 100, {{0, 100, "B"}}},
      {"no audio at all", {{0, "A"}}, 0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    chapter_marks marks;
    long long counted = 0;
    for (const auto& [at, title] : c.marks) {
      marks.count(at - counted);
      counted = at;
      marks.add(title);
    }
    marks.count(c.total - counted);
    const std::vector<chapter_mark> got = marks.list();
    ASSERT_EQ(got.size(), c.want.size());
    for (std::size_t i = 0; i < got.size(); i++) {
      EXPECT_EQ(got[i].start, c.want[i].start) << i;
      EXPECT_EQ(got[i].end, c.want[i].end) << i;
      EXPECT_EQ(got[i].title, c.want[i].title) << i;
    }
  }
}

TEST(ChapterMarksTest, MillisecondsRoundToTheNearest) {
  EXPECT_EQ(samples_to_ms(0, 11025), 0);
  EXPECT_EQ(samples_to_ms(11025, 11025), 1000);
  EXPECT_EQ(samples_to_ms(5, 11025), 0);   // 0.45 ms
  EXPECT_EQ(samples_to_ms(6, 11025), 1);   // 0.54 ms
  EXPECT_EQ(samples_to_ms(11025LL * 3600 * 30, 11025), 3600LL * 30 * 1000) << "a 30-hour book";
}
