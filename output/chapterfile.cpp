#include "output/chapterfile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "base/console.h"
#include "base/fatal.h"
#include "base/timestring.h"
#include "output/encoder.h"

namespace {

constexpr long kId3v1Size = 128;

// Cuts a trailing ID3v1 tag from a file that is about to be continued, so
// the next stream follows the audio directly and the file ends with one tag.
void drop_trailing_tag(const std::string& name) {
  FILE* f = std::fopen(name.c_str(), "rb");
  if (f == nullptr) return;
  char tag[3] = {};
  bool has_tag = std::fseek(f, -kId3v1Size, SEEK_END) == 0 && std::fread(tag, 1, 3, f) == 3 &&
                 std::memcmp(tag, "TAG", 3) == 0;
  long size = has_tag && std::fseek(f, 0, SEEK_END) == 0 ? std::ftell(f) : -1;
  std::fclose(f);
  if (has_tag && size >= kId3v1Size && truncate(name.c_str(), size - kId3v1Size) != 0)
    fatal("Error: Failed to open %s\n", name.c_str());
}

}  // namespace

std::string chapter_file_name(int chapter, const cw_param& cwp) {
  const char* ext = cwp.encoder == kEncoderMp3 ? "mp3" : "ogg";
  char number[16] = "";
  if (!cwp.chapterstr.empty() && cwp.chapterstr[0] != '-') std::snprintf(number, sizeof number, "%04d", chapter);
  return cwp.chapterfilename + number + "." + ext;
}

void openfile(int chapter, cw_param& cwp) {
  std::string name = chapter_file_name(chapter, cwp);
  // Every chapter shares one name when the separator is empty or begins
  // with "-": a split must not wipe the chapters already written there.
  const bool continued = chapter > 0 && name == cwp.outfilename;
  cwp.outfilename = name;
  console_pause();
  std::printf("Starting %s\n", name.c_str());

  if (cwp.encoder != kEncoderNone) {
    if (continued) drop_trailing_tag(name);
    std::fflush(stdout);  // the name is announced before a failure to open it
    cwp.outfile = std::fopen(name.c_str(), continued ? "ab" : "wb");
    if (cwp.outfile == nullptr) fatal("Error: Failed to open %s\n", name.c_str());
    // Unbuffered, so a failing write is seen by the call that made it.
    std::setvbuf(cwp.outfile, nullptr, _IONBF, 0);
  }

  if (cwp.encoder == kEncoderMp3) {
    char title[79];
    std::snprintf(title, sizeof title, "%s - %d", cwp.id3_title.c_str(), chapter);
    id3tag_init(gfp);
    id3tag_set_artist(gfp, cwp.id3_author.c_str());
    id3tag_set_year(gfp, cwp.id3_year.c_str());
    id3tag_set_title(gfp, title);
    id3tag_set_comment(gfp, cwp.id3_comment.c_str());
  }
}

void closefile(long long words, long long ms, cw_param& cwp) {
  console_pause();
  std::printf("words: %lld, time: %s\n", words, timestring(ms).c_str());
  std::printf("Finishing %s\n\n", cwp.outfilename.c_str());
  if (cwp.encoder == kEncoderMp3) flush_encoder(cwp);
  if (cwp.encoder != kEncoderNone && cwp.outfile != nullptr) {
    if (std::fclose(cwp.outfile) != 0) {
      cwp.outfile = nullptr;
      fatal("Error: Writing to %s failed. Exit.\n", cwp.outfilename.c_str());
    }
    cwp.outfile = nullptr;
  }
}

void remove_empty_file(cw_param& cwp) {
  console_pause();
  std::printf("Deleting empty file: %s\n", cwp.outfilename.c_str());
  if (cwp.encoder != kEncoderNone) std::remove(cwp.outfilename.c_str());
}
