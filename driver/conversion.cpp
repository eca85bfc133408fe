#include "driver/conversion.h"

#include <fcntl.h>
#include <getopt.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <csignal>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <random>
#include <string>
#include <exception>
#include <new>

#include "base/console.h"
#include "base/cwparam.h"
#include "base/fatal.h"
#include "base/timestring.h"
#include "driver/options.h"
#include "driver/readloop.h"
#include "driver/voice.h"
#include "output/chapterfile.h"
#include "output/encoder.h"
#include "synth/buffers.h"
#include "synth/tones.h"
#include "text/source.h"

#ifndef DITSMITH_VERSION
#define DITSMITH_VERSION "unknown"
#endif

namespace {

// The conditions in force at the start, with the seed that repeats them
// (with -r); nothing when none is on and no seed was given.
void print_conditions(const cw_param& cwp) {
  std::string line;
  char piece[160];
  auto add = [&line, &piece] {
    line += line.empty() ? "Conditions: " : ", ";
    line += piece;
  };
  auto depth = [](double k) {
    if (k == 0.0) return std::string("deep");
    char text[32];
    std::snprintf(text, sizeof text, "K %.1fdB", 10.0 * std::log10(k));
    return std::string(text);
  };
  if (cwp.qsb_rate > 0.0) {
    std::snprintf(piece, sizeof piece, "QSB %.2fHz %s", cwp.qsb_rate, depth(cwp.qsb_k).c_str());
    add();
  }
  if (cwp.flutter_rate > 0.0) {
    std::snprintf(piece, sizeof piece, "flutter %.1fHz %s", cwp.flutter_rate, depth(cwp.flutter_k).c_str());
    add();
  }
  if (cwp.qrn_rate > 0.0) {
    std::snprintf(piece, sizeof piece, "QRN %.1f/min %.1fdB %.0fms", cwp.qrn_rate, cwp.qrn_level, cwp.qrn_decay);
    add();
  }
  if (cwp.qrm_on != 0) {
    std::snprintf(piece, sizeof piece, "QRM %+dHz %dwpm %.1fdB %s", cwp.qrm_offset,
                  cwp.qrm_wpm > 0 ? cwp.qrm_wpm : cwp.wpm, cwp.qrm_level,
                  cwp.qrm_file.empty() ? "calls" : "text");
    add();
  }
  if (cwp.fist_on != 0) {
    std::snprintf(piece, sizeof piece, "fist %.0f%% weight %.1f drift %.0f%%", cwp.fist_spread, cwp.fist_weight,
                  cwp.fist_drift);
    add();
  }
  if (cwp.chirp_hz != 0.0) {
    std::snprintf(piece, sizeof piece, "chirp %.0fHz %.0fms", cwp.chirp_hz, cwp.chirp_ms);
    add();
  }
  if (line.empty() && cwp.seed_given == 0) return;
  std::snprintf(piece, sizeof piece, "seed %llu", cwp.seed);
  add();
  std::printf("%s\n", line.c_str());
}

constexpr struct {
  int number;
  const char* name;
} kStoppingSignals[] = {
    {SIGINT, "SIGINT"},
    {SIGTERM, "SIGTERM"},
    {SIGHUP, "SIGHUP"},
};

const char* signal_name(int number) {
  for (const auto& s : kStoppingSignals)
    if (s.number == number) return s.name;
  return "SIGINT";
}

void print_summary(const cw_param& cwp, const std::string& chapter_rule) {
  std::printf("Speed: %dwpm, Freq: %dHz, Chapter: >%s<, Encoding: %s\n", cwp.wpm, cwp.freq, chapter_rule.c_str(),
              cwp.encoding == kEncodingUtf8 ? "UTF-8" : "ISO 8859-1");
  std::printf("Effective speed: %dwpm, ", cwp.farnsworth != 0 ? cwp.farnsworth : cwp.wpm);
  std::printf("Extra word spaces: %1.1f, ", cwp.ews);
  std::printf("QRQ: %dmin, reset QRQ: %s\n", cwp.qrq, cwp.reset_qrq != 0 ? "yes" : "no");
  if (cwp.voice_on) {
    static const char* const orders[] = {"after", "before", "repeat"};
    std::printf("Voice: %s each %s, voice %s, %dwpm, volume %d%%, pause ", orders[cwp.voice_order],
                cwp.voice_unit == kVoiceSentence ? "sentence" : "word",
                cwp.voice_name.empty() ? "en" : cwp.voice_name.c_str(), cwp.voice_rate, cwp.voice_volume);
    if (cwp.voice_pause < 0)
      std::printf("word gap + 3 units\n");
    else
      std::printf("%d units\n", cwp.voice_pause);
  }
  print_conditions(cwp);
  if (cwp.chapterwords != 0) std::printf("Chapter limit: %d words, ", cwp.chapterwords);
  if (cwp.chapterseconds != 0) std::printf("Chapter limit: %d seconds, ", cwp.chapterseconds);
  std::printf("Encoder: %s\n\n", cwp.encoder == kEncoderOgg ? "OGG" : cwp.encoder == kEncoderM4b ? "M4B" : "MP3");
}

// The input file named by the first argument left after the options;
// nullptr (standard input) when there is none, it is empty or it begins
// with "-".
const char* input_name(int argc, char** argv) {
  if (optind >= argc || argv[optind][0] == '\0' || argv[optind][0] == '-') return nullptr;
  return argv[optind];
}

// Opens the named input file, or returns standard input for nullptr.
int open_input(const char* name) {
  if (name == nullptr) return STDIN_FILENO;
  int fd = open(name, O_RDONLY);
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) fatal("Error: Cannot open file %s. Exit.\n", name);
  return fd;
}

