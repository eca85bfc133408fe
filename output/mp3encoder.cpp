// The MP3 implementation: one libmp3lame instance serves the whole run and
// is flushed at the end of every chapter file; the next file's stream simply
// continues on it. The library makes each file's tags from its values, and
// they are written here: ID3v2 when a file begins, ID3v1 when it is
// finished.
#include <lame/lame.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/fatal.h"
#include "output/encoders.h"

namespace {

constexpr std::size_t kId3v1Size = 128;
constexpr std::size_t kId3v1Text = 30;      // title, artist, album, comment
constexpr std::size_t kId3v11Comment = 28;  // the comment beside a track byte
constexpr int kId3v1MaxTrack = 255;

class mp3_encoder final : public file_encoder {
 public:
  explicit mp3_encoder(cw_param& cwp) : cwp_(cwp) {
    gfp_ = lame_init();
    if (gfp_ == nullptr) fatal("Error: Can't create the MP3 encoder.\n");
    lame_set_num_channels(gfp_, 1);
    lame_set_brate(gfp_, cwp.brate);
    lame_set_in_samplerate(gfp_, cwp.samplerate);
    lame_set_out_samplerate(gfp_, cwp.samplerate);
    lame_set_mode(gfp_, JOINT_STEREO);
    lame_set_quality(gfp_, cwp.quality);
    // Each file gets its own tags from begin and finish, not from the
    // library on its own.
    lame_set_write_id3tag_automatic(gfp_, 0);
    // Asked for a rate no MP3 stream has, the library would silently
    // resample to one of its own choice.
    if (!is_mp3_rate(cwp.samplerate) || lame_init_params(gfp_) < 0)
      fatal("Failed: lame_init_params(gfp).\n\nPossible reason:\n"
            " * Bad sample rate, must be: 8k, 11.025k, 12k, 16k, 22.05k, 32k, 44.1k, 48k\n"
            " * Selected samplerate too high for selected bitrate.\n");
  }

  const char* extension() const override { return "mp3"; }
  bool makes_files() const override { return true; }

  void begin(FILE* out, const std::string& name, const chapter_tags& tags, bool continued) override {
    out_ = out;
    name_ = name;
    // Version 2 first, with the whole values; the library writes version 2.3.
    id3tag_init(gfp_);
    id3tag_add_v2(gfp_);
    id3tag_set_title(gfp_, chapter_title(tags).c_str());
    id3tag_set_artist(gfp_, tags.author.c_str());
    id3tag_set_album(gfp_, tags.book.c_str());
    id3tag_set_year(gfp_, tags.year.c_str());
    id3tag_set_comment(gfp_, tags.comment.c_str());
    id3tag_set_track(gfp_, track_number(tags).c_str());
    if (continued) {
      // The file keeps the tag of its first chapter at its start.
      drop_trailing_tag();
    } else {
      std::vector<unsigned char> v2(lame_get_id3v2_tag(gfp_, nullptr, 0));
      write_or_end(out_, v2.data(), lame_get_id3v2_tag(gfp_, v2.data(), v2.size()));
    }
    // Version 1 fields are short: the title keeps its chapter number, and
    // beyond track 255 the comment leaves the track byte 0.
    id3tag_set_title(gfp_, chapter_title(tags, kId3v1Text).c_str());
    if (tags.chapter >= kId3v1MaxTrack && tags.comment.size() > kId3v11Comment)
      id3tag_set_comment(gfp_, tags.comment.substr(0, kId3v11Comment).c_str());
    v1_size_ = lame_get_id3v1_tag(gfp_, v1_tag_, sizeof v1_tag_);
  }

  void encode(const short* samples, int count) override {
    const int n = lame_encode_buffer(gfp_, samples, samples, count, cwp_.mp3buffer.data(), cwp_.mp3buffer_size);
    if (n < 0) fatal("Error: lame_encode_buffer returned %d. Exit.\n", n);
    write_or_end(out_, cwp_.mp3buffer.data(), static_cast<std::size_t>(n));
  }

  void finish() override {
    const int n = lame_encode_flush(gfp_, cwp_.mp3buffer.data(), cwp_.mp3buffer_size);
    if (n < 0) fatal("Error: lame_encode_buffer returned %d.\n", n);
    write_or_end(out_, cwp_.mp3buffer.data(), static_cast<std::size_t>(n));
    write_or_end(out_, v1_tag_, v1_size_);
    FILE* out = out_;
    out_ = nullptr;
    close_or_end(out, name_);
  }

  // The file keeps what was written: every frame the library has given out,
  // no flush and no closing tag.
  void interrupt() override {}

  void close() override {
    lame_close(gfp_);
    gfp_ = nullptr;
  }

 private:
  // Cuts the ID3v1 tag from the end of a continued file, so the next
  // chapter's frames follow the audio directly and the file ends with one
  // tag.
  void drop_trailing_tag() {
    const int fd = fileno(out_);
    struct stat st;
    char tag[3] = {};
    const off_t size = static_cast<off_t>(kId3v1Size);
    if (fstat(fd, &st) != 0 || st.st_size < size) return;
    if (pread(fd, tag, 3, st.st_size - size) != 3 || std::memcmp(tag, "TAG", 3) != 0) return;
    if (ftruncate(fd, st.st_size - size) != 0) fatal("Error: Failed to open %s\n", name_.c_str());
  }

  cw_param& cwp_;
  lame_global_flags* gfp_ = nullptr;
  FILE* out_ = nullptr;
  std::string name_;
  // The ID3v1 tag of the file open now, made when it begins.
  unsigned char v1_tag_[kId3v1Size] = {};
  std::size_t v1_size_ = 0;
};

}  // namespace

std::unique_ptr<file_encoder> make_mp3_encoder(cw_param& cwp) { return std::make_unique<mp3_encoder>(cwp); }
