#include "output/chapterfile.h"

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
    // A continued file is opened for reading and writing, at its end: the
    // encoder may have to change its end, and its start (an MP3's Info
    // frame).
    out = std::fopen(name.c_str(), continued ? "r+b" : "wb");
    if (out == nullptr || (continued && std::fseek(out, 0, SEEK_END) != 0))
      fatal("Error: Failed to open %s\n", name.c_str());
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

void closefile(long long words, long long ms, cw_param& cwp) {
  console_pause();
  std::printf("words: %lld, time: %s\n", words, timestring(ms).c_str());
  std::printf("Finishing %s\n\n", cwp.outfilename.c_str());
  flush_encoder(cwp);
}

void remove_empty_file(cw_param& cwp) {
  console_pause();
  std::printf("Deleting empty file: %s\n", cwp.outfilename.c_str());
  if (encoder_makes_files()) std::remove(cwp.outfilename.c_str());
}
