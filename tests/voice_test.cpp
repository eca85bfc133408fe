// The voice, heard in the files the binary writes: decoded, cut into Morse
// elements (a pure tone at the keyed frequency) and speech, and set against
// the same text converted without the voice.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/audio_probe.h"
#include "tests/run_binary.h"
#ifdef DITSMITH_OGG_TESTS
#include "tests/ogg_probe.h"
#endif

namespace {

constexpr int kRate = 11025;
constexpr double kFreq = 600;

bool voice_built() { return std::string(DITSMITH_VOICE_BUILT) == "YES"; }

// What a listener hears, in order: Morse elements and speech slots.
struct heard {
  bool speech;
  long start, end;  // samples
};

// Cuts the audio where its envelope (mean |sample| over 5 ms) stands above
// a fixed level, far below the tone and the speech and far above what the
// codec leaves in silence. Runs that never reach a tenth of the tone's peak
// are the codec's pre-echo and count as silence. A run is a Morse element
// when nearly all its power is a sine at the tone's frequency; the other
// runs are speech, and speech runs with no element between them and less
// than 300 ms apart are one slot.
std::vector<heard> listen(const pcm& a) {
  const long n = static_cast<long>(a.samples.size());
  const long w = a.rate / 400;
  std::vector<long long> sum(n + 1, 0);
  for (long i = 0; i < n; i++) sum[i + 1] = sum[i] + std::abs(static_cast<int>(a.samples[i]));
  auto level = [&](long i) {
    const long lo = std::max(0L, i - w), hi = std::min(n, i + w);
    return static_cast<double>(sum[hi] - sum[lo]) / (hi - lo);
  };
  auto loud = [&](long i) { return level(i) > 300; };
  std::vector<heard> out;
  for (long i = 0; i < n;) {
    if (!loud(i)) {
      i++;
      continue;
    }
    long j = i;
    while (j < n && loud(j)) j++;
    if (peak(a, i, j - i) < 2000) {
      i = j;
      continue;
    }
    const long inner = (j - i) / 10;
    const double r = rms(a, i + inner, j - i - 2 * inner);
    const double amp = tone_amplitude(a, i + inner, j - i - 2 * inner, kFreq);
    const bool element = j - i > 40 && r > 0 && amp * amp / 2 > 0.8 * r * r;
    if (!element && !out.empty() && out.back().speech && i - out.back().end < a.rate * 3 / 10)
      out.back().end = j;
    else
      out.push_back({!element, i, j});
    i = j;
  }
  // Speech begins and ends softly, and a word may end in a faint burst
  // after a pause (the "t" of "eat"): its edges are the first and last
  // sample above what the codec leaves in silence, between the runs around
  // it but not within 55 ms of an element, where the codec smears the tone
  // (a granule of MP3 at 11025 Hz is 52 ms).
  const long smear = a.rate * 55 / 1000;
  for (size_t k = 0; k < out.size(); k++) {
    if (!out[k].speech) continue;
    long lo = k > 0 ? out[k - 1].end + (out[k - 1].speech ? 0 : smear) : 0;
    long hi = k + 1 < out.size() ? out[k + 1].start - (out[k + 1].speech ? 0 : smear) : n;
    while (lo < out[k].start && level(lo) <= 40) lo++;
    while (hi > out[k].end && level(hi - 1) <= 40) hi--;
    out[k].start = lo;
    out[k].end = hi;
  }
  return out;
}

// The elements of a text without voice, grouped into words at gaps of more
// than five units.
std::vector<std::vector<heard>> words_of(const std::vector<heard>& runs, long unit) {
  std::vector<std::vector<heard>> words;
  for (const heard& h : runs) {
    if (h.speech) continue;
    if (words.empty() || h.start - words.back().back().end > 5 * unit) words.emplace_back();
    words.back().push_back(h);
  }
  return words;
}

// Checks the voiced audio against layout: a digit is the Morse of that word
// of the plain audio (its elements as long and as far apart as there), S a
// speech slot. Between an element and a slot the silence is the pause, at
// least the word gap on the side after a word's Morse.
void expect_layout(const std::vector<heard>& voiced, const std::vector<std::vector<heard>>& plain,
                   const std::string& layout, long pause, long word_gap) {
  // The codec smears the speech's faint edges by up to 30 ms; the faded
  // 5 ms at each end of the speech are below any level.
  const long early = kRate * 3 / 100, late = kRate * 15 / 1000;
  size_t at = 0;
  for (size_t k = 0; k < layout.size(); k++) {
    const char token = layout[k];
    SCOPED_TRACE("layout " + layout + ", token " + std::to_string(k));
    if (token == 'S') {
      ASSERT_LT(at, voiced.size());
      ASSERT_TRUE(voiced[at].speech) << "element at sample " << voiced[at].start << " where speech should be";
      if (at > 0 && !voiced[at - 1].speech) {
        const long gap = voiced[at].start - voiced[at - 1].end;
        const long want = std::max(pause, word_gap);
        EXPECT_GE(gap, want - early);
        EXPECT_LE(gap, want + late);
      }
      if (at + 1 < voiced.size() && !voiced[at + 1].speech) {
        const long gap = voiced[at + 1].start - voiced[at].end;
        EXPECT_GE(gap, pause - early);
        EXPECT_LE(gap, pause + late);
      }
      at++;
      continue;
    }
    const auto& word = plain.at(static_cast<size_t>(token - '0'));
    ASSERT_LE(at + word.size(), voiced.size()) << "too few runs";
    for (size_t e = 0; e < word.size(); e++) {
      const heard& got = voiced[at + e];
      ASSERT_FALSE(got.speech) << "speech at sample " << got.start << " inside a word's Morse";
      const long length = word[e].end - word[e].start;
      EXPECT_NEAR(got.end - got.start, length, length * 0.03 + 10) << "element " << e;
      EXPECT_NEAR(got.start - voiced[at].start, word[e].start - word[0].start, 12) << "element " << e;
    }
    at += word.size();
  }
  EXPECT_EQ(at, voiced.size()) << "more runs than the layout has";
}

pcm decode(const std::string& path) {
  if (path.size() > 4 && path.compare(path.size() - 4, 4, ".ogg") == 0) {
#ifdef DITSMITH_OGG_TESTS
    return decode_ogg(path).audio;
#else
    pcm none;
    none.error = "no Ogg in this build";
    return none;
#endif
  }
  return decode_mp3(path);
}

std::string without(std::string text, const std::string& word) {
  for (size_t at; (at = text.find(word)) != std::string::npos;) text.erase(at, word.size());
  return text;
}

// The "Total words: N, total time: T" line.
std::string totals(const std::string& out) {
  const size_t at = out.find("Total words:");
  return at == std::string::npos ? "" : out.substr(at, out.find('\n', at) - at);
}

}  // namespace

