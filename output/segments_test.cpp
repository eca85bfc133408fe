#include "output/segments.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include <gtest/gtest.h>

#include "output/frames.h"
#include "output/mp3workers.h"

namespace {

// Keyed 600 Hz tone: elements of 1 or 3 units with unit gaps, as Morse is.
std::vector<short> keyed(long count, int samplerate, unsigned seed) {
  std::vector<short> s(static_cast<std::size_t>(count), 0);
  const long unit = samplerate / 20;
  long at = 0;
  while (at < count) {
    seed = seed * 1103515245u + 12345u;
    const long len = ((seed >> 16) & 1) ? unit : 3 * unit;
    for (long i = 0; i < len && at + i < count; i++)
      s[static_cast<std::size_t>(at + i)] = static_cast<short>(15000 * std::sin(2 * M_PI * 600.0 * i / samplerate));
    at += len + unit;
  }
  return s;
}

std::vector<unsigned char> read_all(FILE* f) {
  std::vector<unsigned char> bytes;
  std::rewind(f);
  int c;
  while ((c = std::fgetc(f)) != EOF) bytes.push_back(static_cast<unsigned char>(c));
  return bytes;
}

std::size_t frame_count(const std::vector<unsigned char>& bytes) {
  std::vector<mp3_frame> frames;
  EXPECT_TRUE(split_frames(bytes.data(), bytes.size(), frames));
  return frames.size();
}

}  // namespace

// Cut into segments and encoded by several workers, every chapter has as
// many frames as the one encoder gives it, flushed after each chapter:
// chapters that end just before, at and after a segment's end, tiny and
// empty ones, and the chapters after the first, which start as after a
// flush.
TEST(Mp3WorkersTest, ChaptersHaveTheOneEncodersFrames) {
  for (int rate : {8000, 11025, 48000}) {
    const mp3_config config = {rate, rate >= 32000 ? 64 : 16, 5};
    const long frame = mp3_frame_samples(rate);
    const long segment = ((1L << 18) / frame) * frame;
    const long lookahead = kLookaheadFrames * frame;
    const long lengths[] = {segment + lookahead - 1, segment + lookahead, 3, 0, frame - 1, 2 * segment + 5, 1};

    lame_global_flags* one = mp3_instance(config);
    ASSERT_NE(one, nullptr);
    lame_set_write_id3tag_automatic(one, 0);
    ASSERT_GE(lame_init_params(one), 0);
    mp3_workers workers(config, 3);
    std::vector<FILE*> files;
    std::vector<std::size_t> expected;
    unsigned seed = 1;
    for (long length : lengths) {
      const std::vector<short> samples = keyed(length, rate, seed++);
      std::vector<unsigned char> out(static_cast<std::size_t>(length) * 5 / 4 + 20000);
      std::vector<unsigned char> stream;
      for (long at = 0; at < length; at += 5000) {
        const int n = static_cast<int>(std::min(5000L, length - at));
        const int got = lame_encode_buffer(one, samples.data() + at, samples.data() + at, n, out.data(),
                                           static_cast<int>(out.size()));
        ASSERT_GE(got, 0);
        stream.insert(stream.end(), out.begin(), out.begin() + got);
      }
      const int got = lame_encode_flush(one, out.data(), static_cast<int>(out.size()));
      ASSERT_GE(got, 0);
      stream.insert(stream.end(), out.begin(), out.begin() + got);
      expected.push_back(frame_count(stream));

      // The workers close the file they are given; a second descriptor keeps
      // it open for reading.
      FILE* f = std::tmpfile();
      files.push_back(fdopen(dup(fileno(f)), "rb"));
      workers.begin_file(f, "tmp", {});
      for (long at = 0; at < length; at += 3001)
        workers.add(samples.data() + at, static_cast<int>(std::min(3001L, length - at)));
      workers.end_file({});
    }
    workers.finish();
    lame_close(one);
    for (std::size_t c = 0; c < files.size(); c++) {
      SCOPED_TRACE(testing::Message() << rate << " Hz, chapter " << c << " of " << lengths[c] << " samples");
      EXPECT_EQ(frame_count(read_all(files[c])), expected[c]);
      std::fclose(files[c]);
    }
  }
}

// The lead told without encoding is what a frame of silence, encoded and
// flushed, shows: the frames beyond the audio frames (the Info frame, where
// a frame has room for it) and the encoder's delay, at every rate and bit
// rate an MP3 stream has.
TEST(Mp3LeadTest, ToldWithoutEncodingAsEncodingShows) {
  static const int rates[] = {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000};
  static const int kbps[] = {8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
  for (int rate : rates) {
    for (int bitrate : kbps) {
      SCOPED_TRACE(testing::Message() << rate << " Hz, " << bitrate << " kbit/s");
      const mp3_config config{rate, bitrate, 5};
      lame_global_flags* g = mp3_instance(config);
      ASSERT_NE(g, nullptr);
      lame_set_write_id3tag_automatic(g, 0);
      if (lame_init_params(g) < 0) {
        lame_close(g);
        continue;  // no such stream
      }
      const int frame = mp3_frame_samples(rate);
      std::vector<short> silence(static_cast<std::size_t>(frame), 0);
      std::vector<unsigned char> out(1 << 16);
      const int n = lame_encode_buffer(g, silence.data(), silence.data(), frame, out.data(), static_cast<int>(out.size()));
      ASSERT_GE(n, 0);
      const int tail = lame_encode_flush(g, out.data() + n, static_cast<int>(out.size()) - n);
      ASSERT_GE(tail, 0);
      std::vector<mp3_frame> frames;
      split_frames(out.data(), static_cast<std::size_t>(n + tail), frames);
      const int extra = static_cast<int>(frames.size()) - lame_get_frameNum(g);
      EXPECT_EQ(mp3_lead_samples(config), 529 + extra * frame + lame_get_encoder_delay(g));
      lame_close(g);
    }
  }
}
