#include "driver/conversion.h"

#include <fcntl.h>
#include <getopt.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <chrono>
#include <climits>
#include <csignal>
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
#include "base/interrupt.h"
#include "base/timestring.h"
#include "base/utf8.h"
#include "driver/options.h"
#include "driver/readloop.h"
#include "output/chapterfile.h"
#include "output/encoder.h"
#include "synth/buffers.h"
#include "synth/tones.h"
#include "text/drill.h"
#include "text/known.h"
#include "text/source.h"
#include "voice/voice.h"

#ifndef DITSMITH_VERSION
#define DITSMITH_VERSION "unknown"
#endif

namespace {

// The known characters and the drill, when the run has them.
void print_lesson(const cw_param& cwp) {
  if (!cwp.known.empty()) {
    std::printf("Known characters: %s", cwp.known.c_str());
    if (cwp.known_newest > 0) {
      // The last known_newest characters: as many first bytes from the end.
      std::size_t at = cwp.known.size();
      for (int n = 0; n < cwp.known_newest && at > 0;)
        if ((static_cast<unsigned char>(cwp.known[--at]) & 0xC0) != 0x80) n++;
      std::printf(", newest: %s", cwp.known.c_str() + at);
    }
    std::printf("\n");
  }
  drill_spec drill;
  if (cwp.drill.empty() || !parse_drill(cwp.drill.c_str(), drill).empty()) return;
  std::printf("Drill: %s, ", drill_description(drill).c_str());
  if (cwp.chapterwords > 0) std::printf("%d words", cwp.chapterwords);
  if (cwp.chapterwords > 0 && cwp.chapterseconds > 0) std::printf(" or ");
  if (cwp.chapterseconds > 0) std::printf("%d seconds", cwp.chapterseconds);
  if (cwp.chapterwords <= 0 && cwp.chapterseconds <= 0) std::printf("%d words", kDrillWords);
  std::printf("\n");
}

void print_summary(const cw_param& cwp, const std::string& chapter_rule, run_state& rs) {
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
  show_conditions(cwp, rs);
  print_lesson(cwp);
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

// The file's name without its folder and its extension ("book" for
// "texts/book.txt").
std::string file_stem(const char* path) {
  std::string stem = path;
  stem.erase(0, stem.rfind('/') + 1);
  const std::size_t dot = stem.rfind('.');
  if (dot != std::string::npos && dot > 0) stem.erase(dot);
  return stem;
}

// Standard descriptors closed when the program starts are opened on
// /dev/null before anything else is opened: a file the run opens would
// otherwise take the lowest free number, and console text would go into an
// audio file. Returns whether standard input was closed.
bool open_closed_standard_descriptors() {
  bool input_closed = false;
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; fd++) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    if (fd == STDIN_FILENO) input_closed = true;
    // The lowest free number is this one: the ones below are open.
    if (open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY) != fd) end_run(1);
  }
  return input_closed;
}

// Opens the named input file, or returns standard input for nullptr; a
// standard input that was closed at start is no text to read.
int open_input(const char* name, bool input_closed) {
  if (name == nullptr) {
    if (input_closed) fatal("Error: Standard input is closed. Exit.\n");
    return STDIN_FILENO;
  }
  int fd = open(name, O_RDONLY);
  // A stopping signal while a FIFO waits for its writer.
  if (fd < 0 && interrupted != 0) end_interrupted();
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

bool input_closed = false;  // standard input was closed at start

}  // namespace