// Every word's Morse is where and as long as without the voice; speech is
// heard only in the slots the order gives it, never over an element; the
// pauses are as set. The same text without voice is the reference, file by
// file.
TEST(VoiceTest, SpeechInItsSlotsMorseAsWithout) {
  if (!voice_built()) GTEST_SKIP() << "built without voice";
  const long dit = 60L * kRate / (50 * 25);  // 529
  const long farnsworth = (60L * kRate - 31L * 10 * dit) / (19 * 10);
  static const struct {
    const char* name;
    std::vector<std::string> args;  // for both runs
    const char* voice;              // -V, or nullptr
    const char* config;             // ditsmith.conf of the voiced run, or nullptr
    std::string text;
    std::vector<std::string> layouts;  // one per chapter file
    long unit;
    int pause;  // units; -1: the default
  } cases[] = {
      {"after", {}, "after,pause=8", nullptr, "TEA EAT SEA ", {"0S1S2S"}, dit, 8},
      {"before", {}, "before,pause=8", nullptr, "TEA EAT SEA ", {"S0S1S2"}, dit, 8},
      {"repeat", {}, "repeat,pause=8", nullptr, "TEA EAT SEA ", {"0S01S12S2"}, dit, 8},
      {"after, sentences", {}, "after,sentence,pause=8", nullptr, "TEA EAT. SEA SET. ", {"01S23S"}, dit, 8},
      {"before, sentences", {}, "before,sentence,pause=8", nullptr, "TEA EAT. SEA SET. ", {"S01S23"}, dit, 8},
      {"repeat, sentences", {}, "repeat,sentence,pause=8", nullptr, "TEA EAT. SEA SET. ", {"01S0123S23"}, dit, 8},
      {"default pause", {}, "after", nullptr, "TEA EAT ", {"0S1S"}, dit, -1},
      {"pause within the word gap", {}, "after,pause=2", nullptr, "TEA EAT ", {"0S1S"}, dit, 2},
      {"Farnsworth", {"-e", "10"}, "after,pause=8", nullptr, "TEA EAT SEA ", {"0S1S2S"}, farnsworth, 8},
      {"Farnsworth, default pause", {"-e", "10"}, "before", nullptr, "TEA EAT ", {"S0S1"}, farnsworth, -1},
#ifdef DITSMITH_OGG_TESTS
      {"Ogg Vorbis", {"-O", "-b", "48"}, "after,pause=8", nullptr, "TEA EAT SEA ", {"0S1S2S"}, dit, 8},
#endif
      {"word without a code", {"-u"}, "after,pause=8", nullptr, "TEA \xe2\x82\xac EAT ", {"0SS1S"}, dit, 8},
      {"chapter inside a sentence, after", {}, "after,sentence,pause=8", nullptr, "TEA EAT CHAPTER SEA SET. ",
       {"01S", "012S"}, dit, 8},
      {"chapter inside a sentence, before", {}, "before,sentence,pause=8", nullptr, "TEA EAT CHAPTER SEA SET. ",
       {"S01", "S012"}, dit, 8},
      {"prosign not spoken", {}, "after,pause=8", nullptr, "TEA <SK> EAT ", {"0S12S"}, dit, 8},
      {"switched on in the text", {}, nullptr, nullptr, "|V1 TEA |V0 EAT SEA ", {"0S12"}, dit, -1},
      {"switched off in the text", {}, "after,pause=8", nullptr, "TEA |V0 EAT |V1 SEA ", {"0S12S"}, dit, 8},
      {"a switch ends the sentence", {}, "after,sentence,pause=8", nullptr, "TEA EAT |V0 SEA SET. ", {"01S23"}, dit,
       8},
      {"configuration file", {}, nullptr, "V=before,sentence\nV=pause=8\n", "TEA EAT. SEA ", {"S01S2"}, dit, 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    scratch_dir plain_dir, voiced_dir;
    // At 64 kbit/s the codec smears the faint edges of speech by less than
    // the tolerance; at 16 it spreads them by up to a granule (52 ms).
    std::vector<std::string> plain_args = {"-b", "64"};
    plain_args.insert(plain_args.end(), c.args.begin(), c.args.end());
    std::vector<std::string> voiced_args = plain_args;
    if (c.voice != nullptr) voiced_args.insert(voiced_args.end(), {"-V", c.voice});
    if (c.config != nullptr) voiced_dir.write("ditsmith.conf", c.config);
    const run_result plain = run_ditsmith(plain_args, without(without(c.text, "|V1 "), "|V0 "), plain_dir.path());
    const run_result voiced = run_ditsmith(voiced_args, c.text, voiced_dir.path());
    ASSERT_EQ(plain.status, 0) << plain.err;
    ASSERT_EQ(voiced.status, 0) << voiced.err;
    EXPECT_EQ(voiced.err, plain.err);
    // Words are counted once.
    const std::string plain_totals = totals(plain.out), voiced_totals = totals(voiced.out);
    EXPECT_EQ(voiced_totals.substr(0, voiced_totals.find(',')), plain_totals.substr(0, plain_totals.find(',')));

    std::vector<std::string> files = voiced_dir.list();
    if (c.config != nullptr) files.erase(std::find(files.begin(), files.end(), "ditsmith.conf"));
    ASSERT_EQ(files.size(), c.layouts.size());
    ASSERT_EQ(plain_dir.list(), files);
    for (size_t f = 0; f < c.layouts.size(); f++) {
      const std::string& name = files[f];
      SCOPED_TRACE(name);
      const pcm p = decode(plain_dir.file(name)), v = decode(voiced_dir.file(name));
      ASSERT_EQ(p.error, "");
      ASSERT_EQ(v.error, "");
      const std::vector<heard> plain_runs = listen(p);
      for (const heard& h : plain_runs) ASSERT_FALSE(h.speech) << "speech without voice at " << h.start;
      const long pause = c.pause >= 0 ? c.pause * c.unit : 10 * c.unit;
      expect_layout(listen(v), words_of(plain_runs, c.unit), c.layouts[f], pause, 7 * c.unit);
    }
  }
}

// Under noise the pauses and the speech carry the same noise as the gaps of
// the Morse, and the speech is neither scaled down nor band-filtered: it
// keeps the power above the noise band that it has without noise.
TEST(VoiceTest, NoiseRunsOnUnderClearSpeech) {
  if (!voice_built()) GTEST_SKIP() << "built without voice";
  scratch_dir clean_dir, noisy_dir;
  const std::string text = "TEA EAT ";
  ASSERT_EQ(run_ditsmith({"-V", "after,pause=8"}, text, clean_dir.path()).status, 0);
  ASSERT_EQ(run_ditsmith({"-V", "after,pause=8", "-N", "0"}, text, noisy_dir.path()).status, 0);
  const pcm clean = decode_mp3(clean_dir.file("Chapter0000.mp3"));
  const pcm noisy = decode_mp3(noisy_dir.file("Chapter0000.mp3"));
  ASSERT_EQ(clean.error, "");
  ASSERT_EQ(noisy.error, "");
  ASSERT_EQ(noisy.samples.size(), clean.samples.size());
  const std::vector<heard> runs = listen(clean);
  // Power between 1500 and 3500 Hz, above the 550-1050 Hz noise band.
  auto high = [](const pcm& a, long start, long length) {
    const std::vector<double> s = power_spectrum(a, start, length, 256);
    double sum = 0;
    for (size_t k = 0; k < s.size(); k++)
      if (k * a.rate / 256.0 >= 1500 && k * a.rate / 256.0 <= 3500) sum += s[k];
    return sum;
  };
  const long margin = kRate / 50;
  int slots = 0;
  for (size_t i = 1; i < runs.size(); i++) {
    if (!runs[i].speech) continue;
    slots++;
    const heard& before = runs[i - 1];
    const heard& speech = runs[i];
    // The pause: noise as in the gaps between the elements of the word
    // before it (all of them together, for a steady measure).
    const long pause_start = before.end + margin, pause_length = speech.start - margin - pause_start;
    const double in_pause = rms(noisy, pause_start, pause_length);
    EXPECT_LT(rms(clean, pause_start, pause_length), 50);
    EXPECT_GT(in_pause, 500);
    double power = 0;
    long length = 0;
    for (size_t k = i - 1; k > 0 && !runs[k - 1].speech && runs[k].start - runs[k - 1].end < 5 * 529; k--) {
      const long start = runs[k - 1].end + margin, gap = runs[k].start - margin - start;
      power += std::pow(rms(noisy, start, gap), 2) * gap;
      length += gap;
    }
    ASSERT_GT(length, 1000);
    const double in_gaps = std::sqrt(power / length);
    EXPECT_NEAR(in_pause / in_gaps, 1.0, 0.3) << "pause " << in_pause << ", gaps " << in_gaps;
    // The speech: its power above the band as without noise, far above the
    // noise's there.
    const double speech_high = high(noisy, speech.start, speech.end - speech.start);
    EXPECT_GT(speech_high, 0.6 * high(clean, speech.start, speech.end - speech.start));
    EXPECT_GT(speech_high, 20 * high(noisy, pause_start, pause_length));
  }
  EXPECT_EQ(slots, 2);
}

// The conditions of the band go on under the speech too: a second station
// (-I, 400 Hz above the tone) is heard in the pauses around it, and the
// speech keeps the power it has without the band.
TEST(VoiceTest, TheSecondStationGoesOnUnderTheSpeech) {
  if (!voice_built()) GTEST_SKIP() << "built without voice";
  scratch_dir clean_dir, band_dir;
  const std::string text = "TEA EAT SEA ";
  ASSERT_EQ(run_ditsmith({"-V", "after,pause=8", "-b", "64"}, text, clean_dir.path()).status, 0);
  ASSERT_EQ(run_ditsmith({"-V", "after,pause=8", "-b", "64", "-I", "400", "-r", "5"}, text, band_dir.path()).status, 0);
  const pcm clean = decode_mp3(clean_dir.file("Chapter0000.mp3"));
  const pcm band = decode_mp3(band_dir.file("Chapter0000.mp3"));
  ASSERT_EQ(clean.error, "");
  ASSERT_EQ(band.error, "");
  const std::vector<heard> runs = listen(clean);
  double station = 0, silence = 0, speech_band = 0, speech_clean = 0;
  for (size_t i = 1; i < runs.size(); i++) {
    if (!runs[i].speech) continue;
    const long start = runs[i - 1].end + kRate / 50, length = runs[i].start - kRate / 50 - start;
    station += tone_amplitude(band, start, length, kFreq + 400);
    silence += tone_amplitude(clean, start, length, kFreq + 400);
    speech_band += rms(band, runs[i].start, runs[i].end - runs[i].start);
    speech_clean += rms(clean, runs[i].start, runs[i].end - runs[i].start);
  }
  EXPECT_GT(station, 100 * std::max(silence, 1.0)) << "the other station at 1000 Hz in the pauses";
  EXPECT_NEAR(speech_band / speech_clean, 1.0, 0.25);
}

// The speech's time counts like the Morse's: the QRQ step comes sooner and
// a chapter limit is reached after fewer words. Without output nothing is
// encoded, but every message is printed.
TEST(VoiceTest, SpeechCountsInTheRunsTime) {
  if (!voice_built()) GTEST_SKIP() << "built without voice";
  static const struct {
    const char* name;
    std::vector<std::string> args;
    std::string text;
    const char* plain_shows;   // in the output without voice
    const char* voiced_shows;  // and with it
  } cases[] = {
      // 20 words of 2.4 s: 48 s of Morse, more than a minute with the voice.
      {"QRQ", {"-X", "-Q", "1"}, repeat("PARIS ", 20), "Total words: 20, total time: 47s", "QRQ: 26wpm\n"},
      // 3.4 s a word: 30 s are reached with word 9, sooner with the voice.
      {"seconds limit", {"-X", "-d", "30"}, repeat("PARIS. ", 20), "words: 9, time: 30s\n", "words: 7, time: 30s\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    scratch_dir dir;
    const run_result plain = run_ditsmith(c.args, c.text, dir.path());
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"-V", "after"});
    const run_result voiced = run_ditsmith(args, c.text, dir.path());
    EXPECT_NE(plain.out.find(c.plain_shows), std::string::npos) << plain.out;
    EXPECT_EQ(plain.out.find(c.voiced_shows), std::string::npos) << plain.out;
    EXPECT_NE(voiced.out.find(c.voiced_shows), std::string::npos) << voiced.out;
    EXPECT_NE(voiced.out.find("Voice: after each word, voice en, 175wpm, volume 100%, pause word gap + 3 units\n"),
              std::string::npos)
        << voiced.out;
  }
}

