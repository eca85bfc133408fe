// Encoding threads: the files of a threaded run decode as the one
// encoder's do. Same number of samples, every element at the same sample,
// and the audio apart only by the encoder's own noise.
#include <sched.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/audio_probe.h"
#include "tests/run_binary.h"

namespace {

// Power of a - b against the power of a, in dB.
double difference_db(const pcm& a, const pcm& b) {
  double diff = 0, power = 0;
  for (std::size_t i = 0; i < a.samples.size() && i < b.samples.size(); i++) {
    const double d = a.samples[i] - b.samples[i];
    diff += d * d;
    power += static_cast<double>(a.samples[i]) * a.samples[i];
  }
  return diff > 0 ? 10 * std::log10(diff / power) : -200;
}

// FNV-1a, 64 bits.
unsigned long long fingerprint(const std::string& bytes) {
  unsigned long long h = 0xcbf29ce484222325ULL;
  for (unsigned char b : bytes) h = (h ^ b) * 0x100000001b3ULL;
  return h;
}

// Words of about a minute at 25 wpm.
std::string words(int n) {
  static const char* kWords[] = {"PARIS", "THE", "QUICK", "EE", "MORSE", "CODE", "73", "TEST"};
  std::string s;
  for (int i = 0; i < n; i++) s += std::string(kWords[(i * 7 + 3) % 8]) + (i % 11 == 10 ? ".\n" : " ");
  return s;
}

}  // namespace

