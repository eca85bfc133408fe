/*
 * Turns option letters, long-option codes and configuration lines into fields of one cw_param
 * record. Fading, QRN, QRM, fist and chirp go through helpers that split a value at its commas,
 * check each field and store the result once the whole value has passed. A configuration file
 * joins the same path: readconfig hands its lines back to setparameter or set_long_option, and an
 * E line makes it call itself. Values are applied in the order they come, so a later one replaces
 * an earlier one, while check_lesson has to wait until the last is in.
 */
#include "driver/options.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "base/configline.h"
#include "base/console.h"
#include "base/fatal.h"
#include "base/files.h"
#include "morse/listing.h"
#include "morse/mapping.h"
#include "output/encoder.h"
#include "synth/speech.h"
#include "text/drill.h"
#include "text/known.h"
#include "text/source.h"
#include "voice/settings.h"

#ifndef DITSMITH_DESTDIR
// Used here for the text of the help alone; the build may define it first.
#define DITSMITH_DESTDIR "/usr/local"
#endif

namespace {

// Identities of the configuration files being read, innermost last.
std::vector<std::pair<dev_t, ino_t>> open_configs;

// The tests run in order and look anywhere in the value, so the first match wins: "10" holds a 0
// and gives 0 before the 1 is looked at, "12" gives 1. Names count in capitals only. -1 means
// nothing was recognised, and setparameter then keeps the waveform it had.
int waveform_of(const char* value) {
  if (std::strstr(value, "SINE") || std::strchr(value, '0')) return 0;
  if (std::strstr(value, "SAWTOOTH") || std::strchr(value, '1')) return 1;
  if (std::strstr(value, "SQUARE") || std::strchr(value, '2')) return 2;
  return -1;
}

// Whether the lenient conversion finds digits: blanks, a sign, then a digit.
bool has_digits(const char* text) {
  while (std::isspace(static_cast<unsigned char>(*text))) text++;
  // One sign at most: "-5" has digits, "-" and "--5" have none. The check is needed because
  // lenient_int gives 0 for "0" and for "abc" alike.
  if (*text == '+' || *text == '-') text++;
  return *text >= '0' && *text <= '9';
}

// Takes the leading number and ignores the rest: "0.5x" gives 0.5, and text without a number gives
// 0.
float lenient_float(const char* text) {
  return std::strtof(text, nullptr);
}

// The comma-separated fields of an option's value; an empty value is one
// empty field.
std::vector<std::string> fields(const char* value) {
  // Starting with one field means the result is never empty, so callers may read f[0] without a
  // check. "12,,40" gives "12", "" and "40", and a comma at the end adds one more empty field.
  std::vector<std::string> out(1);
  for (const char* p = value; *p != '\0'; p++) {
    if (*p == ',')
      out.emplace_back();
    else
      out.back() += *p;
  }
  return out;
}

// A field that is a whole decimal number from low to high, all of it.
bool strict_number(const std::string& field, double low, double high, double& out) {
  // strtod would skip leading blanks, and for an empty text it returns 0 with *end at the
  // terminator, which would pass as a number. Both are refused first.
  if (field.empty() || std::isspace(static_cast<unsigned char>(field[0]))) return false;
  char* end = nullptr;
  errno = 0;
  const double v = std::strtod(field.c_str(), &end);
  // The range is tested as a negation so that NaN, which fails every comparison, is refused as
  // well. errno catches numbers a double cannot hold, *end catches "0.2x". On failure out keeps
  // its value.
  if (errno != 0 || *end != '\0' || !(v >= low && v <= high)) return false;
  out = v;
  return true;
}

// Field i of f as a number from low to high; an absent or empty field
// gives fallback.
bool field_number(const std::vector<std::string>& f, std::size_t i, double low, double high, double fallback,
                  double& out) {
  // The fallback is not held against low and high. The speed of a QRM station relies on that: its
  // range starts at 5, and its fallback 0 marks a speed that was not given.
  if (i >= f.size() || f[i].empty()) {
    out = fallback;
    return true;
  }
  return strict_number(f[i], low, high, out);
}

// Compares the exact text, so "0.0" is not off and goes on to be read as a number. Options for
// which 0 is a real setting compare with "off" alone.
bool is_off(const char* value) { return std::strcmp(value, "off") == 0 || std::strcmp(value, "0") == 0; }

// The depth of a fading process: "deep" (Rayleigh, K = 0), "shallow"
// (Rician, K = 10 dB) or K in dB; absent means deep.
bool fading_depth(const std::vector<std::string>& f, double& k) {
  if (f.size() < 2 || f[1].empty() || f[1] == "deep") {
    k = 0.0;
    return true;
  }
  double db = 0.0;
  if (f[1] == "shallow")
    db = 10.0;
  else if (!strict_number(f[1], -20.0, 30.0, db))
    return false;
  // K leaves here as a plain power ratio: "shallow" is 10 dB and gives 10, "3" gives 10^0.3, about
  // 1.995. Total fading, K = 0, has no value in dB, which is why "deep" is handled apart.
  k = std::pow(10.0, db / 10.0);
  return true;
}

// -A and -H: rate[,depth], or off.
void set_fading(const char* v, double low, double high, double& rate, double& k, const char* error) {
  // A rate of 0 is what stands for off. The depth stays as it was.
  if (is_off(v)) {
    rate = 0.0;
    return;
  }
  const std::vector<std::string> f = fields(v);
  double r = 0.0, depth = 0.0;
  // The checks work on locals, so a refused value leaves rate and k untouched even when a handler
  // of end_run throws out of fatal. The message is passed through "%s" because fatal takes a
  // printf format.
  if (f.size() > 2 || !strict_number(f[0], low, high, r) || !fading_depth(f, depth)) fatal("%s", error);
  rate = r;
  k = depth;
}

// "12,,40" means 12 crashes per minute, the fallback level of 0 dB and a decay of 40 ms. The rate
// has no fallback, so an empty value is refused.
void set_qrn(const char* v, cw_param& cwp) {
  if (is_off(v)) {
    cwp.qrn_rate = 0.0;
    return;
  }
  const std::vector<std::string> f = fields(v);
  double rate = 0.0, level = 0.0, decay = 0.0;
  if (f.size() > 3 || !strict_number(f[0], 0.1, 600.0, rate) || !field_number(f, 1, -40.0, 6.0, 0.0, level) ||
      !field_number(f, 2, 5.0, 2000.0, 100.0, decay))
    fatal("Error: QRN (-z) must be crashes per minute (0.1 to 600)[,level in dB (-40 to 6)[,decay in ms (5 to 2000)]]!\n");
  cwp.qrn_rate = rate;
  cwp.qrn_level = level;
  cwp.qrn_decay = decay;
}

// "0" does not switch this one off, since an offset of 0 Hz is a valid setting. For the same
// reason qrm_on, and not the offset, tells whether there is a second station.
void set_qrm(const char* v, cw_param& cwp) {
  if (std::strcmp(v, "off") == 0) {
    cwp.qrm_on = 0;
    return;
  }
  const std::vector<std::string> f = fields(v);
  double offset = 0.0, wpm = 0.0, level = 0.0;
  // Offset and speed are stored as int, so they must be whole: "400.5" lies within the range and
  // would lose its half in the cast below. A level left out is -6 dB.
  if (f.size() > 4 || !strict_number(f[0], -3000.0, 3000.0, offset) || offset != std::floor(offset) ||
      !field_number(f, 1, 5.0, 80.0, 0.0, wpm) || wpm != std::floor(wpm) || !field_number(f, 2, -40.0, 6.0, -6.0, level))
    fatal("Error: QRM (-I) must be an offset in Hz (-3000 to 3000)[,wpm (5 to 80)[,level in dB (-40 to 6)[,text file]]]!\n");
  std::string text;
  // A file name cannot hold a comma: the part after it would be a fifth field, and more than four
  // are refused above.
  const std::string name = f.size() > 3 ? f[3] : "";
  if (!name.empty()) {
    FILE* in = open_for_reading(name.c_str(), "rb");
    if (in == nullptr) fatal("Error: Cannot open QRM text %s. Exit.\n", name.c_str());
    // Sixteen full blocks of 65536 bytes make the 1048576 at which the loop below stops, so a file
    // that never ends is cut there instead of filling the memory.
    char block[65536];
    std::size_t got;
    // The first mebibyte is plenty for a station that repeats its text.
    while (text.size() < (1u << 20) && (got = std::fread(block, 1, sizeof block, in)) > 0) text.append(block, got);
    std::fclose(in);
  }
  // Stored after the numbers have passed and the text has been read, so a file that cannot be
  // opened leaves the earlier QRM settings whole.
  cwp.qrm_on = 1;
  cwp.qrm_offset = static_cast<int>(offset);
  cwp.qrm_wpm = static_cast<int>(wpm);
  cwp.qrm_level = level;
  cwp.qrm_file = name;
  cwp.qrm_text = text;
}

// A spread of 0 is valid, as in "0,3.5", which changes the weight alone. So only "off" switches
// the fist off, and fist_on keeps that state apart from the spread.
void set_fist(const char* v, cw_param& cwp) {
  if (std::strcmp(v, "off") == 0) {
    cwp.fist_on = 0;
    return;
  }
  const std::vector<std::string> f = fields(v);
  double spread = 0.0, weight = 0.0, drift = 0.0;
  if (f.size() > 3 || !strict_number(f[0], 0.0, 30.0, spread) || !field_number(f, 1, 2.0, 5.0, 3.0, weight) ||
      !field_number(f, 2, 0.0, 20.0, 0.0, drift))
    fatal("Error: Fist (-J) must be a spread in %% (0 to 30)[,weight in dits per dah (2 to 5)[,drift in %% (0 to 20)]]!\n");
  cwp.fist_on = 1;
  cwp.fist_spread = spread;
  cwp.fist_weight = weight;
  cwp.fist_drift = drift;
}

// A slide of 0 is no chirp, so "off" and "0" both store 0 and leave the settling time alone. The
// sign is kept: "-40,120" stores a slide of -40 Hz that settles in 120 ms.
void set_chirp(const char* v, cw_param& cwp) {
  if (is_off(v)) {
    cwp.chirp_hz = 0.0;
    return;
  }
  const std::vector<std::string> f = fields(v);
  double slide = 0.0, settle = 0.0;
  if (f.size() > 2 || !strict_number(f[0], -200.0, 200.0, slide) || !field_number(f, 1, 1.0, 1000.0, 50.0, settle))
    fatal("Error: Chirp (-Y) must be a slide in Hz (-200 to 200)[,settling time in ms (1 to 1000)]!\n");
  cwp.chirp_hz = slide;
  cwp.chirp_ms = settle;
}

void set_seed(const char* v, cw_param& cwp) {
  // strtoull also takes leading blanks and signs, and wraps a negative number around, so "-1"
  // would become the largest seed. Scanning for digits first lets nothing else through.
  const char* p = v;
  while (*p >= '0' && *p <= '9') p++;
  errno = 0;
  const unsigned long long seed = std::strtoull(v, nullptr, 10);
  // p == v holds for an empty value and for one that starts with anything but a digit. errno is
  // set for numbers beyond 64 bits, the first being 18446744073709551616.
  if (p == v || *p != '\0' || errno != 0) fatal("Error: Seed (-r) must be a whole number from 0 to 18446744073709551615!\n");
  cwp.seed = seed;
  // Seed 0 is valid, so a flag of its own has to tell that a seed was given.
  cwp.seed_given = 1;
}

}  // namespace

