/*
 * Checks the frame lengths computed from single headers, then the walk that steps by those lengths
 * through a stream built in memory.
 */
#include "output/frames.h"

#include <gtest/gtest.h>

TEST(FrameLengthTest, KnownHeaders) {
  // The division truncates before padding is added: 72 * 16000 / 11025 = 104.49 gives 104, and the
  // padding bit (0x02 of the third byte) makes it 105.
  static const struct {
    const char* name;
    unsigned char header[4];
    std::size_t length;
  } cases[] = {
      {"MPEG-2.5, 11025 Hz, 16 kbit/s", {0xFF, 0xE3, 0x20, 0x00}, 104},
      {"the same, padded", {0xFF, 0xE3, 0x22, 0x00}, 105},
      {"MPEG-2.5, 8000 Hz, 8 kbit/s", {0xFF, 0xE3, 0x18, 0x00}, 72},
      {"MPEG-2, 22050 Hz, 32 kbit/s", {0xFF, 0xF3, 0x40, 0x00}, 104},
      {"MPEG-1, 48000 Hz, 64 kbit/s", {0xFF, 0xFB, 0x54, 0x00}, 192},
      {"MPEG-1, 44100 Hz, 128 kbit/s, padded", {0xFF, 0xFB, 0x92, 0x00}, 418},
      {"no sync", {0xFE, 0xFB, 0x54, 0x00}, 0},
      {"reserved version", {0xFF, 0xEB, 0x54, 0x00}, 0},
      {"layer II", {0xFF, 0xFD, 0x54, 0x00}, 0},
      {"free format", {0xFF, 0xFB, 0x04, 0x00}, 0},
      {"bad bit rate", {0xFF, 0xFB, 0xF4, 0x00}, 0},
      {"reserved rate", {0xFF, 0xFB, 0x5C, 0x00}, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(frame_length(c.header), c.length) << c.name;
}

TEST(SplitFramesTest, WholeFramesOnly) {
  std::vector<unsigned char> stream;
  const unsigned char headers[][4] = {{0xFF, 0xE3, 0x20, 0x00}, {0xFF, 0xE3, 0x22, 0x00}, {0xFF, 0xE3, 0x20, 0x00}};
  for (const auto& h : headers) {
    const std::size_t at = stream.size();
    // The 0x55 filler holds no sync, so a wrong length lands on bytes that split_frames rejects.
    stream.resize(at + frame_length(h), 0x55);
    std::copy(h, h + 4, stream.begin() + static_cast<long>(at));
  }
  std::vector<mp3_frame> frames;
  ASSERT_TRUE(split_frames(stream.data(), stream.size(), frames));
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(frames[1].offset, 104u);
  EXPECT_EQ(frames[1].length, 105u);
  EXPECT_EQ(frames[2].offset, 209u);

  // The third frame needs 104 bytes and 103 remain; the two before it stay in frames.
  EXPECT_FALSE(split_frames(stream.data(), stream.size() - 1, frames)) << "the last frame is cut";
  EXPECT_EQ(frames.size(), 2u);
  // Breaks the second header's sync byte.
  stream[104] = 0;
  EXPECT_FALSE(split_frames(stream.data(), stream.size(), frames)) << "junk where a header belongs";
  EXPECT_EQ(frames.size(), 1u);
  // frames still holds one entry here, which empty input must clear while succeeding.
  EXPECT_TRUE(split_frames(stream.data(), 0, frames));
  EXPECT_TRUE(frames.empty());
}
