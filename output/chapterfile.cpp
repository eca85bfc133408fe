#include "output/chapterfile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "base/console.h"
#include "base/fatal.h"
#include "base/timestring.h"
#include "output/encoder.h"
#include "output/tags.h"

std::string chapter_file_name(int chapter, const cw_param& cwp) {
  char number[16] = "";
  if (!encoder_one_file() && !cwp.chapterstr.empty() && cwp.chapterstr[0] != '-')
    std::snprintf(number, sizeof number, "%04d", chapter);
  // A base that names no file (empty, or a folder) would leave a name of
  // the extension alone, hidden: the default base goes there.
  std::string base = cwp.chapterfilename;
  if (base.empty() || base.back() == '/') base += kDefaultBaseName;
  return base + number + "." + encoder_extension();
}

namespace {

// The run's first file, locked as long as the run lasts (see
// open_chapter_stream); -1 before it is open.
int first_file_lock = -1;

// Opens the chapter file name for the encoder: truncated, or, continued,
// for reading and writing at its end (the encoder may have to change its
// end, and its start: an MP3's Info frame; not O_APPEND, which would send
// a write at the start to the end).
// Two runs must not write one file: every file is locked (an advisory
// lock, flock) before it is truncated, so a second run is refused before
// it changes anything, and the run's first file stays locked until the
// run ends (a duplicate descriptor holds the lock), so a second run with
// the same output name is refused at its first file even once the first
// run has gone on to later chapters. A continued file is under the run's
// lock already. File systems without locks are written unlocked.
FILE* open_chapter_stream(const std::string& name, bool first, bool continued) {
  const int fd = open(name.c_str(), continued ? O_RDWR | O_CREAT : O_WRONLY | O_CREAT, 0666);
  if (fd < 0) fatal("Error: Failed to open %s\n", name.c_str());
  if (!continued && flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK)
    fatal("Error: %s is being written by another run. Exit.\n", name.c_str());
  struct stat st;
  if (!continued && fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ftruncate(fd, 0) != 0)
    fatal("Error: Failed to open %s\n", name.c_str());
  if (first && first_file_lock < 0) first_file_lock = fcntl(fd, F_DUPFD_CLOEXEC, 3);
  FILE* out = fdopen(fd, continued ? "r+b" : "wb");
  if (out == nullptr || (continued && std::fseek(out, 0, SEEK_END) != 0))
    fatal("Error: Failed to open %s\n", name.c_str());
  return out;
}

}  // namespace

void release_run_lock() {
  if (first_file_lock >= 0) close(first_file_lock);
  first_file_lock = -1;
}

void openfile(int chapter, cw_param& cwp) {
  std::string name = chapter_file_name(chapter, cwp);
  // Every chapter shares one name when the separator is empty or begins
  // with "-": a split must not wipe the chapters already written there.
  const bool continued = chapter > 0 && name == cwp.outfilename;
  cwp.outfilename = name;
  console_pause();
  std::printf("Starting %s\n", name.c_str());

  FILE* out = nullptr;
  if (encoder_makes_files()) {
    std::fflush(stdout);  // the name is announced before a failure to open it
    out = open_chapter_stream(name, chapter == 0, continued);
    // Unbuffered, so a failing write is seen by the call that made it.
    std::setvbuf(out, nullptr, _IONBF, 0);
  }
  const chapter_tags tags = tags_of(chapter, cwp);
  begin_encoder_file(out, name, tags, continued);
  if (encoder_one_file()) std::printf("Chapter %d: %s\n", chapter, mark_title(tags).c_str());
}

void end_chapter(long long words, long long ms, cw_param& cwp) {
  if (!encoder_one_file()) {
    closefile(words, ms, cwp);
    return;
  }
  console_pause();
  std::printf("words: %lld, time: %s\n", words, timestring(ms).c_str());
}

void begin_chapter(int chapter, cw_param& cwp, bool titled_later) {
  if (!encoder_one_file()) {
    openfile(chapter, cwp);
    return;
  }
  const chapter_tags tags = tags_of(chapter, cwp);
  mark_encoder_chapter(tags);
  if (titled_later) return;
  console_pause();
  std::printf("Chapter %d: %s\n", chapter, mark_title(tags).c_str());
}

void title_chapter(int chapter, cw_param& cwp) {
  const std::string title = mark_title(tags_of(chapter, cwp));
  retitle_encoder_chapter(title);
  console_pause();
  std::printf("Chapter %d: %s\n", chapter, title.c_str());
}

// The file is reported finished only once it is: a failure to complete it
// ends the run before the report.
void closefile(long long words, long long ms, cw_param& cwp) {
  flush_encoder(cwp);
  console_pause();
  std::printf("words: %lld, time: %s\n", words, timestring(ms).c_str());
  std::printf("Finishing %s\n\n", cwp.outfilename.c_str());
}

void remove_empty_file(cw_param& cwp) {
  console_pause();
  std::printf("Deleting empty file: %s\n", cwp.outfilename.c_str());
  if (encoder_makes_files()) std::remove(cwp.outfilename.c_str());
}