// clang-format off
const struct option kLongOptions[] = {
    // long name               value               letter
    {"no-output",              no_argument,        nullptr, 'X'},
    {"ogg",                    no_argument,        nullptr, 'O'},
    {"output",                 required_argument,  nullptr, 'o'},
    {"wpm",                    required_argument,  nullptr, 'w'},
    {"word-spaces",            required_argument,  nullptr, 'W'},
    {"effective-wpm",          required_argument,  nullptr, 'e'},
    {"frequency",              required_argument,  nullptr, 'f'},
    {"utf8",                   no_argument,        nullptr, 'u'},
    {"separator",              required_argument,  nullptr, 'c'},
    {"comment",                required_argument,  nullptr, 'k'},
    {"qrq",                    required_argument,  nullptr, 'Q'},
    {"rise-time",              required_argument,  nullptr, 'R'},
    {"no-paragraph-sign",      no_argument,        nullptr, 'p'},
    {"fall-time",              required_argument,  nullptr, 'F'},
    {"sample-rate",            required_argument,  nullptr, 's'},
    {"bitrate",                required_argument,  nullptr, 'b'},
    {"quality",                required_argument,  nullptr, 'q'},
    {"author",                 required_argument,  nullptr, 'a'},
    {"title",                  required_argument,  nullptr, 't'},
    {"year",                   required_argument,  nullptr, 'y'},
    {"code-table",             required_argument,  nullptr, 'S'},
    {"help",                   no_argument,        nullptr, 'h'},
    {"no-qrq-reset",           no_argument,        nullptr, 'n'},
    {"waveform",               required_argument,  nullptr, 'T'},
    {"noise",                  required_argument,  nullptr, 'N'},
    {"bandwidth",              required_argument,  nullptr, 'B'},
    {"center",                 required_argument,  nullptr, 'C'},
    {"guess-encoding",         required_argument,  nullptr, 'g'},
    {"chapter-seconds",        required_argument,  nullptr, 'd'},
    {"chapter-words",          required_argument,  nullptr, 'l'},
    {"config",                 required_argument,  nullptr, 'E'},
    {"threads",                required_argument,  nullptr, 'j'},
    {"one-file",               no_argument,        nullptr, 'm'},
    {"m4b",                    no_argument,        nullptr, 'M'},
    {"voice",                  required_argument,  nullptr, 'V'},
    {"qsb",                    required_argument,  nullptr, 'A'},
    {"flutter",                required_argument,  nullptr, 'H'},
    {"qrn",                    required_argument,  nullptr, 'z'},
    {"qrm",                    required_argument,  nullptr, 'I'},
    {"fist",                   required_argument,  nullptr, 'J'},
    {"chirp",                  required_argument,  nullptr, 'Y'},
    {"seed",                   required_argument,  nullptr, 'r'},
    {"toc-depth",              required_argument,  nullptr, 'D'},
    {"keep-notes",             no_argument,        nullptr, 'K'},
    {"no-cover",               no_argument,        nullptr, 'P'},
    {"version",                no_argument,        nullptr, kVersionOption},
    {"all-pages",              no_argument,        nullptr, kAllPagesOption},
    {"chapters",               required_argument,  nullptr, kChaptersOption},
    {"letters",                required_argument,  nullptr, kLettersOption},
    {"koch",                   required_argument,  nullptr, kKochOption},
    {"newest",                 required_argument,  nullptr, kNewestOption},
    {"drill",                  required_argument,  nullptr, kDrillOption},
    {nullptr,                  0,                  nullptr, 0},
};
// clang-format on

