// Ogg Vorbis chapter files (option -O), proven from the files: decoded with
// libvorbisfile and ffmpeg, their comments read with mutagen and ffprobe,
// their pages walked. Built only with the Ogg Vorbis encoder.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/audio_probe.h"
#include "tests/ogg_probe.h"
#include "tests/run_binary.h"

namespace {

// ffmpeg decodes the whole file and has nothing to say.
void expect_ffmpeg_plays(const std::string& path, const scratch_dir& dir) {
  tool_result decode = run_tool("ffmpeg -nostdin -v error -i " + path + " -f null -", dir);
  EXPECT_EQ(decode.status, 0);
  EXPECT_EQ(decode.err, "") << path;
}

// Every logical stream complete, one after the other, and the file ending
// with the last one's end.
void expect_complete_streams(const std::string& path, size_t streams) {
  ogg_pages pages = read_ogg_pages(path);
  EXPECT_EQ(pages.error, "");
  EXPECT_EQ(pages.bos_serials.size(), streams);
  EXPECT_EQ(pages.eos_pages, static_cast<int>(streams));
  EXPECT_TRUE(pages.ends_with_eos);
}

int tone_count(const pcm& audio) {
  int tones = 0;
  for (const auto& s : segments(audio)) tones += s.tone;
  return tones;
}

// What a run that makes a chained Ogg says, once.
const std::string kChainWarning =
    "Warning: The chapters follow each other in Chapter.ogg as a chained Ogg stream, which most players show shorter "
    "than it is; -m makes one stream with chapter marks.\n";

}  // namespace