// Settings whose single element or gap would need more samples than one
// write may have end the run here, before the buffers are allocated.
void refuse_oversize(const cw_param& cwp) {
  switch (tones_oversize(cwp)) {
    case oversize::none:
      return;
    case oversize::word_space:
      fatal("Error: Extra word spaces (-W) too large: one word gap would need more than %lld samples!\n",
            kMaxWriteSamples);
    case oversize::effective_speed:
      fatal("Error: Eff. speed (-e) too low for the sample rate (-s): one character gap would need more than %lld "
            "samples!\n",
            kMaxWriteSamples);
    case oversize::speed:
      fatal("Error: Speed (-w) too low for the sample rate (-s): one element would need more than %lld samples!\n",
            kMaxWriteSamples);
  }
}

// The chapters --chapters names, checked before any file is made: a list
// that is malformed, names a chapter the book lacks or comes with a chapter
// limit ends the run.
void choose_chapters(const cw_param& cwp, run_state& rs) {
  if (cwp.chapter_list.empty()) return;
  if (!parse_chapter_list(cwp.chapter_list, rs.chosen))
    fatal("Error: Chapters (--chapters) must be chapter numbers and ranges, such as 3-7,12 or 5-!\n");
  if (cwp.chapterwords != 0 || cwp.chapterseconds != 0)
    fatal("Error: Chapters (--chapters) cannot be chosen with a chapter limit (-l, -d): the limit numbers the files.\n");
  if (cwp.chapter_total <= 0) return;
  for (const auto& [from, to] : rs.chosen) {
    const int beyond = from >= cwp.chapter_total ? from : to != INT_MAX && to >= cwp.chapter_total ? to : -1;
    if (beyond >= 0)
      fatal("Error: Chapters (--chapters): the book has chapters 0 to %d, no chapter %d.\n", cwp.chapter_total - 1,
            beyond);
  }
}

// A plain text's chapters are not known before it is read: chosen ones it
// turned out not to have are reported at the end.
void missing_chapters(const run_state& rs) {
  for (const auto& [from, to] : rs.chosen) {
    if (to > rs.chapter && to != INT_MAX) {
      console_pause();
      std::fprintf(stderr, "Warning: The text has chapters 0 to %d, no chapter %d (--chapters).\n", rs.chapter,
                   std::max(from, rs.chapter + 1));
      return;
    }
  }
}

int run(int argc, char** argv);

}  // namespace

int ditsmith_main(int argc, char** argv) {
  // Whatever the standard library throws ends the run as a fatal error, so
  // the output still writes what it was handed.
  try {
    return run(argc, argv);
  } catch (const std::bad_alloc&) {
    fatal("Error: Out of memory. Exit.\n");
  } catch (const std::exception& e) {
    fatal("Error: %s. Exit.\n", e.what());
  }
}

