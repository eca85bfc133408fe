#include "output/chaptermarks.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

// Marks in the order they came, each standing at its chapter's first sound
// and running to the next one's; silence before a chapter's first sound
// (the opening silence, a pause that opens it) stays with the chapter
// before, and a chapter without sound gets no mark. Events: "M:t" marks a
// chapter titled t, "R:t" retitles the last, "w<n>" encodes n samples of
// sound (a word), "s<n>" n of silence.
TEST(ChapterMarksTest, ChaptersFromMarks) {
  static const struct {
    const char* name;
    std::vector<std::string> events;
    std::vector<chapter_mark> want;
  } cases[] = {
      {"one chapter", {"M:A", "w100"}, {{0, 100, "A"}}},
      {"three", {"M:A", "w40", "M:B", "w50", "M:C", "w10"}, {{0, 40, "A"}, {40, 90, "B"}, {90, 100, "C"}}},
      {"a chapter without sound", {"M:A", "w40", "M:B", "M:C", "w60"}, {{0, 40, "A"}, {40, 100, "C"}}},
      {"silence only after the last mark", {"M:A", "w100", "M:B", "s20"}, {{0, 120, "A"}}},
      {"a text that begins with its separator: the opening silence is no chapter",
       {"M:A", "s1102", "M:B", "w500"},
       {{0, 1602, "B"}}},
      {"a chapter opened by a pause: its mark at its first sound",
       {"M:A", "w100", "M:B", "s1500", "w50"},
       {{0, 1600, "A"}, {1600, 1650, "B"}}},
      {"sound again later: the first counts", {"M:A", "w10", "M:B", "w10", "s5", "w10"}, {{0, 10, "A"}, {10, 35, "B"}}},
      {"retitled", {"M:A", "w10", "M:B", "R:Bee", "w5"}, {{0, 10, "A"}, {10, 15, "Bee"}}},
      {"no sound at all", {"M:A", "s100"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    chapter_marks marks;
    for (const std::string& e : c.events) {
      if (e[0] == 'M') marks.add(e.substr(2));
      if (e[0] == 'R') marks.retitle(e.substr(2));
      if (e[0] == 'w') marks.sound();
      if (e[0] == 'w' || e[0] == 's') marks.count(std::stoll(e.substr(1)));
    }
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