// The workers keep no bit reservoir (each segment's frames must carry all
// their own data), so their frames are coded a little differently from the
// one encoder's everywhere, not at the joins: the difference stays 30 dB and
// more below the signal, and the half-amplitude edges of the elements, where
// that coding noise moves them most, agree within a quarter of a
// millisecond (2 samples at 11025 Hz, 12 at 48000 Hz).
TEST(ThreadsTest, DecodeAsTheOneEncoder) {
  const std::string minutes = words(60);  // 2.3 minutes at 25 wpm
  static const struct {
    const char* name;
    std::vector<std::string> args;
    std::string text;
    bool noise;  // noise differs from run to run: lengths only
  } cases[] = {
      {"chapters", {}, minutes + "CHAPTER two " + minutes + "CHAPTER three. x ", false},
      {"Farnsworth", {"-w", "30", "-e", "12"}, minutes, false},
      {"noise", {"-N", "0", "-B", "1000"}, minutes, true},
      {"8000 Hz", {"-s", "8000", "-b", "8"}, minutes, false},
      {"11025 Hz, 32 kbit/s", {"-b", "32"}, minutes, false},
      {"12000 Hz", {"-s", "12000"}, minutes, false},
      {"16000 Hz", {"-s", "16000", "-b", "24"}, minutes, false},
      {"22050 Hz", {"-s", "22050", "-b", "32"}, minutes, false},
      {"24000 Hz", {"-s", "24000", "-b", "32"}, minutes, false},
      {"32000 Hz", {"-s", "32000", "-b", "48"}, minutes, false},
      {"44100 Hz", {"-s", "44100", "-b", "64"}, minutes, false},
      {"48000 Hz", {"-s", "48000", "-b", "64"}, minutes, false},
      // A pause across the first segment's end (23.8 s at 11025 Hz).
      {"silence at a segment boundary", {}, words(45) + "|S20000 " + minutes, false},
      {"very short words", {}, repeat("E T I ", 120), false},
      {"a word longer than a segment", {}, std::string(1000, '0') + " E ", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    scratch_dir one, four;
    std::vector<std::string> args_one = c.args, args_four = c.args;
    args_one.insert(args_one.begin(), {"-j", "1"});
    args_four.insert(args_four.begin(), {"-j", "4"});
    run_result r1 = run_ditsmith(args_one, c.text, one.path());
    run_result r4 = run_ditsmith(args_four, c.text, four.path());
    ASSERT_EQ(r1.status, 0) << r1.err;
    ASSERT_EQ(r4.status, 0) << r4.err;
    EXPECT_EQ(stable_output(r4.out), stable_output(r1.out));
    EXPECT_EQ(r4.err, r1.err);
    ASSERT_EQ(four.list(), one.list());
    for (const auto& name : one.list()) {
      SCOPED_TRACE(name);
      pcm a = decode_mp3(one.file(name)), b = decode_mp3(four.file(name));
      ASSERT_EQ(a.error, "");
      ASSERT_EQ(b.error, "");
      EXPECT_EQ(b.samples.size(), a.samples.size());
      if (c.noise) continue;
      EXPECT_LT(difference_db(a, b), -30.0);
      const long tolerance = std::max(2L, a.rate / 4000L);
      std::vector<segment> sa = segments(a), sb = segments(b);
      ASSERT_EQ(sb.size(), sa.size());
      for (std::size_t i = 0; i < sa.size(); i++) {
        if (!sa[i].tone) continue;
        ASSERT_NEAR(sb[i].start, sa[i].start, tolerance) << "element " << i;
        ASSERT_NEAR(sb[i].start + sb[i].length, sa[i].start + sa[i].length, tolerance) << "element " << i;
      }
    }
  }
}

// One thread is the one encoder of a build without threads, byte for byte:
// the files below were made by it (libmp3lame 3.100), tags and Info frames
// included.
TEST(ThreadsTest, OneThreadIsTheOneEncoderByteForByte) {
  static const struct {
    const char* name;
    std::size_t size;
    unsigned long long fnv;
  } files[] = {
      {"Chapter0000.mp3", 29158, 0xa421f4e576f18afeULL},
      {"Chapter0001.mp3", 15888, 0x3be4064b8bb692a9ULL},
  };
  scratch_dir dir;
  run_result r = run_ditsmith({"-j", "1", "-t", "Golden", "-y", "2026"},
                              "CQ CQ DE DL1ABC = PARIS 73 <SK>\nCHAPTER two. |w30 E T. ", dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  for (const auto& f : files) {
    const std::string bytes = dir.read(f.name);
    EXPECT_EQ(bytes.size(), f.size) << f.name;
    EXPECT_EQ(fingerprint(bytes), f.fnv) << f.name;
  }
}

// More threads than make sense are capped at four per core, with a warning
// naming -j; the run goes on and its file is whole.
TEST(ThreadsTest, AbsurdCountsAreCapped) {
  cpu_set_t set;
  CPU_ZERO(&set);
  ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
  const std::string cap = std::to_string(4 * std::max(1, CPU_COUNT(&set)));
  for (const char* threads : {"48000", "4294967296", "2147483647"}) {
    SCOPED_TRACE(threads);
    scratch_dir dir;
    run_result r = run_ditsmith({"-j", threads}, "CQ CQ ", dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "Warning: Encoding threads (-j) must be at most " + cap + " (four per core)! Using " + cap + ".\n");
    pcm audio = decode_mp3(dir.file("Chapter0000.mp3"));
    EXPECT_EQ(audio.error, "");
    int tones = 0;
    for (const auto& s : segments(audio)) tones += s.tone;
    EXPECT_EQ(tones, 2 * 8) << "CQ CQ";
  }
}

// Threads the system will not start end the run at start-up with the
// message, before any file: each thread's stack is as large as the stack
// limit, so under a small limit on memory only the first one fits.
TEST(ThreadsTest, ThreadsThatCannotStartEndTheRun) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers need far more address space than the limit leaves";
#endif
  run_limits limits;
  limits.stack = 1L << 30;
  limits.address_space = 3L << 29;
  for (const char* threads : {"2", "4"}) {
    SCOPED_TRACE(threads);
    scratch_dir dir;
    run_result r = run_ditsmith({"-j", threads}, "CQ CQ ", dir.path(), limits);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, std::string("Error: Can't start ") + threads + " encoding threads.\n");
    EXPECT_EQ(r.out, banner());
    EXPECT_TRUE(dir.list().empty());
  }
}