TEST(VoiceTest, BadValuesAndSwitches) {
  const std::string no_voice = "Warning: ditsmith was compiled without voice support! Converting without voice.\n\n";
  static const struct {
    const char* name;
    std::vector<std::string> args;
    std::string text;
    int status;  // with voice built
    std::string err;
    int status_without;  // in a build without voice
    std::string err_without;
  } cases[] = {
      {"rate out of range", {"-V", "rate=10"}, "TEA ", 1, "Error: Speech rate (-V rate=) must be 80 to 450!\n", 1,
       "Error: Speech rate (-V rate=) must be 80 to 450!\n"},
      {"unknown item", {"-V", "after,softly"}, "TEA ", 1,
       "Error: Unknown voice setting (-V): softly! Use after, before, repeat, word, sentence, on, off, voice=, "
       "rate=, volume=, pause=.\n",
       1,
       "Error: Unknown voice setting (-V): softly! Use after, before, repeat, word, sentence, on, off, voice=, "
       "rate=, volume=, pause=.\n"},
      {"no such voice", {"-V", "voice=nosuchvoice"}, "TEA ", 1, "Error: No voice (-V voice=) named nosuchvoice!\n",
       0, no_voice},
      {"switch with another number", {"-X"}, "|V2 TEA ", 0, "Invalid voice switch: |V2 . Ignored.\n", 0,
       "Invalid voice switch: |V2 . Ignored.\n"},
      {"voice off by the option", {"-X", "-V", "off"}, "TEA ", 0, "", 0, ""},
      {"on in the text", {"-X"}, "|V1 TEA |V1 EAT ", 0, "", 0, no_voice},
      // A voice named while the voice is off is the one a |V1 of the text
      // will want: checked before any file all the same.
      {"no such voice while off", {"-V", "off,voice=nosuchvoice"}, "TEA |V1 EAT ", 1,
       "Error: No voice (-V voice=) named nosuchvoice!\n", 0, no_voice},
      {"a voice named while off", {"-V", "off,voice=de"}, "TEA |V1 EAT ", 0, "", 0, no_voice},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    scratch_dir dir;
    const run_result r = run_ditsmith(c.args, c.text, dir.path());
    EXPECT_EQ(r.status, voice_built() ? c.status : c.status_without);
    EXPECT_EQ(r.err, voice_built() ? c.err : c.err_without);
    if (r.status != 0) {
      EXPECT_TRUE(dir.list().empty());
    }
  }
}

