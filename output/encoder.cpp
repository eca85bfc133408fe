#include "output/encoder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "base/fatal.h"

lame_global_flags* gfp = nullptr;

namespace {

constexpr std::size_t kId3v1Size = 128;
constexpr std::size_t kId3v1Text = 30;     // title, artist, album, comment
constexpr std::size_t kId3v11Comment = 28; // the comment beside a track byte
constexpr int kId3v1MaxTrack = 255;

// The ID3v1 tag of the file open now, made when it was opened and written
// when it is finished.
unsigned char v1_tag[kId3v1Size];
std::size_t v1_size = 0;

// The sample rates an MP3 stream can have. Asked for another, the library
// would silently resample to a rate of its own choice.
bool is_mp3_rate(int rate) {
  static const int rates[] = {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000};
  for (int r : rates)
    if (r == rate) return true;
  return false;
}

void write_bytes(const unsigned char* bytes, std::size_t n, cw_param& cwp) {
  if (n == 0) return;
  if (std::fwrite(bytes, 1, n, cwp.outfile) != n) fatal("Error: Writing %db to file failed. Exit.\n", static_cast<int>(n));
}

void write_bytes(int n, cw_param& cwp) { write_bytes(cwp.mp3buffer.data(), static_cast<std::size_t>(n), cwp); }

// Cuts the ID3v1 tag from the end of a file that is continued, so the next
// chapter's frames follow the audio directly and the file ends with one tag.
void drop_trailing_tag(const std::string& name, cw_param& cwp) {
  const int fd = fileno(cwp.outfile);
  struct stat st;
  char tag[3] = {};
  if (fstat(fd, &st) != 0 || st.st_size < static_cast<off_t>(kId3v1Size)) return;
  if (pread(fd, tag, 3, st.st_size - static_cast<off_t>(kId3v1Size)) != 3 || std::memcmp(tag, "TAG", 3) != 0) return;
  if (ftruncate(fd, st.st_size - static_cast<off_t>(kId3v1Size)) != 0) fatal("Error: Failed to open %s\n", name.c_str());
}

}  // namespace

void init_encoder(cw_param& cwp) {
  if (cwp.encoder != kEncoderMp3) return;
  gfp = lame_init();
  if (gfp == nullptr) fatal("Error: Can't create the MP3 encoder.\n");
  lame_set_num_channels(gfp, 1);
  lame_set_brate(gfp, cwp.brate);
  lame_set_in_samplerate(gfp, cwp.samplerate);
  lame_set_out_samplerate(gfp, cwp.samplerate);
  lame_set_mode(gfp, JOINT_STEREO);
  lame_set_quality(gfp, cwp.quality);
  // Tags are written by openfile (ID3v2) and flush_encoder (ID3v1), each
  // file with its own values, not by the library on its own.
  lame_set_write_id3tag_automatic(gfp, 0);
  if (!is_mp3_rate(cwp.samplerate) || lame_init_params(gfp) < 0)
    fatal("Failed: lame_init_params(gfp).\n\nPossible reason:\n"
          " * Bad sample rate, must be: 8k, 11.025k, 12k, 16k, 22.05k, 32k, 44.1k, 48k\n"
          " * Selected samplerate too high for selected bitrate.\n");
}

void encode_buffer(int count, cw_param& cwp) {
  if (cwp.encoder != kEncoderMp3) return;
  int n = lame_encode_buffer(gfp, cwp.inpcm.data(), cwp.inpcm.data(), count, cwp.mp3buffer.data(),
                             cwp.mp3buffer_size);
  if (n < 0) fatal("Error: lame_encode_buffer returned %d. Exit.\n", n);
  write_bytes(n, cwp);
}

void start_tags(const chapter_tags& tags, bool continued, const std::string& name, cw_param& cwp) {
  if (cwp.encoder != kEncoderMp3) return;
  // Version 2 first, with the whole values; the library writes version 2.3.
  id3tag_init(gfp);
  id3tag_add_v2(gfp);
  id3tag_set_title(gfp, chapter_title(tags).c_str());
  id3tag_set_artist(gfp, tags.author.c_str());
  id3tag_set_album(gfp, tags.book.c_str());
  id3tag_set_year(gfp, tags.year.c_str());
  id3tag_set_comment(gfp, tags.comment.c_str());
  id3tag_set_track(gfp, track_number(tags).c_str());
  if (continued) {
    // The file keeps the tag of its first chapter at its start.
    drop_trailing_tag(name, cwp);
  } else {
    std::vector<unsigned char> v2(lame_get_id3v2_tag(gfp, nullptr, 0));
    write_bytes(v2.data(), lame_get_id3v2_tag(gfp, v2.data(), v2.size()), cwp);
  }
  // Version 1 fields are short: the title keeps its chapter number, and
  // beyond track 255 the comment leaves the track byte 0.
  id3tag_set_title(gfp, chapter_title(tags, kId3v1Text).c_str());
  if (tags.chapter >= kId3v1MaxTrack && tags.comment.size() > kId3v11Comment)
    id3tag_set_comment(gfp, tags.comment.substr(0, kId3v11Comment).c_str());
  v1_size = lame_get_id3v1_tag(gfp, v1_tag, sizeof v1_tag);
}

void flush_encoder(cw_param& cwp) {
  if (cwp.encoder != kEncoderMp3) return;
  int n = lame_encode_flush(gfp, cwp.mp3buffer.data(), cwp.mp3buffer_size);
  if (n < 0) fatal("Error: lame_encode_buffer returned %d.\n", n);
  write_bytes(n, cwp);
  write_bytes(v1_tag, v1_size, cwp);
}

void close_encoder(cw_param& cwp) {
  if (cwp.encoder != kEncoderMp3 || gfp == nullptr) return;
  lame_close(gfp);
  gfp = nullptr;
}
