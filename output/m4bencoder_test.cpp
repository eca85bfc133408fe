// The M4B encoder behind the encoder interface, with what the command line
// cannot give yet: a book's cover. Read back with libavformat.
extern "C" {
#include <libavformat/avformat.h>
}

#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/cwparam.h"
#include "output/encoder.h"

namespace {

// A PNG of one white pixel.
const unsigned char kPng[] = {
    0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00,
    0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x02, 0x00, 0x00, 0x00, 0x90, 0x77, 0x53, 0xDE, 0x00, 0x00, 0x00,
    0x0C, 0x49, 0x44, 0x41, 0x54, 0x08, 0xD7, 0x63, 0xF8, 0xFF, 0xFF, 0x3F, 0x00, 0x05, 0xFE, 0x02, 0xFE, 0xDC,
    0xCC, 0x59, 0xE7, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82,
};

}  // namespace

// The cover is an attached picture of the file, byte for byte, beside the
// audio stream and the chapters.
TEST(M4bEncoderTest, CoverIsAnAttachedPicture) {
  static cw_param cwp;
  init_cwp(cwp);
  cwp.encoder = kEncoderM4b;
  init_encoder(cwp);
  ASSERT_TRUE(encoder_one_file());
  const std::string name = testing::TempDir() + "cover.m4b";
  FILE* out = std::fopen(name.c_str(), "wb");
  ASSERT_NE(out, nullptr);
  chapter_tags tags;
  tags.book = "Book";
  tags.cover_mime = "image/png";
  tags.cover.assign(std::begin(kPng), std::end(kPng));
  begin_encoder_file(out, name, tags, false);
  cwp.inpcm.assign(11025, 0);
  for (int i = 0; i < 11025; i++) cwp.inpcm[i] = static_cast<short>(i % 18 < 9 ? 10000 : -10000);
  encode_buffer(11025, cwp);
  tags.chapter = 1;
  mark_encoder_chapter(tags);
  encode_buffer(11025, cwp);
  flush_encoder(cwp);
  close_encoder(cwp);

  AVFormatContext* file = nullptr;
  ASSERT_EQ(avformat_open_input(&file, name.c_str(), nullptr, nullptr), 0);
  ASSERT_GE(avformat_find_stream_info(file, nullptr), 0);
  int pictures = 0;
  for (unsigned i = 0; i < file->nb_streams; i++) {
    const AVStream* st = file->streams[i];
    if ((st->disposition & AV_DISPOSITION_ATTACHED_PIC) == 0) continue;
    pictures++;
    EXPECT_EQ(st->codecpar->codec_id, AV_CODEC_ID_PNG);
    EXPECT_EQ(std::vector<unsigned char>(st->attached_pic.data, st->attached_pic.data + st->attached_pic.size),
              tags.cover);
  }
  EXPECT_EQ(pictures, 1);
  EXPECT_EQ(file->nb_chapters, 2u);
  avformat_close_input(&file);
  std::remove(name.c_str());
}
