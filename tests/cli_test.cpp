// End-to-end tests of the command line, the configuration file, the code
// table listing and the encoding guess, run against the real binary.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include <lame/lame.h>
#ifdef DITSMITH_OGG_TESTS
#include <vorbis/codec.h>
#endif

#include "tests/run_binary.h"

namespace {

// The notice a run prints for a configuration file it opens, with the name spelled as it was
// given. Tests join these notices in reading order, so a missing or skipped file has to show up as
// an absent notice.
std::string reading(const std::string& name) { return "Reading configuration file: " + name + "\n\n"; }

// Builds the settings block expected when no effective speed is set: wpm fills both the Speed and
// the Effective speed line. Chapter separator, word spaces, QRQ and encoder are fixed at their
// defaults, so it fits only runs that leave those alone.
std::string summary(int wpm, int freq, const std::string& encoding = "ISO 8859-1") {
  return "Speed: " + std::to_string(wpm) + "wpm, Freq: " + std::to_string(freq) +
         "Hz, Chapter: >CHAPTER<, Encoding: " + encoding + "\nEffective speed: " + std::to_string(wpm) +
         "wpm, Extra word spaces: 0.0, QRQ: 0min, reset QRQ: yes\nEncoder: MP3\n\n";
}

// Everything up to the end of the settings summary.
std::string head(const std::string& out) {
  // The same text closes summary(), so the result of head() can be compared for equality with
  // banner, notices and summary joined together.
  const std::string end = "Encoder: MP3\n\n";
  auto pos = out.find(end);
  // Without the marker the whole output comes back, so a run that stopped early fails the
  // comparison with all its text visible.
  return pos == std::string::npos ? out : out.substr(0, pos + end.size());
}

// Matches a complete line, not a part of one. The line feed put in front of out lets the first
// line match too; a last line without a line feed is not found.
bool has_line(const std::string& out, const std::string& line) {
  return ("\n" + out).find("\n" + line + "\n") != std::string::npos;
}

// Stdout of a plain no-output run of "PARIS " (2399 ms at the defaults).
std::string paris_run(const std::string& before_summary = "") {
  // The progress lines of a no-output run carry the .ogg name beside "Encoder: MP3", so both are
  // expected together. The conversion time changes from run to run; callers pass the real output
  // through stable_output, which leaves <masked> in its place.
  return banner() + before_summary + summary(25, 600) +
         "Starting Chapter0000.ogg\nwords: 1, time: 2s\nFinishing Chapter0000.ogg\n\n"
         "Total words: 1, total time: 2s\nConversion time: <masked>\n";
}

// ID3 version 1 artist field of an MP3 file, without its padding.
std::string id3_artist(const std::string& bytes) {
  // The tag is the last 128 bytes of the file and starts with "TAG". The size test has to come
  // first: for a shorter file size() - 128 would wrap to a huge position and compare would throw.
  if (bytes.size() < 128 || bytes.compare(bytes.size() - 128, 3, "TAG") != 0) return "<no tag>";
  // Three bytes of "TAG" and 30 bytes of title come before the artist, hence offset 33; the field
  // is 30 bytes long.
  std::string field = bytes.substr(bytes.size() - 128 + 33, 30);
  // The length 2 is needed because a plain C string would end at the NUL and give an empty set. If
  // the field is all padding, find_last_not_of returns npos, npos + 1 is 0, and the result is an
  // empty string.
  return field.substr(0, field.find_last_not_of(std::string("\0 ", 2)) + 1);
}

// The DITSMITH_..._BUILT macros must be string literals, as they are joined to the text around
// them; the expected usage thus follows the build. It stops right after "DESTDIR=" because the
// value there differs between installations, and the help test examines that part separately.
const char kUsage[] =
    "ditsmith [-w wpm] [-f freq] [-R risetime] [-F falltime]\n"
    "         [-s samplerate] [-b mp3bitrate] [-q mp3quality] [-p]\n"
    "         [-c chapter-separator] [-o outfile-name] [-Q minutes]\n"
    "         [-a author] [-t title] [-k comment] [-y year]\n"
    "         [-u] [-S ISO|UTF] [-n] [-e eff.wpm] [-W space]\n"
    "         [-N snr] [-B filter bandwidth] [-C filter center]\n"
    "         [-T 0..2] [-g filename] [-l words] [-d seconds]\n"
    "         [-j threads] [-r seed] [-m] [-M]\n"
    "         [-A qsb-rate[,depth]] [-H flutter-spread[,depth]]\n"
    "         [-z crashes-per-minute[,level[,decay]]]\n"
    "         [-I offset[,wpm[,level[,textfile]]]]\n"
    "         [-J spread[,weight[,drift]]] [-Y chirp[,settle]]\n"
    "         [-D depth] [-K] [-P]\n"
    "         [-V after|before|repeat,word|sentence,...]\n"
    "         [--letters set | --koch n] [--newest k]\n"
    "         [--drill groups[=n]|words[=n]|calls|qso|contest]\n"
    "         [infile]\n"
    "\n"
    "defaults: 25 WpM, 600Hz, RT=FT=50, s=11025Hz, b=16kbps,\n"
    "          c=\"CHAPTER\", o=\"Chapter\" infile = stdin\n"
    "\n"
    "Compile options: USE_LAME=YES USE_OGG=" DITSMITH_OGG_BUILT " USE_M4B=" DITSMITH_M4B_BUILT " USE_EPUB=" DITSMITH_EPUB_BUILT
    " USE_VOICE=" DITSMITH_VOICE_BUILT " DESTDIR=";

// After the build line and its empty line.
const char kLongOptionsHelp[] =
    "long options, each as its letter (--wpm 30 or --wpm=30):\n"
    "  -X --no-output          -O --ogg                -o --output\n"
    "  -w --wpm                -W --word-spaces        -e --effective-wpm\n"
    "  -f --frequency          -u --utf8               -c --separator\n"
    "  -k --comment            -Q --qrq                -R --rise-time\n"
    "  -p --no-paragraph-sign  -F --fall-time          -s --sample-rate\n"
    "  -b --bitrate            -q --quality            -a --author\n"
    "  -t --title              -y --year               -S --code-table\n"
    "  -h --help               -n --no-qrq-reset       -T --waveform\n"
    "  -N --noise              -B --bandwidth          -C --center\n"
    "  -g --guess-encoding     -d --chapter-seconds    -l --chapter-words\n"
    "  -E --config             -j --threads            -A --qsb\n"
    "  -H --flutter            -z --qrn                -I --qrm\n"
    "  -J --fist               -Y --chirp              -r --seed\n"
    "  -D --toc-depth          -K --keep-notes         -P --no-cover\n"
    "  -m --one-file           -M --m4b                -V --voice\n"
    "  --version\n"
    "\n"
    "long options without a letter:\n"
    "  --all-pages             --chapters list\n"
    "lessons (long names only; in a configuration file as name=value):\n"
    "  --letters set   send only words made of these characters\n"
    "  --koch n        the same with the first n (1 to 41) of the Koch order\n"
    "  --newest k      only words holding one of the last k characters known\n"
    "  --drill kind    make the text: groups[=n], words[=n], calls, qso, contest;\n"
    "                  -l words or -d seconds give its length (100 words)\n"
    "\n";

// All of standard error when the encoder refuses the sample rate. With -X a rate of 0 gets a
// message of its own instead, which is why the cases below hold -s 0 both with and without -X.
const char kLameFailed[] =
    "Failed: lame_init_params(gfp).\n\nPossible reason:\n"
    " * Bad sample rate, must be: 8k, 11.025k, 12k, 16k, 22.05k, 32k, 44.1k, 48k\n"
    " * Selected samplerate too high for selected bitrate.\n";

// Help takes effect at the point where it is parsed: the invalid "-w 0" behind it is never
// complained about. A configuration file is read before the command line, so h=1 there also comes
// ahead of the bad speed.
TEST(CliHelp, PrintsUsageAtItsPlaceAndExitsZero) {
  static const struct {
    const char* name;
    const char* config;  // ditsmith.conf, or nullptr for none
    std::vector<std::string> args;
  } cases[] = {
      {"option", nullptr, {"-h"}},
      {"before an invalid speed", nullptr, {"-h", "-w", "0"}},
      {"config line before the command line", "h=1\n", {"-w", "0"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    scratch_dir d;
    if (c.config) d.write("ditsmith.conf", c.config);
    run_result r = run_ditsmith(c.args, "E ", d.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    const std::string before = banner() + (c.config ? reading("ditsmith.conf") : "") + kUsage;
    // This must be an ASSERT: if the output were shorter than before, the substr below would throw
    // instead of giving a readable failure.
    ASSERT_EQ(r.out.substr(0, before.size()), before);
    // The install prefix is chosen at build time: one non-empty path.
    const std::string rest = r.out.substr(before.size());
    // The prefix runs up to the first empty line. With "DESTDIR=/opt" rest starts "/opt\n\nlong
    // options", so line_end is 4 and the long option help is compared from position 6.
    const std::size_t line_end = rest.find("\n\n");
    ASSERT_NE(line_end, std::string::npos);
    EXPECT_EQ(rest.substr(line_end + 2), kLongOptionsHelp);
    const std::string dir = rest.substr(0, line_end);
    // front() is undefined on an empty string, so an empty prefix has to end the test here.
    ASSERT_GE(dir.size(), 1u);
    EXPECT_EQ(dir.front(), '/') << dir;
    // The search above stops at a double line feed only, so a single one could still sit inside
    // dir; this makes sure the path is one line.
    EXPECT_EQ(dir.find('\n'), std::string::npos) << dir;
    std::vector<std::string> left = d.list();
    // The configuration file was put there by the test itself. Once it is dropped, anything left
    // would be output that a help run must not create.
    if (c.config) left.erase(left.begin());
    EXPECT_TRUE(left.empty());
  }
}

constexpr char kWordGapTooLong[] =
    "Error: Extra word spaces (-W) too large: one word gap would need more than 67108864 samples!\n";

// The values are rejected before the settings summary: standard output holds the banner alone,
// standard error exactly one message, and no file is left behind. The bit rates 7 and 321 lie just
// outside the accepted 8 to 320, and the thread counts check that one encoder and several report
// the same text.
TEST(CliOptions, InvalidValuesEndTheRunWithStatusOne) {
  static const struct {
    std::vector<std::string> args;
    // The complete standard error, compared for equality, so a second message after the first
    // would fail the case.
    const char* err;
  } cases[] = {
      {{"-w", "0"}, "Error: Speed (-w) must be > 0!\n"},
      {{"-w", "abc"}, "Error: Speed (-w) must be > 0!\n"},
      {{"-w", "-5"}, "Error: Speed (-w) must be > 0!\n"},
      {{"-e", "0"}, "Error: Eff. speed (-e) must be > 0!\n"},
      {{"-Q", "0"}, "Error: QRQ time (-Q) must be > 0!\n"},
      {{"-X", "-s", "0"}, "Error: Sample rate (-s) must be > 0!\n"},
      {{"-X", "-s", "-8000"}, "Error: Sample rate (-s) must be > 0!\n"},
      {{"-s", "44000"}, kLameFailed},
      {{"-s", "0"}, kLameFailed},
      // Bit rates no MP3 stream has, on the one encoder and on threads.
      {{"-j", "1", "-b", "-2147483648"}, "Error: Bit rate (-b) -2147483648 kbit/s cannot be encoded as MP3; use 8 to 320.\n"},
      {{"-j", "4", "-b", "-2147483648"}, "Error: Bit rate (-b) -2147483648 kbit/s cannot be encoded as MP3; use 8 to 320.\n"},
      {{"-j", "2", "-b", "2147483647"}, "Error: Bit rate (-b) 2147483647 kbit/s cannot be encoded as MP3; use 8 to 320.\n"},
      {{"-j", "1", "-b", "0"}, "Error: Bit rate (-b) 0 kbit/s cannot be encoded as MP3; use 8 to 320.\n"},
      {{"-b", "7"}, "Error: Bit rate (-b) 7 kbit/s cannot be encoded as MP3; use 8 to 320.\n"},
      {{"-s", "48000", "-b", "321"}, "Error: Bit rate (-b) 321 kbit/s cannot be encoded as MP3; use 8 to 320.\n"},
      // One element or gap beyond 67,108,864 samples ends the run before
      // any buffer is allocated.
      {{"-X", "-W", "18120"}, kWordGapTooLong},
      {{"-W", "1e30"}, kWordGapTooLong},
      {{"-X", "-w", "1", "-s", "9319288"}, "Error: Speed (-w) too low for the sample rate (-s): one element would "
                                            "need more than 67108864 samples!\n"},
      {{"-X", "-w", "100", "-e", "1", "-s", "5345134"}, "Error: Eff. speed (-e) too low for the sample rate (-s): "
                                                        "one character gap would need more than 67108864 samples!\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(join(c.args));
    scratch_dir d;
    run_result r = run_ditsmith(c.args, "E ", d.path());
    EXPECT_EQ(r.status, 1);
    // Nothing but the banner: the checks, including the encoder's own refusal of 44000 Hz, come
    // before the summary is printed.
    EXPECT_EQ(r.out, banner());
    EXPECT_EQ(r.err, c.err);
    EXPECT_TRUE(d.list().empty());
  }
}

// The largest extra word space whose gap still fits one write is taken.
TEST(CliOptions, ExtraWordSpaceJustBelowTheCeilingIsTaken) {
  scratch_dir d;
  // One step below the 18120 that the test above expects to be refused at the same speed and
  // sample rate. Together the two pin the limit to a single step, so a change in how a word gap is
  // counted shows up in one of them.
  run_result r = run_ditsmith({"-X", "-W", "18119"}, "", d.path());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_NE(r.out.find("Extra word spaces: 18119.0, "), std::string::npos) << r.out;
}

TEST(CliOptions, ValuesShowInTheSettingsSummary) {
  // Longer than the separator can be: the summary must show its first 78 characters and drop the
  // other 22 without a message.
  const std::string sep100(100, 's');
  const struct {
    std::vector<std::string> args;
    // One complete line of the summary, not the whole block, since the options tested change
    // different lines. A number is read up to the first character that does not fit, so "30x"
    // counts as 30.
    std::string line;
  } cases[] = {
      {{"-w", "30x"}, "Speed: 30wpm, Freq: 600Hz, Chapter: >CHAPTER<, Encoding: ISO 8859-1"},
      {{"-w30"}, "Speed: 30wpm, Freq: 600Hz, Chapter: >CHAPTER<, Encoding: ISO 8859-1"},
      // Saturation, not wrap-around (2^32 + 1 would wrap to 1).
      {{"-w", "4294967297"}, "Speed: 2147483647wpm, Freq: 600Hz, Chapter: >CHAPTER<, Encoding: ISO 8859-1"},
      {{"-f", "-99999999999"}, "Speed: 25wpm, Freq: -2147483648Hz, Chapter: >CHAPTER<, Encoding: ISO 8859-1"},
      {{"-l", "99999999999"}, "Chapter limit: 2147483647 words, Encoder: MP3"},
      {{"-c", sep100}, "Speed: 25wpm, Freq: 600Hz, Chapter: >" + std::string(78, 's') + "<, Encoding: ISO 8859-1"},
      {{"-u"}, "Speed: 25wpm, Freq: 600Hz, Chapter: >CHAPTER<, Encoding: UTF-8"},
      // Options may follow the input argument.
      {{"-", "-w", "31"}, "Speed: 31wpm, Freq: 600Hz, Chapter: >CHAPTER<, Encoding: ISO 8859-1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(join(c.args));
    scratch_dir d;
    // -X goes first so that the runs write no audio; the options under test follow it and keep
    // their own order.
    std::vector<std::string> args = {"-X"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    run_result r = run_ditsmith(args, "E ", d.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(has_line(head(r.out), c.line)) << r.out;
  }
}

// The accepted range includes -10, while 11 and -11 fall outside it. An out-of-range value also
// cancels a valid one given earlier: "-N 5 -N 11" must end without noise, not with the 5 still in
// force.
TEST(CliOptions, SnrOutOfRangeWarnsAndLeavesNoiseOff) {
  scratch_dir plain_dir;
  ASSERT_EQ(run_ditsmith({}, "E ", plain_dir.path()).status, 0);
  const std::string plain = plain_dir.read("Chapter0000.mp3");
  // An empty reference would make the comparisons below meaningless, so the plain run must have
  // produced audio.
  ASSERT_FALSE(plain.empty());

  // Without noise the output is deterministic; with noise it is random.
  static const struct {
    std::vector<std::string> args;
    const char* err;
    // Whether the file must differ from the plain run. For the refused values it has to be
    // identical byte for byte, which shows that the noise is really off and not just reported so.
    bool noise;
  } cases[] = {
      {{"-N", "11"}, "Warning: SNR 11dB not implemented. Noise disabled.\n\n", false},
      {{"-N", "-11"}, "Warning: SNR -11dB not implemented. Noise disabled.\n\n", false},
      {{"-N", "5", "-N", "11"}, "Warning: SNR 11dB not implemented. Noise disabled.\n\n", false},
      {{"-N", "-10"}, "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(join(c.args));
    scratch_dir d;
    run_result r = run_ditsmith(c.args, "E ", d.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(d.list(), std::vector<std::string>{"Chapter0000.mp3"});
    EXPECT_EQ(d.read("Chapter0000.mp3") != plain, c.noise);
  }
}

// A bad option is reported and skipped, and the run goes on with the default settings. A -w
// without its value therefore leaves the speed at 25, and the output equals that of a run without
// the faulty option.
TEST(CliOptions, ParserDiagnosticsDoNotStopTheRun) {
  static const struct {
    std::vector<std::string> args;
    // The option parser starts its messages with the program name as it was called, here the path
    // in DITSMITH_BINARY, so the expected text is put together from that macro.
    std::string err;
  } cases[] = {
      {{"-X", "-Z"}, std::string(DITSMITH_BINARY) + ": invalid option -- 'Z'\n"},
      {{"-X", "-w"}, std::string(DITSMITH_BINARY) + ": option requires an argument -- 'w'\n"},
      {{"-X", "--bogus"}, std::string(DITSMITH_BINARY) + ": unrecognized option '--bogus'\n"},
      {{"-X", "--wpm"}, std::string(DITSMITH_BINARY) + ": option '--wpm' requires an argument\n"},
      {{"-X", "--utf8=1"}, std::string(DITSMITH_BINARY) + ": option '--utf8' doesn't allow an argument\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(join(c.args));
    scratch_dir d;
    run_result r = run_ditsmith(c.args, "PARIS ", d.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(stable_output(r.out), paris_run());
  }
}

// Each long option does what its letter does: the same output, messages and
// files, with the value attached ("--wpm=30") or in the next argument.
TEST(CliOptions, LongOptionsActAsTheirLetters) {
  const bool ogg = std::string(DITSMITH_OGG_BUILT) == "YES";
  static const struct {
    std::vector<std::string> long_args;
    std::vector<std::string> short_args;
    // Set for a case that asks for the Ogg encoder; builds without it skip the case.
    bool needs_ogg;
  } cases[] = {
      {{"--no-output", "--wpm=30", "--effective-wpm", "12", "--frequency", "700", "--word-spaces", "1.5", "--utf8",
        "--separator", "KAPITEL", "--qrq", "5", "--no-qrq-reset", "--waveform", "SQUARE", "--noise", "-3",
        "--bandwidth", "1500", "--center", "900", "--chapter-seconds", "60", "--chapter-words", "500", "--rise-time",
        "40", "--fall-time", "60", "--sample-rate", "22050", "--no-paragraph-sign", "--threads", "-1"},
       {"-X", "-w30", "-e", "12", "-f", "700", "-W", "1.5", "-u", "-c", "KAPITEL", "-Q", "5", "-n", "-T", "SQUARE",
        "-N", "-3", "-B", "1500", "-C", "900", "-d", "60", "-l", "500", "-R", "40", "-F", "60", "-s", "22050", "-p",
        "-j", "-1"},
       false},
      {{"--output", "Book", "--bitrate", "32", "--quality", "2", "--author", "Club", "--title", "Golden", "--comment",
        "Practice", "--year", "2026", "--threads", "2"},
       {"-o", "Book", "-b", "32", "-q", "2", "-a", "Club", "-t", "Golden", "-k", "Practice", "-y", "2026", "-j", "2"},
       false},
      {{"--qsb", "0.3,shallow", "--flutter=12", "--qrn", "10,-3,80", "--qrm", "300,20,-6", "--fist", "10,3.2,5",
        "--chirp", "20,40", "--seed", "5"},
       {"-A", "0.3,shallow", "-H", "12", "-z", "10,-3,80", "-I", "300,20,-6", "-J", "10,3.2,5", "-Y", "20,40", "-r",
        "5"},
       false},
      {{"--ogg", "--config", "other.conf"}, {"-O", "-E", "other.conf"}, true},
      {{"--one-file", "--title", "Book"}, {"-m", "-t", "Book"}, false},
      {{"--help"}, {"-h"}, false},
      {{"--code-table", "ISO"}, {"-S", "ISO"}, false},
      {{"--guess-encoding=other.conf"}, {"-g", "other.conf"}, false},
  };
  for (const auto& c : cases) {
    if (c.needs_ogg && !ogg) continue;
    SCOPED_TRACE(join(c.long_args));
    // Each spelling runs in a directory of its own, so the second run cannot overwrite the files
    // of the first before they are compared.
    scratch_dir by_name, by_letter;
    // Both directories get the file in every case, whether the case names it or not, which keeps
    // the two listings comparable.
    for (const scratch_dir* d : {&by_name, &by_letter}) d->write("other.conf", "f=750\nt=Other\n");
    const std::string text = "PARIS CHAPTER two. ";
    run_result l = run_ditsmith(c.long_args, text, by_name.path());
    run_result s = run_ditsmith(c.short_args, text, by_letter.path());
    EXPECT_EQ(l.status, s.status);
    EXPECT_EQ(l.err, s.err);
    // The help, code table and guess runs end without a conversion and have no time to mask, so
    // their output is compared as it is.
    const bool converted = l.out.find("Conversion time") != std::string::npos;
    EXPECT_EQ(converted ? stable_output(l.out) : l.out, converted ? stable_output(s.out) : s.out);
    // The files are read by name from both directories next, so the lists have to agree first.
    ASSERT_EQ(by_name.list(), by_letter.list());
    // EXPECT_TRUE on the comparison instead of EXPECT_EQ, which would print the binary contents of
    // both audio files on a failure; the name is enough.
    for (const auto& name : by_name.list()) EXPECT_TRUE(by_name.read(name) == by_letter.read(name)) << name;
  }
}

// --version names the program and its version (the banner), then each
// library built in with the version of the one loaded.
TEST(CliOptions, VersionNamesTheLibrariesBuiltIn) {
  // The version is asked of the library the test itself is linked with, so the test holds for any
  // release as long as the binary loads the same one.
  std::string libraries = std::string("libmp3lame ") + get_lame_version() + "\n";
#ifdef DITSMITH_OGG_TESTS
  const std::string vorbis = vorbis_version_string();
  // Takes the part after the last space: "name 9" gives "9". The expected text stops after "libogg
  // ", leaving that version and any libraries after it open; the check on the final line feed
  // covers the end.
  libraries += "libvorbis " + vorbis.substr(vorbis.rfind(' ') + 1) + "\nlibogg ";
#endif
  scratch_dir d;
  // "-w 0" would end the run with an error if it were reached; status 0 and an empty standard
  // error show that --version ends the run first.
  run_result r = run_ditsmith({"-X", "--version", "-w", "0"}, "E ", d.path());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out.substr(0, banner().size() + libraries.size()), banner() + libraries);
  EXPECT_TRUE(r.out.ends_with("\n")) << r.out;
  EXPECT_TRUE(d.list().empty());
}

// Option O picks the Ogg Vorbis encoder where the build has one; elsewhere
// it warns, on standard error like every message of the options. X and O:
// the last one given wins.
TEST(CliOptions, OggOptionPicksOggOrWarns) {
  const bool ogg = std::string(DITSMITH_OGG_BUILT) == "YES";
  // Empty in a build with Ogg, so the same comparison of standard error serves both builds.
  const std::string warning = ogg ? "" : "Warning: ditsmith was compiled without OGG support! Using Lame encoder.\n\n";
  static const struct {
    std::vector<std::string> args;
    const char* config;
    const char* ogg_encoder;  // summary's encoder and the files, in a build with Ogg
    std::vector<std::string> ogg_files;
    const char* lame_encoder;  // the same without Ogg
    std::vector<std::string> lame_files;
  } cases[] = {
      {{"-X", "-O"}, nullptr, "OGG", {"Chapter0000.ogg"}, "MP3", {}},
      {{"-O"}, nullptr, "OGG", {"Chapter0000.ogg"}, "MP3", {"Chapter0000.mp3"}},
      {{"-O", "-X"}, nullptr, "MP3", {}, "MP3", {}},
      {{}, "O=1\n", "OGG", {"Chapter0000.ogg"}, "MP3", {"Chapter0000.mp3"}},
      {{"-X"}, "O=1\n", "MP3", {}, "MP3", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(join(c.args) + (c.config ? " with ditsmith.conf " + std::string(c.config) : ""));
    scratch_dir d;
    if (c.config) d.write("ditsmith.conf", c.config);
    run_result r = run_ditsmith(c.args, "PARIS ", d.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, warning);
    EXPECT_NE(r.out.find("Encoder: " + std::string(ogg ? c.ogg_encoder : c.lame_encoder) + "\n\n"), std::string::npos)
        << r.out;
    std::vector<std::string> files = d.list();
    // The test wrote this file itself; what remains is what the run produced.
    if (c.config) files.erase(std::find(files.begin(), files.end(), "ditsmith.conf"));
    EXPECT_EQ(files, ogg ? c.ogg_files : c.lame_files);
  }
  if (!ogg) {
    // Nothing but the warning changes.
    scratch_dir d;
    run_result r = run_ditsmith({"-X", "-O"}, "PARIS ", d.path());
    EXPECT_EQ(stable_output(r.out), paris_run());
  }
}

// The default file is read first, then the options from left to right, and a later setting
// replaces an earlier one. -E reads its file at its own place in that order: with "-w 40 -E
// other.conf" the w=30 in the file wins, and with the two swapped the 40 does.
TEST(CliConfig, FileAndOptionsApplyInOrder) {
  // 1 + 100 + 5 = 106 characters, more than the 79 that one piece of a configuration line can
  // hold.
  const std::string long_name = std::string("c").append(100, 'n').append(".conf");
  // Lines are taken in pieces of 79 characters, and each piece is parsed as a line of its own. 79
  // times 'x' fill the first piece, so w=33 opens the second and counts. "w=33" and 75 blanks are
  // also 79 characters, so f=700 starts the next piece and both settings apply.
  const struct {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;
    std::vector<std::string> args;
    std::string head;
    // A file that names itself, directly or through another, is skipped with a warning, and the
    // rest of the file still applies: w=34 takes effect after the refused E line.
    // "./ditsmith.conf" is recognized too, so a different spelling of the path does not get around
    // the check.
    std::string err;
  } cases[] = {
      {"command line overrides the file",
       {{"ditsmith.conf", "w=30\n"}},
       {"-w", "40"},
       banner() + reading("ditsmith.conf") + summary(40, 600), ""},
      {"-E reads at its position",
       {{"ditsmith.conf", "f=700\n"}, {"other.conf", "w=30\n"}},
       {"-w", "40", "-E", "other.conf"},
       banner() + reading("ditsmith.conf") + reading("other.conf") + summary(30, 700), ""},
      {"options after -E override it",
       {{"other.conf", "w=30\n"}},
       {"-E", "other.conf", "-w", "40"},
       banner() + reading("other.conf") + summary(40, 600), ""},
      {"blanks around the equals sign",
       {{"ditsmith.conf", "w = 30\n"}},
       {},
       banner() + reading("ditsmith.conf") + summary(25, 600),
       ""},
      {"value ends at a blank; last line without line feed",
       {{"ditsmith.conf", "a=CW audio\nw=31"}},
       {},
       banner() + reading("ditsmith.conf") + summary(31, 600), ""},
      {"CR LF line ends",
       {{"ditsmith.conf", "w=32\r\nf=650\r\n"}},
       {},
       banner() + reading("ditsmith.conf") + summary(32, 650),
       ""},
      {"long line read in pieces of 79",
       {{"ditsmith.conf", std::string(79, 'x') + "w=33\n"}},
       {},
       banner() + reading("ditsmith.conf") + summary(33, 600), ""},
      {"both pieces of a long line apply",
       {{"ditsmith.conf", "w=33" + std::string(75, ' ') + "f=700\n"}},
       {},
       banner() + reading("ditsmith.conf") + summary(33, 700), ""},
      {"[mappings] ends the options",
       {{"ditsmith.conf", "f=650\n[mappings]\nw=30\n"}},
       {},
       banner() + reading("ditsmith.conf") + summary(25, 650), ""},
      {"u=1 selects UTF-8",
       {{"ditsmith.conf", "u=1\n"}},
       {},
       banner() + reading("ditsmith.conf") + summary(25, 600, "UTF-8"),
       ""},
      {"missing -E file is skipped silently", {}, {"-E", "missing.conf"}, banner() + summary(25, 600), ""},
      {"long -E name kept whole",
       {{long_name, "w=35\n"}},
       {"-E", long_name},
       banner() + reading(long_name) + summary(35, 600), ""},
      {"file naming itself",
       {{"ditsmith.conf", "E=ditsmith.conf\nw=34\n"}},
       {},
       banner() + reading("ditsmith.conf") + summary(34, 600),
       "Warning: Configuration file ditsmith.conf is already being read. Skipped.\n"},
      {"file naming itself through another",
       {{"ditsmith.conf", "E=b.conf\nw=34\n"}, {"b.conf", "E=./ditsmith.conf\nf=700\n"}},
       {},
       banner() + reading("ditsmith.conf") + reading("b.conf") + summary(34, 700),
       "Warning: Configuration file ./ditsmith.conf is already being read. Skipped.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    scratch_dir d;
    for (const auto& [name, text] : c.files) d.write(name, text);
    std::vector<std::string> args = {"-X"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    run_result r = run_ditsmith(args, "E ", d.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, c.err);
    // Equality over the whole head checks the settings and also which files were announced, and in
    // what order.
    EXPECT_EQ(head(r.out), c.head);
  }
}

// In a file the value ends at the first blank, so "a=CW audio" gives "CW"; on the command line the
// shell-style argument is taken whole. With neither, the default artist appears.
TEST(CliConfig, AuthorValueEndsAtBlankInFileOnly) {
  static const struct {
    const char* config;
    std::vector<std::string> args;
    const char* artist;
  } cases[] = {
      {nullptr, {}, "CW audio book"},
      {"a=CW audio\n", {}, "CW"},
      {nullptr, {"-a", "CW audio"}, "CW audio"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.config ? c.config : "") + join(c.args));
    scratch_dir d;
    if (c.config) d.write("ditsmith.conf", c.config);
    // Runs without -X, because the artist can only be read from the tag of a finished MP3 file.
    run_result r = run_ditsmith(c.args, "E ", d.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(id3_artist(d.read("Chapter0000.mp3")), c.artist);
  }
}

// No argument, "-" and an empty argument all mean standard input. After "--" the "-w" is no longer
// an option that lacks its value, and the text still comes from standard input.
TEST(CliInput, ArgumentSelectsFileOrStandardInput) {
  static const struct {
    std::vector<std::string> args;
    // Left empty where in.txt is to be read, so the one word in the expected output can only have
    // come from the file.
    const char* stdin_text;
  } cases[] = {
      {{"-X"}, "PARIS "},
      {{"-X", "-"}, "PARIS "},
      {{"-X", ""}, "PARIS "},
      {{"-X", "in.txt"}, ""},
      {{"-X", "in.txt", "missing.txt"}, ""},  // only the first argument counts
      {{"-X", "--", "-w"}, "PARIS "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(join(c.args));
    scratch_dir d;
    d.write("in.txt", "PARIS ");
    run_result r = run_ditsmith(c.args, c.stdin_text, d.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(stable_output(r.out), paris_run());
  }
}

TEST(CliInput, UnreadableFileEndsTheRun) {
  // A directory is refused with the same message as a name that does not exist, so the run does
  // not treat it as empty input.
  for (const char* name : {"missing.txt", "adir"}) {
    SCOPED_TRACE(name);
    scratch_dir d;
    ASSERT_EQ(mkdir(d.file("adir").c_str(), 0755), 0);
    run_result r = run_ditsmith({name}, "E ", d.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, banner());
    EXPECT_EQ(r.err, std::string("Error: Cannot open file ") + name + ". Exit.\n");
    // The directory was there before the run; no chapter file may have been started.
    EXPECT_EQ(d.list(), std::vector<std::string>{"adir"});
    // The directory was made with mkdir and not through scratch_dir, so the test removes it
    // itself.
    rmdir(d.file("adir").c_str());
  }
}

// Splits at line feeds and keeps empty lines. A final line feed adds no empty entry: "a\nb" and
// "a\nb\n" both give two lines, so a caller that cares about the last line feed has to check it
// separately.
std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0, nl;
  while ((nl = text.find('\n', start)) != std::string::npos) {
    lines.push_back(text.substr(start, nl - start));
    start = nl + 1;
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

// The argument selects the ISO table when it contains "ISO" in capitals, so "xISOx" does too,
// while "iso" gets the UTF-8 table.
TEST(CliListing, PrintsTheChosenTable) {
  static const struct {
    const char* arg;
    const char* charset;
    const char* title;
    // Codes run from 0 without gaps, so the last one is rows - 1: 255 for ISO 8859-1 and 1920 for
    // UTF-8.
    int rows;
    std::vector<std::string> samples;
  } cases[] = {
      {"ISO", "iso-8859-1", "ISO 8859-1", 256,
       {"<tr><td>0</td><td>&#0;</td><td>&nbsp;</td></tr>", "<tr><td>38</td><td>&#38;</td><td>. ...</td></tr>",
        "<tr><td>60</td><td>&#60;</td><td>&nbsp;</td></tr>", "<tr><td>160</td><td>&#160;</td><td> </td></tr>",
        "<tr><td>255</td><td>&#255;</td><td>-.--</td></tr>"}},
      {"xISOx", "iso-8859-1", "ISO 8859-1", 256, {"<tr><td>160</td><td>&#160;</td><td> </td></tr>"}},
      {"iso", "utf-8", "UTF-8", 1921,
       {"<tr><td>65</td><td>&#65;</td><td>.-</td></tr>", "<tr><td>196</td><td>&#196;</td><td>.-.-</td></tr>",
        "<tr><td>215</td><td>&#215;</td><td>&nbsp;</td></tr>",
        "<tr><td>1920</td><td>&#1920;</td><td>&nbsp;</td></tr>"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arg);
    scratch_dir d;
    // The invalid speed after -S goes unreported, which shows that the listing ends the run where
    // the option stands.
    run_result r = run_ditsmith({"-S", c.arg, "-w", "0"}, "", d.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(d.list().empty());
    const std::string top = banner() +
                            "<html><head><META HTTP-EQUIV=\"CONTENT-TYPE\" CONTENT=\"text/html;charset=" +
                            c.charset + "\"></head>\n<body><h1>ditsmith codetables</h1>\n<h2>" + c.title +
                            "</h2><table border=\"1\">\n<tr><th>Decimal</th><th>Symbol</th><th>CW</th></tr>\n";
    ASSERT_EQ(r.out.substr(0, top.size()), top);
    const std::vector<std::string> rows = split_lines(r.out.substr(top.size()));
    // One line more than the table has rows, for the closing tags. It must be an ASSERT because
    // the loop below indexes rows up to c.rows - 1.
    ASSERT_EQ(rows.size(), static_cast<size_t>(c.rows) + 1);
    EXPECT_EQ(rows.back(), "</table></body></html>");
    EXPECT_EQ(r.out.back(), '\n');
    for (int i = 0; i < c.rows; i++) {
      const std::string start = "<tr><td>" + std::to_string(i) + "</td><td>&#" + std::to_string(i) + ";</td><td>";
      ASSERT_EQ(rows[i].substr(0, start.size()), start) << "row " << i;
      // "</td></tr>" is 10 characters long. The check before it has already shown that the row is
      // at least as long as start, so the subtraction cannot wrap.
      ASSERT_EQ(rows[i].substr(rows[i].size() - 10), "</td></tr>") << "row " << i;
    }
    // The loop above checks just the frame of the rows; these samples check the code column, where
    // a character without a code shows as &nbsp;.
    for (const auto& s : c.samples)
      EXPECT_TRUE(has_line(r.out, s)) << s;
  }
}

// One complete multi-byte sequence is enough for UTF-8: the byte-order mark is itself such a
// sequence, and the lone \xe9 after it does not change the result. With none, as in an empty file,
// the guess is ISO 8859-1. In \xc3\xc3\xa4 the second byte is used up as the failed partner of the
// first, so the valid pair behind it is not seen.
TEST(CliGuess, TellsUtf8FromIso) {
  static const struct {
    const char* name;
    // Some literals are split, as in "\xa4" "c", because a hex escape takes in all hex digits that
    // follow and would swallow the c.
    std::string bytes;
    const char* guess;
  } cases[] = {
      {"two-byte sequence", "ab\xc3\xa4" "c", "UTF-8"},
      {"three-byte sequence", "x\xe2\x80\x94y", "UTF-8"},
      {"four-byte sequence", "x\xf0\x9f\x98\x80y", "UTF-8"},
      {"three-byte lead with one continuation", "x\xe2\x80y", "ISO 8859-1"},
      {"partner byte is consumed", "\xc3\xc3\xa4", "ISO 8859-1"},
      {"ISO 8859-1 umlaut", "x\xe4y", "ISO 8859-1"},
      {"empty file", "", "ISO 8859-1"},
      {"byte-order mark before ISO 8859-1 text", "\xef\xbb\xbf" "caf\xe9", "UTF-8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    scratch_dir d;
    d.write("in.txt", c.bytes);
    run_result r = run_ditsmith({"-g", "in.txt", "-w", "0"}, "", d.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    // The guess replaces the conversion: no summary follows it, and the invalid speed after -g is
    // not reported.
    EXPECT_EQ(r.out, banner() + "Guessed file format of in.txt: " + c.guess + "\n\n");
    EXPECT_EQ(d.list(), std::vector<std::string>{"in.txt"});
  }
}

// Unlike a missing -E file, which is skipped silently, a missing file for -g ends the run with
// status 1 and the same message as an unreadable input file.
TEST(CliGuess, MissingFileIsAnError) {
  scratch_dir d;
  run_result r = run_ditsmith({"-g", "missing.txt"}, "", d.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, banner());
  EXPECT_EQ(r.err, "Error: Cannot open file missing.txt. Exit.\n");
}

}  // namespace
