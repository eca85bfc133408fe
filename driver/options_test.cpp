/*
 * Checks how option values end up in the cw_param record, which values are refused, and whether
 * the help and the option tables agree. A refusal ends the run, so end_status installs a handler
 * that throws the status, catches it and lets the test process go on. Each record is first filled
 * by init_cwp, then changed through the functions under test and compared. config_file supplies
 * real files where one is read, and conditions puts many fields on one line so that a stray change
 * in one of them shows.
 */
#include "driver/options.h"

#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <set>
#include <filesystem>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "base/fatal.h"

namespace {

// Carries the exit status from the handler to end_status. It is a type of its own, so the catch
// there does not swallow other exceptions.
struct run_ended {
  int status;
};

// end_run must not come back to its caller, so the handler leaves by throwing. The stack unwinds
// on the way, which runs the destructors of the code under test.
[[noreturn]] void throw_status(int status) { throw run_ended{status}; }

// The status the call ends the run with through a throwing end_run
// handler, or -1 when it returns.
int end_status(const std::function<void()>& call) {
  // The handler is global to the process, so it is set just for the call and cleared afterwards.
  // -1 can stand for "returned" because the runs ended here use 0 and 1.
  set_end_run_handler(throw_status);
  int status = -1;
  try {
    call();
  } catch (const run_ended& e) {
    status = e.status;
  }
  set_end_run_handler(nullptr);
  return status;
}

// Counts the entries of /proc/self/fd, which Linux provides. The iterator's own descriptor is
// counted as well, so only the difference between two calls means anything.
int open_descriptors() {
  int n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) n++;
  return n;
}

