#include "output/tags.h"

#include <gtest/gtest.h>

TEST(TagsTest, ShortTitleKeepsTheChapterNumber) {
  static const struct {
    const char* book;
    int chapter;
    std::size_t max;
    const char* title;
  } cases[] = {
      {"", 0, 30, " - 0"},
      {"Morse", 12, 30, "Morse - 12"},
      // 40 characters: the number stays, the book title gives way.
      {"The Lighthouse Keeper and the Sea (1923)", 12, 30, "The Lighthouse Keeper and - 12"},
      // The cut ends on a blank, which does not stay before the number.
      {"The Lighthouse Keeper and the Sea (1923)", 0, 30, "The Lighthouse Keeper and - 0"},
      {"The Lighthouse Keeper and the Sea (1923)", 2147483647, 30, "The Lighthouse Ke - 2147483647"},
      // Exactly the room there is: nothing is cut.
      {"abcdefghijklmnopqrstuvwxyz", 0, 30, "abcdefghijklmnopqrstuvwxyz - 0"},
      {"abcdefghijklmnopqrstuvwxyz0", 0, 30, "abcdefghijklmnopqrstuvwxyz - 0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.book << " / " << c.chapter);
    chapter_tags t;
    t.book = c.book;
    t.chapter = c.chapter;
    EXPECT_EQ(chapter_title(t, c.max), c.title);
    EXPECT_EQ(chapter_title(t), std::string(c.book) + " - " + std::to_string(c.chapter)) << "the whole title";
  }
}

TEST(TagsTest, TrackNumberCountsFromOne) {
  static const struct {
    int chapter;
    const char* track;
  } cases[] = {{0, "1"}, {254, "255"}, {255, "256"}, {2147483647, "2147483648"}};
  for (const auto& c : cases) {
    chapter_tags t;
    t.chapter = c.chapter;
    EXPECT_EQ(track_number(t), c.track) << c.chapter;
  }
}