int ditsmith_main(int argc, char** argv) {
  input_closed = open_closed_standard_descriptors();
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
  // A reader of the console text that quits (a pipe to head or grep) and a
  // file size limit make writes fail instead of ending the process: the
  // console text stops, the book is finished whole, and a file that cannot
  // be written ends the run with its message.
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);

  std::printf("ditsmith %s\n\n", DITSMITH_VERSION);
  readconfig(cwp);

  int letter;
  while ((letter = getopt_long(argc, argv, kOptionString, kLongOptions, nullptr)) != -1) {
    if (letter == kVersionOption) version();
    if (letter > kVersionOption)
      set_long_option(letter, optarg, cwp);
    else
      setparameter(static_cast<char>(letter), optarg, cwp);
  }
  check_lesson(cwp);

  // One seed repeats the whole run: the noise and every condition. Without
  // -r each run draws its own (the summary shows it when a condition is on).
  if (cwp.seed_given == 0) {
    std::random_device entropy;
    cwp.seed = (static_cast<unsigned long long>(entropy()) << 32) ^ entropy() ^ static_cast<unsigned long long>(start);
  }
  seed_noise(static_cast<unsigned>(cwp.seed ^ (cwp.seed >> 32)));

  const char* name = input_name(argc, argv);
  // A drill makes the text; only the words drill reads the input.
  drill_spec drill;
  const bool drilling = !cwp.drill.empty() && parse_drill(cwp.drill.c_str(), drill).empty();
  const bool reads_input = !drilling || drill_reads_input(drill);
  if (!reads_input && name != nullptr)
    fatal("Error: The %s drill (--drill) reads no input: drop %s. Exit.\n", cwp.drill.c_str(), name);
  if (reads_input) console_pause();  // shown while a FIFO waits for its writer
  const int fd = reads_input ? open_input(name, input_closed) : -1;
  // Closed however the run ends, also when a handler of end_run unwinds
  // out of it.
  struct closing {
    int fd;
    ~closing() {
      if (fd >= 0 && fd != STDIN_FILENO) close(fd);
    }
  } input{fd};
  // Typed words of the words drill are all read before the drill starts:
  // UTF-8, as typed text is, but no interactive run.
  const bool interactive = fd >= 0 && isatty(fd) && !drilling;
  if (drilling && fd >= 0 && isatty(fd)) cwp.encoding = kEncodingUtf8;
  struct stat st;
  const bool regular = fd >= 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  // A book is read here whole once (its chapters counted, its metadata
  // taken), so that every failure to read it comes before any file is
  // made.
  std::unique_ptr<text_source> source;
  if (reads_input) source = open_text(fd, name, regular ? static_cast<long long>(st.st_size) : 0, cwp);
  if (drilling) source = open_drill(drill, cwp.known, cwp.known_newest, cwp.seed, std::move(source), cwp);
  // The filter stands between the source and the read loop: everything
  // after it (chapters, limits, QRQ, the voice, the band) sees only the
  // words kept. A drill favours the newest characters itself.
  if (!cwp.known.empty()) source = filter_known(std::move(source), make_known(cwp.known, drilling ? 0 : cwp.known_newest));
  rs.listing = source->titled();
  // A plain text made one file is a book: titled by -t, else by the input
  // file's name, and so is its first chapter's mark.
  if (!source->titled() && (cwp.one_file != 0 || cwp.encoder == kEncoderM4b)) {
    if (cwp.id3_title.empty() && name != nullptr) cwp.id3_title = cut_characters(file_stem(name), kMaxTitle);
    cwp.chapter_label = cwp.id3_title;
  }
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

  // The libraries first, while memory is plentiful: they do not all
  // survive running out of it. The encoder's threads and the buffers come
  // after, and end the run with a message when they find no memory.
  voice_prepare(cwp);
  init_encoder(cwp);
  refuse_oversize(cwp);
  buf_alloc(cwp);
  print_summary(cwp, source->chapter_rule(cwp), rs);
  if (interactive) std::printf("Interactive mode. Type in text and finish with Ctrl-D.\n\n");
  console_pause();
  init_cw(cwp);
  if (!cwp.chapterstr.empty()) cwp.chapterstr += ' ';
  cwp.start_wpm = cwp.wpm;
  voice_start(cwp);
  rs.rendering = chapter_chosen(rs.chosen, 0);
  // A word's path after the read loop: the voice in front of the keyer. It
  // stands there in every run, a voice switched on or not: a |V1 of the
  // text may switch the voice on at any word.
  voice_stage voice(keyer());
  rs.next = &voice;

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
  if (rs.filtered) print_kept(rs.closed_words + rs.chapter_words, rs.closed_left_out + rs.chapter_left_out);
  std::printf("Conversion time: %s (Speedup: %.1fx)\n", timestring(elapsed_ms).c_str(), static_cast<double>(total_ms) / divisor);
  close_encoder(cwp);
  voice_stop();
  buf_free(cwp);
  if (last_open && rs.file_words == 0) remove_empty_file(cwp);
  console_pause();
  return 0;
}

}  // namespace
