#include "output/infoframe.h"

#include <lame/lame.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "output/frames.h"

namespace {

unsigned be(const std::vector<unsigned char>& b, std::size_t at, int bytes) {
  unsigned v = 0;
  for (int i = 0; i < bytes; i++) v = v << 8 | b[at + static_cast<std::size_t>(i)];
  return v;
}

std::size_t tag_at(const std::vector<unsigned char>& frame) {
  for (const char* id : {"Info", "Xing"}) {
    const auto at = std::search(frame.begin(), frame.end(), id, id + 4);
    if (at != frame.end()) return static_cast<std::size_t>(at - frame.begin());
  }
  return frame.size();
}

// A second of keyed tone, encoded by a fresh instance that writes its own
// Info frame: the stream and the library's finished frame.
struct library_stream {
  std::vector<unsigned char> bytes;  // the placeholder frame first
  std::vector<unsigned char> frame;  // the library's finished frame
  mp3_totals totals;
};

library_stream encode_with_tag(const mp3_config& config) {
  library_stream s;
  lame_global_flags* g = mp3_instance(config);
  lame_set_write_id3tag_automatic(g, 0);
  lame_set_bWriteVbrTag(g, 1);
  EXPECT_GE(lame_init_params(g), 0);
  std::vector<short> pcm(static_cast<std::size_t>(config.samplerate));
  for (std::size_t i = 0; i < pcm.size(); i++)
    pcm[i] = (i / 600) % 2 != 0 ? static_cast<short>(15000 * std::sin(2 * M_PI * 600.0 * i / config.samplerate)) : 0;
  std::vector<unsigned char> out(pcm.size() * 2 + 20000);
  int n = lame_encode_buffer(g, pcm.data(), pcm.data(), static_cast<int>(pcm.size()), out.data(),
                             static_cast<int>(out.size()));
  n += lame_encode_flush(g, out.data() + n, static_cast<int>(out.size()) - n);
  s.bytes.assign(out.begin(), out.begin() + n);
  s.frame.resize(lame_get_lametag_frame(g, nullptr, 0));
  s.frame.resize(lame_get_lametag_frame(g, s.frame.data(), s.frame.size()));
  const std::size_t audio = s.frame.size();
  s.totals.add(s.bytes.data() + audio, s.bytes.size() - audio, lame_get_frameNum(g));
  s.totals.delay = lame_get_encoder_delay(g);
  s.totals.padding = lame_get_encoder_padding(g);
  lame_close(g);
  return s;
}

}  // namespace

TEST(InfoFrameTest, Crc16KnownAnswers) {
  static const struct {
    const char* bytes;
    unsigned crc;
  } cases[] = {{"", 0x0000}, {"123456789", 0xBB3D}, {"A", 0x30C0}};
  for (const auto& c : cases) {
    const auto* b = reinterpret_cast<const unsigned char*>(c.bytes);
    EXPECT_EQ(crc16(0, b, std::char_traits<char>::length(c.bytes)), c.crc) << c.bytes;
  }
  // Continued over pieces as over the whole.
  const auto* whole = reinterpret_cast<const unsigned char*>("123456789");
  EXPECT_EQ(crc16(crc16(0, whole, 4), whole + 4, 5), 0xBB3Du);
}