// The long option is the letter's; --version names the speech libraries
// after the encoders'.
TEST(VoiceTest, LongOptionAndVersion) {
  scratch_dir dir;
  const run_result by_name = run_ditsmith({"-X", "--voice", "rate=10"}, "TEA ", dir.path());
  EXPECT_EQ(by_name.status, 1);
  EXPECT_EQ(by_name.err, "Error: Speech rate (-V rate=) must be 80 to 450!\n");
  const run_result version = run_ditsmith({"--version"}, "", dir.path());
  EXPECT_EQ(version.status, 0);
  const bool named = version.out.find("\nlibespeak-ng 1.") != std::string::npos &&
                     version.out.find("\nlibsoxr 0.") != std::string::npos;
  EXPECT_EQ(named, voice_built()) << version.out;
}

// An interrupt while voiced words are being written: the file decodes to
// the end, and every word in it has its whole speech after it.
TEST(VoiceTest, InterruptLeavesEveryWordWithItsSpeech) {
  if (!voice_built()) GTEST_SKIP() << "built without voice";
  scratch_dir dir;
  const run_result r = run_and_interrupt({"-j", "3", "-V", "after,pause=8"}, repeat("TEA EAT ", 300), dir.path(),
                                         interrupt_when::file_reaches("Chapter0000.mp3", 40000));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("Caught SIGINT. Terminating.\n"), std::string::npos);
  const pcm audio = decode_mp3(dir.file("Chapter0000.mp3"));
  ASSERT_EQ(audio.error, "");
  const std::vector<heard> runs = listen(audio);
  std::string layout;
  std::vector<long> slot_lengths;
  for (const heard& h : runs) {
    if (h.speech) slot_lengths.push_back(h.end - h.start);
    if (h.speech || layout.empty() || layout.back() != 'M') layout += h.speech ? 'S' : 'M';
  }
  ASSERT_GE(slot_lengths.size(), 10u) << "40000 bytes hold more than ten voiced words";
  EXPECT_EQ(layout, repeat("MS", static_cast<int>(slot_lengths.size())));
  // The last speech is whole: the pause written after it in the same step
  // is there, as long as the pauses between a speech and the next word's
  // Morse in the file. (Those are measured, not the pause as set: a word
  // whose speech ends softly is heard to end later, leaving less of its
  // pause to hear.)
  long shortest = 8 * 529;
  for (std::size_t i = 0; i + 1 < runs.size(); i++)
    if (runs[i].speech) shortest = std::min(shortest, runs[i + 1].start - runs[i].end);
  EXPECT_GT(shortest, 8 * 529 / 2) << "a speech's pause as heard";
  EXPECT_GE(static_cast<long>(audio.samples.size()) - runs.back().end, shortest - kRate * 3 / 100);
}