// ogginfo finds nothing to warn of in any Ogg file made, on every path: no
// audio page with granule position 0 (the first audio page holds two
// packets, unless the second is the last); a run that chains streams in one
// file says so and points to -m, once.
TEST(OggTest, OgginfoFindsNothingToWarnOf) {
  static const struct {
    const char* name;
    std::vector<std::string> args;
    std::string text;
    bool chained;
  } cases[] = {
      {"chapter files", {}, "CQ DE E. CHAPTER PARIS TEST. CHAPTER 73 ", false},
      {"one file", {"-m"}, "CQ DE E. CHAPTER PARIS TEST. CHAPTER 73 ", false},
      {"chained by a limit", {"-c", "", "-l", "2"}, "CQ DE E. PARIS TEST. 73 EE. ", true},
      {"chained by the separator", {"-c", "-"}, "CQ - DE - E ", true},
      {"a stream of two audio packets", {"-w", "60"}, "E ", false},
      {"one file ending in a pause", {"-m"}, "E |S2000 ", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    scratch_dir dir;
    std::vector<std::string> args = {"-O"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const run_result r = run_ditsmith(args, c.text, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, c.chained ? kChainWarning : "");
    ASSERT_FALSE(dir.list().empty());
    for (const std::string& name : dir.list()) {
      SCOPED_TRACE(name);
      const tool_result info = run_tool("ogginfo " + dir.file(name), dir);
      EXPECT_EQ(info.status, 0) << info.out;
      EXPECT_EQ(info.err, "");
      EXPECT_EQ(info.out.find("granulepos"), std::string::npos) << info.out;
      EXPECT_EQ(info.out.find("WARNING"), std::string::npos) << info.out;
      EXPECT_EQ(info.out.find("Warning"), std::string::npos) << info.out;
    }
  }
}

// What the console shows is the MP3 mode's, with the .ogg names and the
// encoder line.
TEST(OggTest, WholeOutputOfChapterSplit) {
  scratch_dir d;
  run_result r = run_ditsmith({"-O"}, "PARIS CHAPTER E ", d.path());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(stable_output(r.out), banner() +
                                      "Speed: 25wpm, Freq: 600Hz, Chapter: >CHAPTER<, Encoding: ISO 8859-1\n"
                                      "Effective speed: 25wpm, Extra word spaces: 0.0, QRQ: 0min, reset QRQ: yes\n"
                                      "Encoder: OGG\n\n"
                                      "Starting Chapter0000.ogg\n"
                                      "words: 1, time: 2s\n"
                                      "Finishing Chapter0000.ogg\n"
                                      "\n"
                                      "Starting Chapter0001.ogg\n"
                                      "words: 2, time: 3s\n"
                                      "Finishing Chapter0001.ogg\n"
                                      "\n"
                                      "Total words: 3, total time: 6s\n"
                                      "Conversion time: <masked>\n");
  EXPECT_EQ(d.list(), (std::vector<std::string>{"Chapter0000.ogg", "Chapter0001.ogg"}));
}

// Each file is one mono stream at the run's rate and nominal bit rate with
// the chapter's comments, whole; readers and ffmpeg agree.
TEST(OggTest, CommentsAndStreamOfEveryFile) {
  const std::string title(75, 'T');   // the longest title -t keeps
  const std::string author(78, 'a');  // the longest author -a keeps
  static const struct {
    bool titled;
    std::vector<std::string> args;
    int rate;
    long bitrate;
  } cases[] = {
      {true, {"-k", "lesson one", "-y", "2026"}, 11025, 16000},
      {false, {"-s", "22050", "-b", "24", "-k", "x", "-y", "1999"}, 22050, 24000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rate);
    std::vector<std::string> args = {"-O", "-a", author};
    if (c.titled) args.insert(args.end(), {"-t", title});
    args.insert(args.end(), c.args.begin(), c.args.end());
    scratch_dir dir;
    run_result r = run_ditsmith(args, "CQ CQ DE TEST. CHAPTER QSL TU. CHAPTER 73 ", dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(dir.list().size(), 3u);
    for (int chapter = 0; chapter < 3; chapter++) {
      const std::string name = "Chapter000" + std::to_string(chapter) + ".ogg";
      SCOPED_TRACE(name);
      const std::string path = dir.file(name);
      const std::string full_title = (c.titled ? title : "") + " - " + std::to_string(chapter);
      const std::string track = std::to_string(chapter + 1);

      ogg_file ogg = decode_ogg(path);
      EXPECT_EQ(ogg.audio.error, "");
      ASSERT_EQ(ogg.links.size(), 1u);
      const vorbis_link& link = ogg.links[0];
      EXPECT_EQ(link.rate, c.rate);
      EXPECT_EQ(link.channels, 1);
      EXPECT_EQ(link.nominal_bitrate, c.bitrate);
      EXPECT_EQ(link.comments.at("TITLE"), full_title);
      EXPECT_EQ(link.comments.at("ARTIST"), author);
      EXPECT_EQ(link.comments.count("ALBUM"), c.titled ? 1u : 0u);
      if (c.titled) {
        EXPECT_EQ(link.comments.at("ALBUM"), title);
      }
      EXPECT_EQ(link.comments.at("DATE"), c.args.back());
      EXPECT_EQ(link.comments.at("COMMENT"), c.args[c.args.size() - 3]);
      EXPECT_EQ(link.comments.at("TRACKNUMBER"), track);
      expect_complete_streams(path, 1);

      // Debian's interpreter, where python3-mutagen installs.
      tool_result tags = run_tool("/usr/bin/python3 -c 'import sys, mutagen.oggvorbis; f = mutagen.oggvorbis.OggVorbis("
                                  "sys.argv[1]); [print(k.upper() + \"=\" + v) for k, v in f.tags]; "
                                  "print(\"channels=%d\" % f.info.channels); print(\"rate=%d\" % f.info.sample_rate)' " +
                                      path,
                                  dir);
      EXPECT_EQ(tags.status, 0) << tags.err;
      auto tag = key_values(tags.out);
      EXPECT_EQ(tag["TITLE"], full_title);
      EXPECT_EQ(tag["ARTIST"], author);
      EXPECT_EQ(tag["TRACKNUMBER"], track);
      EXPECT_EQ(tag["channels"], "1");
      EXPECT_EQ(tag["rate"], std::to_string(c.rate));

      tool_result probe = run_tool("ffprobe -v error -select_streams a:0 -show_entries "
                                   "stream=codec_name,sample_rate,channels:stream_tags=title,artist,album,track "
                                   "-of default=nw=1 " + path,
                                   dir);
      EXPECT_EQ(probe.status, 0);
      EXPECT_EQ(probe.err, "");
      auto stream = key_values(probe.out);
      EXPECT_EQ(stream["codec_name"], "vorbis");
      EXPECT_EQ(stream["sample_rate"], std::to_string(c.rate));
      EXPECT_EQ(stream["channels"], "1");
      EXPECT_EQ(stream["TAG:TITLE"], full_title);
      EXPECT_EQ(stream["TAG:ARTIST"], author);
      EXPECT_EQ(stream["TAG:track"], track);  // ffmpeg's name for TRACKNUMBER
      expect_ffmpeg_plays(path, dir);
    }
  }
}

// Chapters that share a name chain on in one file: each a logical stream of
// its own, with its own comments and serial number, and the whole file
// plays through.
TEST(OggTest, ContinuedFileIsAChainThatPlaysThrough) {
  static const struct {
    std::vector<std::string> args;
    const char* text;
    int elements;  // tones in the whole file
  } cases[] = {
      {{"-c", "-", "-l", "1"}, "E. T. E. ", 3 * 7},  // a letter and the full stop, .-.-.-
      {{"-c", "-"}, "E - I - S ", 1 + 6 + 2 + 6 + 3},  // "-" is sent as its code
      // The last chapter has no rendered word; the file keeps the others.
      {{"-c", "", "-l", "1"}, "E. T. |S100 ", 2 * 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(join(c.args) + " [" + c.text + "]");
    std::vector<std::string> args = {"-O", "-t", "Book"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    scratch_dir dir;
    dir.write("Chapter.ogg", std::string(5000, 'x'));  // stale file from an earlier run
    run_result r = run_ditsmith(args, c.text, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, kChainWarning);
    ASSERT_EQ(dir.list(), std::vector<std::string>{"Chapter.ogg"});
    const std::string path = dir.file("Chapter.ogg");
    ogg_file ogg = decode_ogg(path);
    EXPECT_EQ(ogg.audio.error, "");
    ASSERT_EQ(ogg.links.size(), 3u);
    for (int chapter = 0; chapter < 3; chapter++) {
      EXPECT_EQ(ogg.links[chapter].comments["TITLE"], "Book - " + std::to_string(chapter));
      EXPECT_EQ(ogg.links[chapter].comments["TRACKNUMBER"], std::to_string(chapter + 1));
    }
    ogg_pages pages = read_ogg_pages(path);
    std::vector<long> serials = pages.bos_serials;
    std::sort(serials.begin(), serials.end());
    EXPECT_EQ(std::unique(serials.begin(), serials.end()), serials.end()) << "a serial number twice";
    expect_complete_streams(path, 3);
    EXPECT_EQ(tone_count(ogg.audio), c.elements);
    // ffmpeg decodes every link without an error. At each link boundary its
    // command line notes that the timestamps it made up for the output
    // muxer do not rise (ffmpeg 5.1 does so for every chained Vorbis file,
    // the reference encoder's too); that is the only thing it may say.
    tool_result played = run_tool("ffmpeg -nostdin -v error -i " + path + " -f s16le -ac 1 " + dir.file("played.raw"), dir);
    EXPECT_EQ(played.status, 0);
    EXPECT_NEAR(dir.read("played.raw").size() / 2.0, static_cast<double>(ogg.audio.samples.size()), 2048.0)
        << "ffmpeg plays every link, not just the first";
    int notes = 0;
    for (size_t at = 0, nl; (nl = played.err.find('\n', at)) != std::string::npos; at = nl + 1, notes++)
      EXPECT_NE(played.err.substr(at, nl - at).find("non monotonically increasing dts to muxer"), std::string::npos)
          << played.err;
    EXPECT_LE(notes, 2) << played.err;
  }
}

// Settings libvorbisenc cannot encode end the run before any file is made,
// with a message that names the option.
TEST(OggTest, SettingsItCannotEncodeAreRefused) {
  static const struct {
    std::vector<std::string> args;
    const char* err;
  } cases[] = {
      {{"-s", "44000"},
       "Error: Sample rate (-s) 44000 Hz cannot be encoded as Ogg Vorbis; use 8000, 11025, 12000, 16000, 22050, 24000, "
       "32000, 44100 or 48000.\n"},
      {{"-s", "96000", "-b", "128"},
       "Error: Sample rate (-s) 96000 Hz cannot be encoded as Ogg Vorbis; use 8000, 11025, 12000, 16000, 22050, 24000, "
       "32000, 44100 or 48000.\n"},
      // The default 16 kbit/s is too little for mono at 48 kHz.
      {{"-s", "48000"}, "Error: Bit rate (-b) 16 kbit/s cannot be encoded as Ogg Vorbis at 48000 Hz; use 32 to 240.\n"},
      {{"-b", "51"}, "Error: Bit rate (-b) 51 kbit/s cannot be encoded as Ogg Vorbis at 11025 Hz; use 12 to 50.\n"},
      {{"-b", "0"}, "Error: Bit rate (-b) 0 kbit/s cannot be encoded as Ogg Vorbis at 11025 Hz; use 12 to 50.\n"},
      {{"-s", "8000", "-b", "7"}, "Error: Bit rate (-b) 7 kbit/s cannot be encoded as Ogg Vorbis at 8000 Hz; use 8 to 42.\n"},
      {{"-b", "-2147483648"},
       "Error: Bit rate (-b) -2147483648 kbit/s cannot be encoded as Ogg Vorbis at 11025 Hz; use 12 to 50.\n"},
      {{"-b", "2147483647"},
       "Error: Bit rate (-b) 2147483647 kbit/s cannot be encoded as Ogg Vorbis at 11025 Hz; use 12 to 50.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(join(c.args));
    std::vector<std::string> args = {"-O"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    scratch_dir dir;
    run_result r = run_ditsmith(args, "E ", dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, banner());
    EXPECT_TRUE(dir.list().empty());
  }
}

// The bounds of the refusals above are encoded.
TEST(OggTest, BitRateBoundsAreEncoded) {
  static const struct {
    const char* rate;
    const char* kbps;
  } cases[] = {{"8000", "8"}, {"8000", "42"}, {"11025", "12"}, {"11025", "50"}, {"48000", "32"}, {"48000", "240"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.rate) + " Hz, " + c.kbps + " kbit/s");
    scratch_dir dir;
    run_result r = run_ditsmith({"-O", "-s", c.rate, "-b", c.kbps}, "PARIS ", dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    ogg_file ogg = decode_ogg(dir.file("Chapter0000.ogg"));
    EXPECT_EQ(ogg.audio.error, "");
    ASSERT_EQ(ogg.links.size(), 1u);
    EXPECT_EQ(ogg.links[0].nominal_bitrate, std::stol(c.kbps) * 1000);
    EXPECT_EQ(tone_count(ogg.audio), 14);
  }
}

// An empty last chapter's file goes, as in MP3 mode.
TEST(OggTest, EmptyLastFileIsRemoved) {
  scratch_dir dir;
  run_result r = run_ditsmith({"-O"}, "E CHAPTER ", dir.path());
  EXPECT_EQ(r.status, 0);
  // "CHAPTER " is rendered in chapter 1, so only an empty input leaves an
  // empty last file.
  EXPECT_EQ(dir.list(), (std::vector<std::string>{"Chapter0000.ogg", "Chapter0001.ogg"}));
  scratch_dir empty;
  run_result e = run_ditsmith({"-O"}, "", empty.path());
  EXPECT_EQ(e.status, 0);
  EXPECT_TRUE(stable_output(e.out).ends_with("Deleting empty file: Chapter0000.ogg\n")) << e.out;
  EXPECT_TRUE(empty.list().empty());
}

// Ctrl-C in the middle of a long conversion: the file written so far ends
// its stream and plays to where the conversion stopped.
TEST(OggTest, InterruptedFileIsCompleteAndPlayable) {
  scratch_dir dir;
  run_result r = run_and_interrupt({"-O", "-N", "5", "-B", "1500"}, repeat("PARIS ", 3000), dir.path(),
                                   interrupt_when::file_reaches("Chapter0000.ogg", 30000));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(r.out.ends_with("Starting Chapter0000.ogg\nCaught SIGINT. Terminating.\n")) << r.out;
  const std::string path = dir.file("Chapter0000.ogg");
  ogg_file ogg = decode_ogg(path);
  EXPECT_EQ(ogg.audio.error, "");
  expect_complete_streams(path, 1);
  expect_ffmpeg_plays(path, dir);
  const double seconds = static_cast<double>(ogg.audio.samples.size()) / 11025;
  EXPECT_GE(seconds, 10.0) << "the audio written before the interrupt is there";
  EXPECT_LT(seconds, 3000 * 2.4) << "the conversion stopped early";

  scratch_dir none;
  run_result empty = run_and_interrupt({"-O"}, "", none.path(), interrupt_when::output_shows("Starting Chapter0000.ogg\n"));
  EXPECT_EQ(empty.status, 0);
  EXPECT_TRUE(empty.out.ends_with("Caught SIGINT. Terminating.\nDeleting empty file: Chapter0000.ogg\n")) << empty.out;
  EXPECT_TRUE(none.list().empty());
}

// A full disk in chapter 1: the message of a failed write, and chapter 0,
// finished before, stays whole and playable.
TEST(OggTest, WriteFailureKeepsFinishedChapters) {
  scratch_dir dir;
  const std::string text = repeat("PARIS ", 10) + "CHAPTER " + repeat("PARIS ", 400);
  run_result r = run_ditsmith({"-O"}, text, dir.path(), 60 * 1024);
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.err.rfind("Error: Writing ", 0) == 0 &&
              r.err.ends_with("b to file Chapter0001.ogg failed: File too large. Exit.\n"))
      << r.err;
  EXPECT_EQ(r.out.find("Total words"), std::string::npos);
  const std::string first = dir.file("Chapter0000.ogg");
  ogg_file ogg = decode_ogg(first);
  EXPECT_EQ(ogg.audio.error, "");
  expect_complete_streams(first, 1);
  EXPECT_EQ(tone_count(ogg.audio), 10 * 14) << "every element of the ten words of chapter 0";
  EXPECT_EQ(ogg.links.at(0).comments["TITLE"], " - 0");
}

// A conversion from a file on a terminal shows its progress line in Ogg
// mode as well.
TEST(OggTest, ProgressLineOnATerminal) {
  scratch_dir dir;
  dir.write("book.txt", repeat("PARIS ", 60));
  run_result r = run_on_terminal({"-O", "book.txt"}, dir.path(), "Conversion time", "", false);
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("% read, "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(" of audio, chapter 0, "), std::string::npos);
  EXPECT_EQ(decode_ogg(dir.file("Chapter0000.ogg")).audio.error, "");
}