// A configuration file in a temporary directory, holding what was written
// last; removed afterwards.
class config_file {
 public:
  config_file() {
    // mkdtemp writes the generated name over the X characters, so this has to be a writable array
    // and not a pointer to a literal.
    char dir[] = "/tmp/ditsmith-config-XXXXXX";
    // EXPECT and not ASSERT, because the ASSERT macros return from the function and cannot be used
    // in a constructor.
    EXPECT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
    name_ = dir_ + "/ditsmith.conf";
  }
  ~config_file() {
    // The file goes first, since rmdir removes only an empty directory. When nothing was written,
    // unlink just fails and the directory is still removed.
    unlink(name_.c_str());
    rmdir(dir_.c_str());
  }
  // Mode "w" empties the existing file and keeps its inode, so a file written twice has the same
  // identity for readconfig. A failed ASSERT leaves this method but not the test that called it.
  void write(const std::string& bytes) {
    FILE* f = std::fopen(name_.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  const std::string& name() const { return name_; }

 private:
  std::string dir_;
  std::string name_;
};

}  // namespace

// "1e3" gives 1 because the conversion stops at the first character that is no digit. The two long
// numbers lie beyond int on either side and saturate.
TEST(LenientIntTest, KnownAnswers) {
  static const struct {
    const char* text;
    int value;
  } cases[] = {
      {"30", 30},         {"30x", 30},          {"  -5", -5},          {"+7", 7},
      {"abc", 0},         {"", 0},              {"1e3", 1},            {"99999999999", INT_MAX},
      {"-99999999999", INT_MIN},
  };
  for (const auto& c : cases) EXPECT_EQ(lenient_int(c.text), c.value) << "\"" << c.text << "\"";
}

// Applies many letters to one record and compares at the end, so a letter that wrote to another's
// field would show. '?' and 'Z' stand for unknown letters and must leave the fields compared below
// as they are.
TEST(SetParameterTest, StoresValues) {
  cw_param cwp;
  init_cwp(cwp);
  setparameter('w', "30x", cwp);
  setparameter('W', "0.5", cwp);
  setparameter('f', "700", cwp);
  setparameter('u', nullptr, cwp);
  setparameter('p', nullptr, cwp);
  setparameter('n', nullptr, cwp);
  setparameter('X', nullptr, cwp);
  setparameter('s', "8000", cwp);
  setparameter('B', "2100", cwp);
  setparameter('C', "900", cwp);
  setparameter('d', "10", cwp);
  setparameter('l', "3", cwp);
  setparameter('?', nullptr, cwp);
  setparameter('Z', "1", cwp);
  EXPECT_EQ(cwp.wpm, 30);
  EXPECT_FLOAT_EQ(cwp.ews, 0.5f);
  EXPECT_EQ(cwp.freq, 700);
  EXPECT_EQ(cwp.encoding, kEncodingUtf8);
  EXPECT_EQ(cwp.paragraph_bt, 0);
  EXPECT_EQ(cwp.reset_qrq, 0);
  EXPECT_EQ(cwp.encoder, kEncoderNone);
  EXPECT_EQ(cwp.samplerate, 8000);
  EXPECT_EQ(cwp.bandpass_bw, 2100);
  EXPECT_EQ(cwp.bandpass_fc, 900);
  EXPECT_EQ(cwp.chapterseconds, 10);
  EXPECT_EQ(cwp.chapterwords, 3);
}

// Each value is longer than its limit: 78 characters for separator, author and comment, 75 for the
// title, 4 for the year, so "20211" becomes "2021". The output name has no limit.
TEST(SetParameterTest, TextsAreCutToTheirLongestValue) {
  cw_param cwp;
  init_cwp(cwp);
  const std::string hundred(100, 'x');
  setparameter('c', hundred.c_str(), cwp);
  setparameter('t', std::string(80, 't').c_str(), cwp);
  setparameter('a', hundred.c_str(), cwp);
  setparameter('k', hundred.c_str(), cwp);
  setparameter('y', "20211", cwp);
  setparameter('o', hundred.c_str(), cwp);
  EXPECT_EQ(cwp.chapterstr, hundred.substr(0, 78));
  EXPECT_EQ(cwp.id3_title, std::string(75, 't'));
  EXPECT_EQ(cwp.id3_author.size(), 78u);
  EXPECT_EQ(cwp.id3_comment.size(), 78u);
  EXPECT_EQ(cwp.id3_year, "2021");
  EXPECT_EQ(cwp.chapterfilename, hundred) << "file names are kept whole";
}

// "10" and "12" show the order of the tests: 0 is looked for before 1, and 1 before 2. Lower-case
// "square" matches nothing.
TEST(SetParameterTest, Waveform) {
  static const struct {
    const char* value;
    int waveform;
  } cases[] = {
      {"10", 0}, {"12", 1}, {"2", 2}, {"SQUARE", 2}, {"SAWTOOTH", 1}, {"SINE", 0}, {"square", 1}, {"x", 1},
  };
  for (const auto& c : cases) {
    cw_param cwp;
    init_cwp(cwp);
    cwp.waveform = 1;  // unrecognised values leave it as it was
    setparameter('T', c.value, cwp);
    EXPECT_EQ(cwp.waveform, c.waveform) << "-T " << c.value;
  }
}

// Both ends of the range and the first value beyond each. Outside it the ratio is reset to 0 and
// noise is off, and the warning names the value as given.
TEST(SetParameterTest, NoiseRatioRange) {
  static const struct {
    const char* value;
    int noise_on, snr;
    const char* warning;
  } cases[] = {
      {"-10", 1, -10, ""},
      {"10", 1, 10, ""},
      {"11", 0, 0, "Warning: SNR 11dB not implemented. Noise disabled.\n\n"},
      {"-11", 0, 0, "Warning: SNR -11dB not implemented. Noise disabled.\n\n"},
  };
  for (const auto& c : cases) {
    cw_param cwp;
    init_cwp(cwp);
    testing::internal::CaptureStderr();
    setparameter('N', c.value, cwp);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.warning) << "-N " << c.value;
    EXPECT_EQ(cwp.noise_on, c.noise_on) << "-N " << c.value;
    EXPECT_EQ(cwp.snr, c.snr) << "-N " << c.value;
  }
}

