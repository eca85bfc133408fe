/*
 * Checks the tag values against tables of expected texts. Except for the picture and record tests,
 * each case fills a fresh chapter_tags by hand or passes a bare text, calls the function under
 * test and compares the whole string, so the cases share no state. The picture test undoes the
 * base64 and compares the block piece by piece. The last test starts one step earlier, from a
 * cw_param, and follows its texts through tags_of.
 */
#include "output/tags.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

// The number's part is taken off max first, and the book gets what is left. With max 30, " - 12"
// takes 5 and leaves 25, exactly "The Lighthouse Keeper and"; " - 0" leaves 26, whose last
// character is the dropped blank; the ten-digit number leaves 17.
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
    // The last row is the largest 32-bit int, so adding 1 has to happen in a wider type.
    const char* track;
  } cases[] = {{0, "1"}, {254, "255"}, {255, "256"}, {2147483647, "2147483648"}};
  for (const auto& c : cases) {
    chapter_tags t;
    t.chapter = c.chapter;
    EXPECT_EQ(track_number(t), c.track) << c.chapter;
  }
}

// A chapter with a label of its own: titled by it, whole; where fields are
// short the number stays.
TEST(TagsTest, LabelTitlesTheChapter) {
  // In the last row " - 12" leaves 25 of the 30 characters, and the 25th is the blank after
  // "Which", hence 24 letters of label before the number.
  static const struct {
    const char* label;
    int chapter;
    const char* whole;
    const char* short_title;
  } cases[] = {
      {"", 3, "Book - 3", "Book - 3"},
      {"Arrival", 1, "Arrival", "Arrival - 1"},
      {"Chapter Twelve: In Which the Keeper Climbs", 12, "Chapter Twelve: In Which the Keeper Climbs",
       "Chapter Twelve: In Which - 12"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    chapter_tags t;
    t.book = "Book";
    t.label = c.label;
    t.chapter = c.chapter;
    EXPECT_EQ(chapter_title(t), c.whole);
    EXPECT_EQ(chapter_title(t, 30), c.short_title);
  }
}

TEST(TagsTest, TrackWithTheTotalWhenKnown) {
  static const struct {
    int chapter, total;
    // A total of 0 gives the bare number, not "1/0".
    const char* track;
  } cases[] = {{0, 0, "1"}, {0, 4, "1/4"}, {3, 4, "4/4"}, {299, 300, "300/300"}};
  for (const auto& c : cases) {
    chapter_tags t;
    t.chapter = c.chapter;
    t.total = c.total;
    EXPECT_EQ(track_of_total(t), c.track) << c.chapter << "/" << c.total;
  }
}

// The picture block, decoded again: front cover, the MIME type, no
// description, sizes unknown, then the bytes; every length of the last
// base64 group.
TEST(TagsTest, PictureBlockCarriesTheCover) {
  const auto decode = [](const std::string& b64) {
    static const std::string digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    unsigned v = 0;
    int bits = 0;
    for (char c : b64) {
      if (c == '=') break;
      // Old bits run off the top of v, which is harmless for an unsigned value: at most 12 are
      // pending, and the mask below picks out one byte.
      v = v << 6 | static_cast<unsigned>(digits.find(c));
      bits += 6;
      if (bits >= 8) {
        bits -= 8;
        out += static_cast<char>((v >> bits) & 0xFF);
      }
    }
    return out;
  };
  // The block is 41 bytes plus the picture, so sizes 1, 2 and 3 give 42, 43 and 44 bytes: no
  // padding, two "=" and one "=". Size 1000 needs a second length byte.
  for (std::size_t size : {1u, 2u, 3u, 1000u}) {
    SCOPED_TRACE(size);
    chapter_tags t;
    t.cover_mime = "image/png";
    for (std::size_t i = 0; i < size; i++) t.cover.push_back(static_cast<unsigned char>(i * 7));
    const std::string b64 = picture_block_base64(t);
    EXPECT_EQ(b64.size() % 4, 0u);
    const std::string block = decode(b64);
    // The explicit 17 keeps the zero bytes that would otherwise end the literal: type 3, the MIME
    // length 9 (octal 11) and its nine characters. The 20 zeros are five 32-bit fields:
    // description length, width, height, depth and colours.
    const std::string head = std::string("\0\0\0\3\0\0\0\11image/png", 17) + std::string(20, '\0');
    // Stops the test on a wrong size, since substr throws when its start lies past the end.
    ASSERT_EQ(block.size(), head.size() + 4 + size);
    EXPECT_EQ(block.substr(0, head.size()), head);
    const std::string length = block.substr(head.size(), 4);
    // The length is big-endian, 1000 being 3 * 256 + 232; without the casts a signed char would
    // turn 232 negative.
    EXPECT_EQ((static_cast<unsigned char>(length[2]) << 8) | static_cast<unsigned char>(length[3]), static_cast<int>(size));
    const std::string image = block.substr(head.size() + 4);
    EXPECT_TRUE(std::vector<unsigned char>(image.begin(), image.end()) == t.cover);
  }
  EXPECT_EQ(picture_block_base64(chapter_tags{}), "");
}

TEST(TagsTest, Latin1ForShortFields) {
  static const struct {
    const char* text;
    const char* latin1;
  } cases[] = {
      {"plain", "plain"},
      {"M\xC3\xBCller", "M\xFCller"},
      {"Keeper\xE2\x80\x99s \xE2\x80\x9CTale\xE2\x80\x9D \xE2\x80\x94 End\xE2\x80\xA6", "Keeper's \"Tale\" - End..."},
      {"\xCE\xA9 \xF0\x9F\x99\x82", "? ?"},
      {"Latin-1 \xFC as given", "Latin-1 \xFC as given"},
  };
  // Each character beyond the set gives one "?", whether it took two bytes or four, while an
  // ellipsis grows to three dots.
  for (const auto& c : cases) EXPECT_EQ(latin1_of(c.text), c.latin1) << c.text;
}

// Short fields are cut by characters: a Cyrillic or CJK title keeps whole
// letters and its number; ISO 8859-1 holds what it can.
TEST(TagsTest, ShortTitlesCutByCharacters) {
  static const struct {
    const char* book;
    std::size_t max;
    const char* title;   // chapter_title, UTF-8
    // Literals are split after some hex escapes because a following letter such as "a" or "d"
    // would be read as another hex digit.
    const char* latin1;  // latin1_title
  } cases[] = {
      {"Повесть о морской азбуке и маяке на севере", 30, "Повесть о морской азбуке и - 3",
       "??????? ? ??????? ?????? ? - 3"},
      {"灯塔灯塔灯塔灯塔灯塔灯塔灯塔灯塔灯塔灯塔灯塔灯塔", 10, "灯塔灯塔灯塔 - 3", "?????? - 3"},
      {"Mañana Česká kniha a dlouhý název", 20, "Mañana Česká kni - 3", "Ma\xF1" "ana Cesk\xE1 kni - 3"},
      {"“Œuvres” — Łódź…", 30, "“Œuvres” — Łódź… - 3", "\"Ouvres\" - L\xF3" "dz... - 3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.book);
    chapter_tags t;
    t.book = c.book;
    t.chapter = 3;
    EXPECT_EQ(chapter_title(t, c.max), c.title);
    EXPECT_EQ(latin1_title(t, c.max), c.latin1);
  }
}

// The record's texts reach the tags as UTF-8 whatever the input's encoding.
TEST(TagsTest, RecordTextsBecomeUtf8) {
  cw_param cwp{};
  cwp.id3_title = "Caf\xE9";                      // ISO 8859-1
  cwp.id3_author = "\xD0\x90\xD0\xB2\xD1\x82";    // UTF-8
  cwp.id3_comment = "\xA9 2026";
  cwp.chapter_label = "CHAPTER \xC6gir";
  // Each text is judged by itself: the title's final E9 lacks its continuation bytes and is
  // converted, while the author is already valid and must not be encoded twice.
  const chapter_tags t = tags_of(2, cwp);
  EXPECT_EQ(t.book, "Caf\xC3\xA9");
  EXPECT_EQ(t.author, cwp.id3_author);
  EXPECT_EQ(t.comment, "\xC2\xA9 2026");
  EXPECT_EQ(t.label, "CHAPTER \xC3\x86gir");
}