int lenient_int(const char* text) {
  errno = 0;
  long v = std::strtol(text, nullptr, 10);
  // strtol saturates at the limits of long, and the clamp then brings the result into the range of
  // int. Where long has 64 bits, 99999999999 fits it and becomes INT_MAX here.
  return static_cast<int>(std::clamp<long>(v, INT_MIN, INT_MAX));
}

// The options tests search this text for the entries of kLongOptions, with letters in the form "
// -x --name". A row added to that table therefore needs its entry here too.
void help() {
  std::printf(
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
      "Compile options: USE_LAME=YES USE_OGG=%s USE_M4B=%s USE_EPUB=%s USE_VOICE=%s DESTDIR=%s\n"
      "\n"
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
      "\n",
      ogg_built_in() ? "YES" : "NO", m4b_built_in() ? "YES" : "NO", epub_built_in() ? "YES" : "NO",
      speech_built_in() ? "YES" : "NO", DITSMITH_DESTDIR);
  // The declaration promises that help does not return; this call, which ends the run or leaves
  // through a throwing handler, keeps that promise.
  end_run(0);
}

void version() {
  // The strings live until the end of the statement, so their c_str() pointers stay valid while
  // printf reads them.
  std::printf("%s%s%s", encoder_libraries().c_str(), book_libraries().c_str(), speech_libraries().c_str());
  end_run(0);
}