// 4 is the largest count that holds on every machine, as the limit is four per core and there is
// at least one core. Larger values would depend on where the test runs.
TEST(SetParameterTest, EncodingThreads) {
  static const char kWarning[] = "Warning: Encoding threads (-j) must be 0 or more! Using one per core.\n";
  static const struct {
    const char* value;
    int threads;
    const char* warning;
  } cases[] = {
      {"4", 4, ""},     {"1", 1, ""},         {"0", 0, ""},       {" 2x", 2, ""},
      {"-1", 0, kWarning}, {"abc", 0, kWarning}, {"", 0, kWarning}, {"-", 0, kWarning},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "-j \"" << c.value << "\"");
    cw_param cwp;
    init_cwp(cwp);
    // Starts from a value that no case expects, so that a case expecting 0 proves the field was
    // written.
    cwp.threads = 3;
    testing::internal::CaptureStderr();
    setparameter('j', c.value, cwp);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.warning);
    EXPECT_EQ(cwp.threads, c.threads);
  }
}

// One record goes through several refused options and is still usable: the last call stores 20 and
// returns, which gives -1. The messages must come out in the order of the calls, and the help must
// write nothing to standard error.
TEST(EndRunTest, EarlyEndsGoThroughTheHandler) {
  cw_param cwp;
  init_cwp(cwp);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  const int speed = end_status([&] { setparameter('w', "0", cwp); });
  const int qrq = end_status([&] { setparameter('Q', "-1", cwp); });
  const int help = end_status([&] { setparameter('h', nullptr, cwp); });
  // The missing file is refused when it is opened, before its kind or encoding is examined, so the
  // status is 1 and not the 0 of a finished guess.
  const int guess = end_status([&] { setparameter('g', "/nonexistent/ditsmith.txt", cwp); });
  const int none = end_status([&] { setparameter('w', "20", cwp); });
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(speed, 1);
  EXPECT_EQ(qrq, 1);
  EXPECT_EQ(help, 0);
  EXPECT_EQ(guess, 1);
  EXPECT_EQ(none, -1);
  EXPECT_NE(out.find("defaults: 25 WpM"), std::string::npos);
  EXPECT_EQ(err,
            "Error: Speed (-w) must be > 0!\n"
            "Error: QRQ time (-Q) must be > 0!\n"
            "Error: Cannot open file /nonexistent/ditsmith.txt. Exit.\n");
  EXPECT_EQ(cwp.wpm, 20);
}

// The first reading ends at "w=0": 700 is stored, 900 is not reached. The exception unwinds
// through readconfig, which must close the file and drop its entry. If the entry stayed, the
// second reading of the same file would be skipped with a warning and freq would stay at 700.
TEST(ReadConfigTest, FileLeftThroughAnEndOfTheRunCanBeReadAgain) {
  config_file conf;
  cw_param cwp;
  init_cwp(cwp);
  cwp.configfile = conf.name();
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  // Counted after the captures have begun, because they open files of their own; both counts are
  // taken while they run, so these cancel out.
  const int descriptors = open_descriptors();
  conf.write("f=700\nw=0\nf=900\n");
  const int ended = end_status([&] { readconfig(cwp); });
  const int freq = cwp.freq;
  const int left_open = open_descriptors() - descriptors;
  conf.write("f=800\n");
  const int again = end_status([&] { readconfig(cwp); });
  // Drops the lines that name the configuration file being read and ends the capture.
  testing::internal::GetCapturedStdout();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(ended, 1);
  EXPECT_EQ(freq, 700);
  EXPECT_EQ(left_open, 0) << "the file is closed";
  EXPECT_EQ(again, -1);
  EXPECT_EQ(err, "Error: Speed (-w) must be > 0!\n") << "the file is not taken as still being read";
  EXPECT_EQ(cwp.freq, 800);
}