namespace {

void put32(std::string& s, uint32_t v) {
  for (int i = 0; i < 4; i++) s += static_cast<char>((v >> (8 * i)) & 0xFF);
}

std::string wav(const std::vector<short>& samples, int rate) {
  std::string s = "RIFF";
  put32(s, 36 + 2 * static_cast<uint32_t>(samples.size()));
  s += "WAVEfmt ";
  put32(s, 16);
  put32(s, 1 | (1 << 16));  // PCM, mono
  put32(s, static_cast<uint32_t>(rate));
  put32(s, static_cast<uint32_t>(rate) * 2);
  put32(s, 2 | (16 << 16));  // block of 2 bytes, 16 bits
  s += "data";
  put32(s, 2 * static_cast<uint32_t>(samples.size()));
  for (short v : samples) s += std::string(reinterpret_cast<const char*>(&v), 2);
  return s;
}

}  // namespace

// The speech is words a listener (here a speech recogniser with its US
// English model, told the candidate words) understands. The voice slots of
// the decoded file, 0.6 s apart, are resampled to 16 kHz and given faint
// noise, so the recogniser's features do not break on digital silence; it
// finds the utterances in the one file itself.
TEST(VoiceTest, ARecogniserHearsTheWords) {
  if (!voice_built()) GTEST_SKIP() << "built without voice";
  const std::vector<std::string> words = {"one",   "two",   "three", "four",  "five",  "six",   "seven",
                                          "eight", "nine",  "ten",   "red",   "green", "blue",  "black",
                                          "white", "house", "water", "table", "river", "window"};
  std::string text, grammar = "#JSGF V1.0;\ngrammar words;\npublic <word> = ";
  for (size_t i = 0; i < words.size(); i++) {
    text += words[i] + " ";
    grammar += (i ? " | " : "") + words[i];
  }
  scratch_dir dir;
  dir.write("words.jsgf", grammar + ";\n");
  ASSERT_EQ(run_ditsmith({"-V", "after,voice=en-us"}, text, dir.path()).status, 0);
  const pcm audio = decode_mp3(dir.file("Chapter0000.mp3"));
  ASSERT_EQ(audio.error, "");
  std::vector<short> slots(kRate / 20, 0);
  int count = 0;
  for (const heard& h : listen(audio)) {
    if (!h.speech) continue;
    count++;
    slots.insert(slots.end(), audio.samples.begin() + h.start, audio.samples.begin() + h.end);
    slots.insert(slots.end(), kRate * 6 / 10, 0);
  }
  ASSERT_EQ(count, static_cast<int>(words.size()));
  dir.write("slots.raw", std::string(reinterpret_cast<const char*>(slots.data()), 2 * slots.size()));
  ASSERT_EQ(run_tool("ffmpeg -nostdin -v error -f s16le -ar 11025 -ac 1 -i " + dir.file("slots.raw") +
                         " -ar 16000 -f s16le " + dir.file("slots16k.raw"),
                     dir)
                .status,
            0);
  const std::string bytes = dir.read("slots16k.raw");
  std::vector<short> s;
  for (size_t k = 0; k + 1 < bytes.size(); k += 2)
    s.push_back(static_cast<short>((bytes[k] & 0xFF) | (bytes[k + 1] << 8)));
  int top = 0;
  for (short v : s) top = std::max(top, std::abs(static_cast<int>(v)));
  std::mt19937 random(20);
  std::normal_distribution<double> faint(0.0, top * 0.01);
  for (short& v : s) v = static_cast<short>(std::clamp(v + faint(random), -32767.0, 32767.0));
  dir.write("slots.wav", wav(s, 16000));
  const tool_result heard_words = run_tool("pocketsphinx_continuous -infile " + dir.file("slots.wav") + " -jsgf " +
                                               dir.file("words.jsgf") + " -logfn /dev/null",
                                           dir);
  ASSERT_EQ(heard_words.status, 0) << heard_words.err;
  std::vector<std::string> got;
  std::istringstream lines(heard_words.out);
  for (std::string line; std::getline(lines, line);) got.push_back(line);
  ASSERT_EQ(got.size(), words.size()) << heard_words.out;
  int right = 0;
  std::string misheard;
  for (size_t i = 0; i < words.size(); i++) {
    if (got[i] == words[i])
      right++;
    else
      misheard += " " + words[i] + " as \"" + got[i] + "\"";
  }
  RecordProperty("heard", std::to_string(right) + " of " + std::to_string(words.size()) + misheard);
  std::printf("[ heard    ] %d of %zu;%s\n", right, words.size(), misheard.c_str());
  // Most of them: the model is American English, and a few words the
  // engine says differently from the model's speakers are heard as others.
  EXPECT_GE(right, 16) << "heard " << right << " of " << words.size() << ";" << misheard;
}