void setparameter(char letter, const char* value, cw_param& cwp) {
  // Letters that take a value never get nullptr from the option parser, but
  // a caller may pass one; treat it as an empty value.
  const char* v = value != nullptr ? value : "";
  // The letter is noted before its value is looked at, so it counts as given even when the value
  // is then ignored or replaced. The cast keeps a negative char from becoming a huge index, and
  // the size check drops what the set has no place for.
  if (static_cast<unsigned char>(letter) < cwp.options_given.size()) cwp.options_given.set(static_cast<unsigned char>(letter));
  switch (letter) {
    // -X, -O and -M write the same field, so the last of them that the build supports decides.
    case 'X':
      cwp.encoder = kEncoderNone;
      break;
    case 'O':
      if (ogg_built_in()) {
        cwp.encoder = kEncoderOgg;
      } else {
        console_pause();
        std::fprintf(stderr, "Warning: ditsmith was compiled without OGG support! Using Lame encoder.\n\n");
      }
      break;
    case 'M':
      if (m4b_built_in()) {
        cwp.encoder = kEncoderM4b;
      } else {
        console_pause();
        std::fprintf(stderr, "Warning: ditsmith was compiled without M4B support! Using Lame encoder.\n\n");
      }
      break;
    case 'm':
      cwp.one_file = 1;
      break;
    case 'o':
      cwp.chapterfilename = v;
      break;
    case 'w':
      // Text without digits reads as 0 and is refused together with zero and negative speeds;
      // "30x" is taken as 30.
      cwp.wpm = lenient_int(v);
      if (cwp.wpm <= 0) fatal("Error: Speed (-w) must be > 0!\n");
      break;
    case 'W':
      cwp.ews = lenient_float(v);
      break;
    case 'e':
      cwp.farnsworth = lenient_int(v);
      if (cwp.farnsworth <= 0) fatal("Error: Eff. speed (-e) must be > 0!\n");
      break;
    case 'f':
      cwp.freq = lenient_int(v);
      break;
    case 'u':
      cwp.encoding = kEncodingUtf8;
      break;
    case 'c':
      // Texts longer than their limit are cut and not refused. The output name of -o is stored
      // whole.
      set_text(cwp.chapterstr, v, kMaxChapterStr);
      break;
    case 'k':
      set_text(cwp.id3_comment, v, kMaxComment);
      break;
    case 'Q':
      cwp.qrq = lenient_int(v);
      if (cwp.qrq <= 0) fatal("Error: QRQ time (-Q) must be > 0!\n");
      break;
    case 'R':
      cwp.rt = lenient_int(v);
      break;
    case 'p':
      cwp.paragraph_bt = 0;
      break;
    case 'F':
      cwp.ft = lenient_int(v);
      break;
    case 's':
      cwp.samplerate = lenient_int(v);
      break;
    case 'b':
      cwp.brate = lenient_int(v);
      break;
    case 'q':
      cwp.quality = lenient_int(v);
      break;
    case 'a':
      set_text(cwp.id3_author, v, kMaxAuthor);
      break;
    case 't':
      set_text(cwp.id3_title, v, kMaxTitle);
      break;
    case 'y':
      set_text(cwp.id3_year, v, kMaxYear);
      break;
    case 'S':
      // A value without "ISO" in it, an empty one included, passes 0.
      showcodes(std::strstr(v, "ISO") != nullptr ? 1 : 0);
    case 'h':
      help();
    case 'n':
      cwp.reset_qrq = 0;
      break;
    case 'T': {
      int w = waveform_of(v);
      if (w >= 0) cwp.waveform = w;
      break;
    }
    case 'N':
      // Noise is switched on first and taken back when the ratio lies outside -10 to 10, both ends
      // allowed. Resetting snr as well leaves no unusable ratio in the record.
      cwp.snr = lenient_int(v);
      cwp.noise_on = 1;
      if (cwp.snr < -10 || cwp.snr > 10) {
        console_pause();
        std::fprintf(stderr, "Warning: SNR %ddB not implemented. Noise disabled.\n\n", cwp.snr);
        cwp.noise_on = 0;
        cwp.snr = 0;
      }
      break;
    case 'B':
      cwp.bandpass_bw = lenient_int(v);
      break;
    case 'C':
      cwp.bandpass_fc = lenient_int(v);
      break;
    case 'g':
      console_pause();  // shown while a FIFO waits for its writer
      // Opened and closed once just to learn whether it can be read, so that a missing file ends
      // the run with status 1 before its kind is looked at.
      if (FILE* f = open_for_reading(v, "rb"); f != nullptr) {
        std::fclose(f);
      } else {
        if (interrupted != 0) end_interrupted();  // a FIFO waited for its writer
        fatal("Error: Cannot open file %s. Exit.\n", v);
      }
      // A book gets no guess at its encoding: once check_book returns, its format is printed and
      // the run ends with status 0.
      if (kind_of_input(v) == input_kind::book) {
        check_book(v);
        std::printf("Guessed file format of %s: EPUB\n\n", v);
        end_run(0);
      }
      guessencoding(v);
    case 'd':
      cwp.chapterseconds = lenient_int(v);
      break;
    case 'l':
      cwp.chapterwords = lenient_int(v);
      break;
    case 'E':
      // The file is read at once, so its settings take their place in the order of the options:
      // they override what came before -E and are overridden by what comes after.
      cwp.configfile = v;
      readconfig(cwp);
      break;
    case 'A':
      // QSB and flutter share one parser and differ in their limits: 0.5 Hz is a valid QSB rate
      // but lies below the 1 Hz at which flutter starts.
      set_fading(v, 0.01, 5.0, cwp.qsb_rate, cwp.qsb_k,
                 "Error: QSB (-A) must be a rate in Hz (0.01 to 5)[,deep, shallow or K in dB (-20 to 30)]!\n");
      break;
    case 'H':
      set_fading(v, 1.0, 50.0, cwp.flutter_rate, cwp.flutter_k,
                 "Error: Flutter (-H) must be a spread in Hz (1 to 50)[,deep, shallow or K in dB (-20 to 30)]!\n");
      break;
    case 'z':
      set_qrn(v, cwp);
      break;
    case 'I':
      set_qrm(v, cwp);
      break;
    case 'J':
      set_fist(v, cwp);
      break;
    case 'Y':
      set_chirp(v, cwp);
      break;
    case 'r':
      set_seed(v, cwp);
      break;
    case 'j':
      // A count of threads: 0, or nothing given, means one per core.
      if (!has_digits(v) || lenient_int(v) < 0) {
        console_pause();
        std::fprintf(stderr, "Warning: Encoding threads (-j) must be 0 or more! Using one per core.\n");
        cwp.threads = 0;
      } else {
        cwp.threads = lenient_int(v);
        // Too many threads bring a warning and not the end of the run. The count is lowered before
        // the message is printed, so the same field serves there as the limit and as the count
        // used.
        if (cwp.threads > max_encoding_threads()) {
          cwp.threads = max_encoding_threads();
          console_pause();
          std::fprintf(stderr, "Warning: Encoding threads (-j) must be at most %d (four per core)! Using %d.\n",
                       cwp.threads, cwp.threads);
        }
      }
      break;
    case 'D':
      // A level of the table of contents: 0, or nothing given, is the
      // automatic rule.
      if (!has_digits(v) || lenient_int(v) < 0) {
        console_pause();
        std::fprintf(stderr, "Warning: Table of contents depth (-D) must be 0 or more! Using 0 (automatic).\n");
        cwp.toc_depth = 0;
      } else {
        // Only the lower end is checked here; a large level is stored as given.
        cwp.toc_depth = lenient_int(v);
      }
      break;
    case 'K':
      cwp.keep_notes = 1;
      break;
    case 'P':
      cwp.no_cover = 1;
      break;
    case 'V':
      // Parsed also in a build without speech, because only the result tells whether voice was
      // asked for. A value that leaves voice_on off brings no warning.
      set_voice(v, cwp);
      if (cwp.voice_on && !speech_built_in()) {
        console_pause();
        std::fprintf(stderr, "Warning: ditsmith was compiled without voice support! Converting without voice.\n\n");
        cwp.voice_on = 0;
      }
      break;
    default:
      break;
  }
}