namespace {

// The conditions' settings of the record in one line.
std::string conditions(const cw_param& c) {
  // %g prints six significant digits, so the expected lines hold rounded values such as 1.99526.
  char line[400];
  std::snprintf(line, sizeof line, "A %g,%g H %g,%g z %g,%g,%g I %d,%d,%d,%g,'%s' J %d,%g,%g,%g Y %g,%g r %d,%llu",
                c.qsb_rate, c.qsb_k, c.flutter_rate, c.flutter_k, c.qrn_rate, c.qrn_level, c.qrn_decay, c.qrm_on,
                c.qrm_offset, c.qrm_wpm, c.qrm_level, c.qrm_text.c_str(), c.fist_on, c.fist_spread, c.fist_weight,
                c.fist_drift, c.chirp_hz, c.chirp_ms, c.seed_given, c.seed);
  return line;
}

}  // namespace

// Each condition's option: its fields, their defaults when left out, "off",
// and the values refused (status 1 with the option's message, nothing set).
TEST(SetParameterTest, Conditions) {
  // The record as init_cwp leaves it, and what a refused option must leave behind: QRM is off but
  // has offset 400 and level -6 ready, the fist has weight 3, a crash decays in 100 ms and a chirp
  // settles in 50 ms.
  const std::string plain = "A 0,0 H 0,0 z 0,0,100 I 0,400,0,-6,'' J 0,0,3,0 Y 0,50 r 0,0";
  config_file text;
  text.write("cq de dl1abc\n");
  // Built at run time because the directory name is random, so it cannot stand in the static table
  // below. The empty second field leaves the speed at 0.
  const std::string qrm_file = "300,,-10," + text.name();
  static const struct {
    char letter;
    const char* value;
    const char* expected;  // the line, or the start of the message of a refusal
  } cases[] = {
      {'A', "0.2", "A 0.2,0 H 0,0 z 0,0,100 I 0,400,0,-6,'' J 0,0,3,0 Y 0,50 r 0,0"},
      {'A', "1,deep", "A 1,0 H 0,0 z 0,0,100 I 0,400,0,-6,'' J 0,0,3,0 Y 0,50 r 0,0"},
      {'A', "0.5,shallow", "A 0.5,10 H 0,0 z 0,0,100 I 0,400,0,-6,'' J 0,0,3,0 Y 0,50 r 0,0"},
      {'A', "0.5,3", "A 0.5,1.99526 H 0,0 z 0,0,100 I 0,400,0,-6,'' J 0,0,3,0 Y 0,50 r 0,0"},
      {'A', "off", "A 0,0 H 0,0 z 0,0,100 I 0,400,0,-6,'' J 0,0,3,0 Y 0,50 r 0,0"},
      {'A', "6", "Error: QSB (-A)"},
      {'A', "0.2,medium", "Error: QSB (-A)"},
      {'A', "0.2x", "Error: QSB (-A)"},
      {'H', "20", "A 0,0 H 20,0 z 0,0,100 I 0,400,0,-6,'' J 0,0,3,0 Y 0,50 r 0,0"},
      {'H', "0.5", "Error: Flutter (-H)"},
      {'z', "12", "A 0,0 H 0,0 z 12,0,100 I 0,400,0,-6,'' J 0,0,3,0 Y 0,50 r 0,0"},
      {'z', "12,-6,250", "A 0,0 H 0,0 z 12,-6,250 I 0,400,0,-6,'' J 0,0,3,0 Y 0,50 r 0,0"},
      {'z', "12,,40", "A 0,0 H 0,0 z 12,0,40 I 0,400,0,-6,'' J 0,0,3,0 Y 0,50 r 0,0"},
      {'z', "12,7", "Error: QRN (-z)"},
      {'z', "", "Error: QRN (-z)"},
      {'I', "400", "A 0,0 H 0,0 z 0,0,100 I 1,400,0,-6,'' J 0,0,3,0 Y 0,50 r 0,0"},
      {'I', "-250,18,0", "A 0,0 H 0,0 z 0,0,100 I 1,-250,18,0,'' J 0,0,3,0 Y 0,50 r 0,0"},
      {'I', "0", "A 0,0 H 0,0 z 0,0,100 I 1,0,0,-6,'' J 0,0,3,0 Y 0,50 r 0,0"},
      {'I', "off", "A 0,0 H 0,0 z 0,0,100 I 0,400,0,-6,'' J 0,0,3,0 Y 0,50 r 0,0"},
      {'I', "400.5", "Error: QRM (-I)"},
      {'I', "400,4", "Error: QRM (-I)"},
      {'I', "400,20,-6,/nonexistent/qrm.txt", "Error: Cannot open QRM text /nonexistent/qrm.txt. Exit.\n"},
      {'J', "10", "A 0,0 H 0,0 z 0,0,100 I 0,400,0,-6,'' J 1,10,3,0 Y 0,50 r 0,0"},
      {'J', "0,3.5", "A 0,0 H 0,0 z 0,0,100 I 0,400,0,-6,'' J 1,0,3.5,0 Y 0,50 r 0,0"},
      {'J', "10,,8", "A 0,0 H 0,0 z 0,0,100 I 0,400,0,-6,'' J 1,10,3,8 Y 0,50 r 0,0"},
      {'J', "31", "Error: Fist (-J)"},
      {'J', "10,5.5", "Error: Fist (-J)"},
      {'Y', "25", "A 0,0 H 0,0 z 0,0,100 I 0,400,0,-6,'' J 0,0,3,0 Y 25,50 r 0,0"},
      {'Y', "-40,120", "A 0,0 H 0,0 z 0,0,100 I 0,400,0,-6,'' J 0,0,3,0 Y -40,120 r 0,0"},
      {'Y', "25,0", "Error: Chirp (-Y)"},
      {'r', "18446744073709551615", "A 0,0 H 0,0 z 0,0,100 I 0,400,0,-6,'' J 0,0,3,0 Y 0,50 r 1,18446744073709551615"},
      {'r', "18446744073709551616", "Error: Seed (-r)"},
      {'r', "-1", "Error: Seed (-r)"},
      {'r', "12a", "Error: Seed (-r)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "-" << c.letter << " \"" << c.value << "\"");
    cw_param cwp;
    init_cwp(cwp);
    testing::internal::CaptureStderr();
    const int status = end_status([&] { setparameter(c.letter, c.value, cwp); });
    const std::string err = testing::internal::GetCapturedStderr();
    // rfind with position 0 looks at the start of the text only, so this asks whether the expected
    // text begins with "Error: ".
    if (std::string(c.expected).rfind("Error: ", 0) == 0) {
      EXPECT_EQ(status, 1);
      // The table may hold just the start of a message: "Error: QSB (-A)" is enough, and the
      // ranges in the rest can change without touching it.
      EXPECT_EQ(err.rfind(c.expected, 0), 0u) << err;
      // Compares the whole line, so a field stored before a later one was refused would show, as
      // the rate 12 in "12,7".
      EXPECT_EQ(conditions(cwp), plain);
    } else {
      EXPECT_EQ(status, -1);
      EXPECT_EQ(err, "");
      EXPECT_EQ(conditions(cwp), c.expected);
    }
  }
  cw_param cwp;
  init_cwp(cwp);
  setparameter('I', qrm_file.c_str(), cwp);
  // The line feed of the file is part of the stored text; the reading changes nothing in it.
  EXPECT_EQ(conditions(cwp), "A 0,0 H 0,0 z 0,0,100 I 1,300,0,-10,'cq de dl1abc\n' J 0,0,3,0 Y 0,50 r 0,0");
  EXPECT_EQ(cwp.qrm_file, text.name());
}