namespace {

int run(int argc, char** argv) {
  static cw_param cwp;
  run_state rs;
  init_cwp(cwp);

  const std::time_t start = std::time(nullptr);
  const auto start_clock = std::chrono::steady_clock::now();

  // Ctrl-C, kill or a service manager, and a closed terminal or connection
  // all stop the conversion the same way, keeping the audio made so far.
  struct sigaction sa = {};
  sa.sa_handler = signalhandler;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no SA_RESTART: a read waiting on a terminal must return
  for (const auto& s : kStoppingSignals) {
    if (sigaction(s.number, &sa, nullptr) != 0) {
      std::fprintf(stderr, "Failed to set up signal handler for %s\n", s.name);
      return 1;
    }
  }

  std::printf("ditsmith %s\n\n", DITSMITH_VERSION);
  readconfig(cwp);

  int letter;
  while ((letter = getopt_long(argc, argv, kOptionString, kLongOptions, nullptr)) != -1) {
    if (letter == kVersionOption) version();
    if (set_long_option(letter, optarg, cwp)) continue;
    setparameter(static_cast<char>(letter), optarg, cwp);
  }

  // One seed repeats the whole run: the noise and every condition. Without
  // -r each run draws its own (the summary shows it when a condition is on).
  if (cwp.seed_given == 0) {
    std::random_device entropy;
    cwp.seed = (static_cast<unsigned long long>(entropy()) << 32) ^ entropy() ^ static_cast<unsigned long long>(start);
  }
  std::srand(static_cast<unsigned>(cwp.seed ^ (cwp.seed >> 32)));

  const char* name = input_name(argc, argv);
  const int fd = open_input(name);
  // Closed however the run ends, also when a handler of end_run unwinds
  // out of it.
  struct closing {
    int fd;
    ~closing() {
      if (fd != STDIN_FILENO) close(fd);
    }
  } input{fd};
  const bool interactive = isatty(fd);
  struct stat st;
  const bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  // A book is read here whole once (its chapters counted, its metadata
  // taken), so that every failure to read it comes before any file is
  // made.
  std::unique_ptr<text_source> source = open_text(fd, name, regular ? static_cast<long long>(st.st_size) : 0, cwp);
  rs.listing = source->titled();
  choose_chapters(cwp, rs);
  if (interactive) {
    cwp.encoding = kEncodingUtf8;
    // Typed words go into the file as they come: one encoder, no segments
    // waiting to fill.
    cwp.threads = 1;
  }

  // No later step can work with such a rate; in MP3 mode the encoder set-up
  // refuses every rate it has no stream for.
  if (cwp.encoder != kEncoderMp3 && cwp.samplerate <= 0) fatal("Error: Sample rate (-s) must be > 0!\n");

  init_encoder(cwp);
  refuse_oversize(cwp);
  buf_alloc(cwp);
  print_summary(cwp, source->chapter_rule(cwp));
  if (interactive) std::printf("Interactive mode. Type in text and finish with Ctrl-D.\n\n");
  console_pause();
  init_cw(cwp);
  if (!cwp.chapterstr.empty()) cwp.chapterstr += ' ';
  cwp.start_wpm = cwp.wpm;
  voice_start(cwp);
  rs.rendering = chapter_chosen(rs.chosen, 0);

  // An interrupt from here on ends the conversion; one that came earlier
  // takes effect now.
  bool stopped = interrupted != 0;
  if (!stopped && rs.rendering) open_first_file(0, cwp, rs);
  if (!stopped) {
    progress_start(source->bytes_total());
    stopped = read_loop(*source, cwp, rs);
  }
  if (stopped) {
    console_pause();
    std::printf("Caught %s. Terminating.\n", signal_name(interrupted));
    if (rs.file_open) interrupt_encoder(cwp);
    voice_stop();
    if (rs.file_open && rs.file_words == 0) remove_empty_file(cwp);
    console_pause();
    return 0;
  }

  voice_end(cwp, rs);
  const bool last_open = rs.file_open && (rs.rendering || rs.pending_end);
  close_chapter(cwp, rs);
  missing_chapters(rs);
  const std::time_t end = std::time(nullptr);
  const long long total_ms = rs.closed_ms + rs.chapter_ms;
  const long long elapsed_ms = static_cast<long long>(end - start) * 1000;
  // Under a second the whole-second clock says 0; the speedup then uses the
  // steady clock so it stays finite and meaningful.
  double divisor = static_cast<double>(elapsed_ms);
  if (elapsed_ms <= 0) {
    auto ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start_clock).count();
    divisor = ms < 1.0 ? 1.0 : ms;
  }
  if (rs.listing) print_chapter_list(rs);
  // A dry run also says what of a book it left out, and why.
  if (cwp.encoder == kEncoderNone) {
    const std::vector<std::string> left = source->left_out();
    for (const std::string& l : left) std::printf("Left out: %s\n", l.c_str());
    if (!left.empty()) std::printf("\n");
  }
  console_pause();
  std::printf("Total words: %lld, total time: %s\n", rs.closed_words + rs.chapter_words, timestring(total_ms).c_str());
  std::printf("Conversion time: %s (Speedup: %.1fx)\n", timestring(elapsed_ms).c_str(), static_cast<double>(total_ms) / divisor);
  close_encoder(cwp);
  voice_stop();
  buf_free(cwp);
  if (last_open && rs.file_words == 0) remove_empty_file(cwp);
  console_pause();
  return 0;
}

}  // namespace