// Unlike setparameter this leaves options_given alone: the codes handled here start at 0x101,
// above the range of a letter.
void set_long_option(int code, const char* value, cw_param& cwp) {
  const char* v = value != nullptr ? value : "";
  switch (code) {
    case kAllPagesOption:
      cwp.keep_all_pages = 1;
      break;
    case kChaptersOption:
      cwp.chapter_list = v;
      break;
    case kLettersOption: {
      // The returned text is the message of a refusal and is empty when the set was accepted.
      // --koch stores into the same field, so the later of the two counts.
      const std::string error = known_letters(v, cwp.known);
      if (!error.empty()) fatal("%s", error.c_str());
      break;
    }
    case kKochOption: {
      double n = 0.0;
      if (!strict_number(v, 1.0, kKochCharacters, n) || n != std::floor(n))
        fatal("Error: Koch lesson (--koch) must be a number of characters from 1 to %d!\n", kKochCharacters);
      // A fraction such as 10.5 passes strict_number, so the floor test above is what makes this
      // cast exact.
      cwp.known = koch_letters(static_cast<int>(n));
      break;
    }
    case kNewestOption: {
      double n = 0.0;
      // 0 is allowed and lifts the restriction: check_lesson then returns at once.
      if (!strict_number(v, 0.0, kKochCharacters, n) || n != std::floor(n))
        fatal("Error: Newest characters (--newest) must be a number from 0 to %d!\n", kKochCharacters);
      cwp.known_newest = static_cast<int>(n);
      break;
    }
    case kDrillOption: {
      // "off" takes back a drill named earlier, for example by a configuration file.
      if (std::strcmp(v, "off") == 0) {
        cwp.drill.clear();
        break;
      }
      drill_spec spec;
      // The parsed spec is dropped: parse_drill runs here to refuse a bad value while options are
      // being read, and the record keeps the text.
      const std::string error = parse_drill(v, spec);
      if (!error.empty()) fatal("%s", error.c_str());
      cwp.drill = v;
      break;
    }
    default:
      break;
  }
}