// The long-option table and the option letters agree: every letter has a
// long name, each name stands for one letter and takes a value exactly when
// the letter does, and the help lists each as "-x --name".
TEST(LongOptionsTest, EveryLetterHasItsLongNameInTheHelp) {
  cw_param cwp;
  init_cwp(cwp);
  testing::internal::CaptureStdout();
  // help ends the run, so it is called through end_status, and its text is then taken from the
  // capture. The status itself is checked in another test.
  end_status([] { help(); });
  const std::string text = testing::internal::GetCapturedStdout();
  std::set<int> letters;
  std::set<std::string> names;
  int rows = 0;
  // rows counts along with the pointer, so after the loop it is the index of the row that ends the
  // table.
  for (const struct option* o = kLongOptions; o->name != nullptr; o++, rows++) {
    SCOPED_TRACE(o->name);
    EXPECT_TRUE(names.insert(o->name).second) << "one row per name";
    EXPECT_TRUE(letters.insert(o->val).second) << "one name per letter";
    // The branches follow the numbering of the codes: letters lie below 0x100, --version is 0x100,
    // the options for one run come next, and the lessons' options start at 0x110. A new code must
    // keep to these ranges to be checked by the right branch.
    if (o->val == kVersionOption) {
      EXPECT_EQ(o->has_arg, no_argument);
      EXPECT_NE(text.find(std::string("  --") + o->name + "\n"), std::string::npos);
      continue;
    }
    if (o->val > kVersionOption) {
      if (o->val >= kLettersOption) {
        // A lesson's option: no letter, a value, listed at a line's start,
        // and known to the configuration file by its name.
        EXPECT_EQ(o->has_arg, required_argument);
        EXPECT_NE(text.find(std::string("\n  --") + o->name + " "), std::string::npos) << "the help lists it";
        EXPECT_EQ(long_option_code(o->name), o->val);
      } else {
        // A book's option, for one run: the help lists the name, with "list"
        // for its value; the configuration file does not know it.
        const std::string entry = std::string("  --") + o->name + (o->has_arg == required_argument ? " list" : " ");
        EXPECT_NE(text.find(entry), std::string::npos) << "the help lists it";
        EXPECT_EQ(long_option_code(o->name), 0);
      }
      continue;
    }
    // at[1] is the character after the letter, a ":" when it takes a value. For the last letter it
    // may be the terminating zero, which counts as no value.
    const char* at = std::strchr(kOptionString, o->val);
    ASSERT_NE(at, nullptr) << "no letter " << static_cast<char>(o->val);
    EXPECT_EQ(o->has_arg, at[1] == ':' ? required_argument : no_argument);
    const std::string entry = std::string("  -") + static_cast<char>(o->val) + " --" + o->name;
    const std::size_t found = text.find(entry);
    ASSERT_NE(found, std::string::npos) << "the help lists it";
    // The entry must be followed by a blank or a line feed; otherwise a name that is only the
    // beginning of a longer one in the help would pass.
    EXPECT_NE(std::string(" \n").find(text[found + entry.size()]), std::string::npos) << "the whole name";
  }
  // The other direction: the loop above shows that each row with a letter has its place in the
  // option string, this one that no letter of the string lacks a row.
  for (const char* c = kOptionString; *c != '\0'; c++) {
    if (*c == ':') continue;
    EXPECT_EQ(letters.count(*c), 1u) << "letter " << *c << " has a long name";
  }
  EXPECT_EQ(kLongOptions[rows].has_arg, 0);
  EXPECT_EQ(kLongOptions[rows].val, 0) << "a row of zeros ends the table";
}

// The configuration file knows the options without a letter by their whole
// long names; the others keep their letters there.
TEST(LongOptionsTest, OnlyTheOptionsWithoutALetterGoByName) {
  // "version" and "wpm" stand in the long-option table but are not lessons' options, so they give
  // 0. "koc", "kochs" and "Koch" show that neither a part of a name, nor a longer one, nor other
  // capitals match.
  static const struct {
    const char* name;
    int code;
  } cases[] = {
      {"letters", kLettersOption}, {"koch", kKochOption}, {"newest", kNewestOption}, {"drill", kDrillOption},
      {"version", 0},              {"wpm", 0},            {"koc", 0},              {"kochs", 0},
      {"Koch", 0},                 {"", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(long_option_code(c.name), c.code) << c.name;
}
