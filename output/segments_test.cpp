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

// Cut into segments and encoded by several workers, every file has as many
// frames as the one encoder gives it, behind its Info frame: a file is a
// stream of its own on a fresh instance, and a chapter that continues a
// file follows as after a flush. Chapters that end just before, at and
// after a segment's end, tiny and empty ones.
TEST(Mp3WorkersTest, ChaptersHaveTheOneEncodersFrames) {
  for (int rate : {8000, 11025, 48000}) {
    const mp3_config config = {rate, rate >= 32000 ? 64 : 16, 5};
    const long frame = mp3_frame_samples(rate);
    const long segment = ((1L << 18) / frame) * frame;
    const long lookahead = kLookaheadFrames * frame;
    static const struct {
      long extra;  // samples beyond segment + lookahead (all of them when tiny)
      bool tiny;
      bool continued;
    } chapters[] = {
        {-1, false, false}, {0, false, true}, {3, true, true}, {0, true, false},
        {-2, true, true},   {5, false, false}, {1, true, true},
    };

    lame_global_flags* one = nullptr;
    mp3_workers workers(config, 3);
    std::vector<FILE*> files;           // for reading, one per file
    std::vector<std::size_t> expected;  // frames per file
    unsigned seed = 1;
    for (const auto& c : chapters) {
      // -2: a frame less one sample.
      const long length = c.tiny ? (c.extra == -2 ? frame - 1 : c.extra) : segment + lookahead + c.extra +
                                                                               (c.extra == 5 ? segment : 0);
      if (!c.continued) {
        // A new file: a fresh instance, and the Info frame first.
        if (one != nullptr) lame_close(one);
        one = mp3_instance(config);
        ASSERT_NE(one, nullptr);
        lame_set_write_id3tag_automatic(one, 0);
        ASSERT_GE(lame_init_params(one), 0);
        expected.push_back(1);
      }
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
      expected.back() += frame_count(stream);

      // The workers close the file they are given; a second descriptor keeps
      // it open for reading, and a continued file is opened again at its end.
      FILE* f = nullptr;
      if (!c.continued) {
        f = std::tmpfile();
        files.push_back(fdopen(dup(fileno(f)), "rb"));
      } else {
        workers.finish();
        f = fdopen(dup(fileno(files.back())), "r+b");
        std::fseek(f, 0, SEEK_END);
      }
      workers.begin_file(f, "tmp", {}, c.continued);
      for (long at = 0; at < length; at += 3001)
        workers.add(samples.data() + at, static_cast<int>(std::min(3001L, length - at)));
      workers.end_file({});
    }
    workers.finish();
    lame_close(one);
    for (std::size_t i = 0; i < files.size(); i++) {
      SCOPED_TRACE(testing::Message() << rate << " Hz, file " << i);
      EXPECT_EQ(frame_count(read_all(files[i])), expected[i]);
      std::fclose(files[i]);
    }
  }
}