// Where the stream's frames hold the library's frame, the frame made here
// for the library's own totals is the library's frame, field for field, but
// for what it says on purpose: "Xing" and an average bit rate, the bytes of
// the audio alone, and the seek table (the library places it by its frames,
// here by bytes), and the CRCs over them.
TEST(InfoFrameTest, AsTheLibraryMakesIt) {
  static const mp3_config configs[] = {{11025, 32, 5}, {22050, 64, 5}, {44100, 64, 5}, {48000, 128, 2}, {32000, 320, 5}};
  for (const mp3_config& config : configs) {
    SCOPED_TRACE(testing::Message() << config.samplerate << " Hz, " << config.brate << " kbit/s");
    const library_stream lib = encode_with_tag(config);
    ASSERT_FALSE(lib.frame.empty());
    const mp3_info_frame info(config);
    ASSERT_EQ(info.size(), lib.frame.size());
    EXPECT_EQ(info.delay(), lib.totals.delay);
    const std::vector<unsigned char> made = info.make(lib.totals);
    const std::size_t tag = tag_at(made);
    ASSERT_EQ(tag, tag_at(lib.frame));
    auto same = [&](std::size_t from, std::size_t to) {
      return std::equal(made.begin() + static_cast<long>(from), made.begin() + static_cast<long>(to),
                        lib.frame.begin() + static_cast<long>(from));
    };
    EXPECT_TRUE(same(0, tag)) << "the frame's header";
    EXPECT_EQ(std::string(made.begin() + static_cast<long>(tag), made.begin() + static_cast<long>(tag + 4)), "Xing");
    EXPECT_TRUE(same(tag + 4, tag + 12)) << "flags and frames";
    EXPECT_EQ(be(made, tag + 12, 4) + info.size(), be(lib.frame, tag + 12, 4)) << "bytes";
    EXPECT_TRUE(same(tag + 116, tag + 129)) << "quality, encoder";
    EXPECT_EQ(made[tag + 129], (lib.frame[tag + 129] & 0xF0) | 3) << "average bit rate";
    EXPECT_TRUE(same(tag + 130, tag + 154)) << "the LAME part: delay and padding, music length and CRC";
  }
}

// Every rate and bit rate gets a frame: at the stream's bit rate where it
// holds the tag, else at the lowest that does. Each is
// one whole frame of the stream's version and rate, long enough for the
// CRC eyeD3 reads at byte 190, with its totals and both CRCs right.
TEST(InfoFrameTest, EveryRateAndBitRate) {
  static const int rates[] = {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000};
  for (int rate : rates) {
    const bool mpeg1 = rate >= 32000;
    for (int kbps : mpeg1 ? std::vector<int>{32, 64, 128, 320} : std::vector<int>{8, 16, 32, 64, 160}) {
      SCOPED_TRACE(testing::Message() << rate << " Hz, " << kbps << " kbit/s");
      const mp3_config config = {rate, kbps, 5};
      const mp3_info_frame info(config);
      ASSERT_GE(info.size(), 192u);
      mp3_totals totals;
      const std::vector<unsigned char> audio(1000, 0x5A);
      totals.add(audio.data(), audio.size(), 123456);
      totals.delay = 576;
      totals.padding = 1234;
      const std::vector<unsigned char> f = info.make(totals);
      ASSERT_EQ(frame_length(f.data()), f.size());
      EXPECT_EQ((f[1] >> 3) & 3, mpeg1 ? 3 : rate >= 16000 ? 2 : 0) << "the stream's MPEG version";
      const std::size_t tag = tag_at(f);
      ASSERT_LT(tag, f.size());
      // The frame's own bit rate against the stream's (a frame of its
      // length at the stream's bit rate).
      lame_global_flags* g = mp3_instance(config);
      ASSERT_GE(lame_init_params(g), 0);
      const int stream_kbps = lame_get_brate(g);
      lame_close(g);
      const bool own_rate = std::abs(static_cast<long>(f.size()) - (mpeg1 ? 144000L : 72000L) * stream_kbps / rate) <= 1;
      EXPECT_EQ(own_rate, stream_kbps * 1000L * (mpeg1 ? 144 : 72) / rate >= 192) << "the stream's rate where it holds it";
      EXPECT_EQ(std::string(f.begin() + static_cast<long>(tag), f.begin() + static_cast<long>(tag + 4)), "Xing");
      EXPECT_EQ(be(f, tag + 8, 4), 123456u);
      EXPECT_EQ(be(f, tag + 12, 4), 1000u);
      EXPECT_EQ(f[tag + 140], std::min(255, stream_kbps));
      EXPECT_EQ(be(f, tag + 141, 3), 576u << 12 | 1234u);
      EXPECT_EQ(be(f, tag + 148, 4), f.size() + 1000);
      EXPECT_EQ(be(f, tag + 152, 2), crc16(0, audio.data(), audio.size()));
      EXPECT_EQ(be(f, tag + 154, 2), crc16(0, f.data(), tag + 154));
      EXPECT_EQ(be(f, 190, 2), crc16(0, f.data(), 190));
    }
  }
}