// Compares whole names, case included, while getopt_long on the command line also takes
// unambiguous abbreviations: "koc" finds nothing here. An option meant for configuration files
// needs a code from kLettersOption up and a required value.
int long_option_code(const char* name) {
  // The lessons' options only: --chapters and --all-pages are for one run.
  for (const struct option* o = kLongOptions; o->name != nullptr; o++)
    if (o->val >= kLettersOption && o->has_arg == required_argument && std::strcmp(o->name, name) == 0) return o->val;
  return 0;
}

// --newest may come before --letters or --koch, so this cannot be tested while options are still
// being applied. The whole known set is counted: with 5 characters known, --newest 5 passes and
// --newest 6 ends the run. An empty set gets a message of its own.
void check_lesson(const cw_param& cwp) {
  if (cwp.known_newest == 0) return;
  const int known = static_cast<int>(make_known(cwp.known, 0).all.size());
  if (known == 0) fatal("Error: Newest characters (--newest) need known characters (--letters or --koch)!\n");
  if (cwp.known_newest > known)
    fatal("Error: Newest characters (--newest %d) must be at most the %d characters known (--letters, --koch)!\n",
          cwp.known_newest, known);
}

void readconfig(cw_param& cwp) {
  FILE* f = open_for_reading(cwp.configfile.c_str(), "r");
  // A file that cannot be opened is passed over silently, and the settings stay as they are.
  if (f == nullptr) return;
  struct stat st;
  if (fstat(fileno(f), &st) == 0) {
    // Device and inode identify the file itself, so it is also recognised through another path or
    // a link.
    auto id = std::make_pair(st.st_dev, st.st_ino);
    if (std::find(open_configs.begin(), open_configs.end(), id) != open_configs.end()) {
      std::fclose(f);
      console_pause();
      std::fprintf(stderr, "Warning: Configuration file %s is already being read. Skipped.\n",
                   cwp.configfile.c_str());
      return;
    }
    open_configs.push_back(id);
  } else {
    // A filler entry: the destructor below removes one entry per reading, so a reading without a
    // known identity has to add one too.
    open_configs.emplace_back(0, 0);
  }
  // Released however the reading ends, also when a handler of end_run
  // unwinds out of it.
  struct reading {
    FILE* file;
    ~reading() {
      std::fclose(file);
      // Nested readings end before the outer one and remove their own entries, so the last entry
      // at this point belongs to this reading.
      open_configs.pop_back();
    }
  } current{f};
  std::printf("Reading configuration file: %s\n\n", cwp.configfile.c_str());
  console_pause();  // shown while a file that never ends is read

  char line[kConfigPiece];
  // Once set it stays set, so option lines have to stand above the "[mappings]" line. That line
  // itself is not handed to mapping_line.
  bool mappings = false;
  while (read_config_piece(line, f)) {
    if (mappings) {
      mapping_line(line, cwp);
    } else if (std::strstr(line, "[mappings]") != nullptr) {
      mappings = true;
    } else {
      char letter;
      // name and value are as large as line, so a part scanned from it fits.
      char name[kConfigPiece];
      char value[kConfigPiece];
      // A long name has two letters or more before the "=", a letter one.
      if (std::sscanf(line, "%[a-z0-9-]=%s", name, value) == 2 && name[1] != '\0') {
        // "koch=10" is applied here. "wpm=30" also matches but gets code 0 and is skipped. "w=30"
        // fits the pattern too, yet its name has one letter, so it goes on to the next branch.
        if (const int code = long_option_code(name); code != 0) set_long_option(code, value, cwp);
      } else if (std::sscanf(line, "%c=%s", &letter, value) == 2) {
        // Both conversions must succeed, so a letter without a value needs a dummy one: "u=1"
        // works, "u" alone is skipped. %s ends at a blank, so a value is one word. An E line
        // changes configfile and starts another reading from here, after which this one goes on
        // with its own open file.
        setparameter(letter, value, cwp);
      }
    }
  }
}
