// The MP3 implementations. The one encoder: one libmp3lame instance serves
// the whole run and is flushed at the end of every chapter file, whose next
// stream simply continues on it. The parallel encoder: the samples are cut
// into segments that worker threads encode at once (mp3workers.h), joined
// so that they decode as the one encoder's stream does. Both write the
// library's own tag bytes: ID3v2 when a file begins, ID3v1 when it is
// finished.
#include <lame/lame.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "base/fatal.h"
#include "output/encoders.h"
#include "output/mp3workers.h"
#include "output/segments.h"

namespace {

constexpr std::size_t kId3v1Size = 128;
constexpr std::size_t kId3v1Text = 30;      // title, artist, album, comment
constexpr std::size_t kId3v11Comment = 28;  // the comment beside a track byte
constexpr int kId3v1MaxTrack = 255;

// Bit rates of MP3 streams, kbit/s: 8 the lowest below 32000 Hz, 320 the
// highest from 32000 Hz up.
constexpr int kMinMp3Kbps = 8;
constexpr int kMaxMp3Kbps = 320;

// An instance configured as the run's encoder, its settings checked; ends
// the run (status 1) with the library's set-up message when it refuses
// them.
lame_global_flags* run_instance(const cw_param& cwp) {
  lame_global_flags* g = mp3_instance({cwp.samplerate, cwp.brate, cwp.quality});
  if (g == nullptr) fatal("Error: Can't create the MP3 encoder.\n");
  // Each file gets its own tags from begin and finish, not from the
  // library on its own.
  lame_set_write_id3tag_automatic(g, 0);
  // Asked for a rate no MP3 stream has, the library would silently
  // resample to one of its own choice.
  if (!is_mp3_rate(cwp.samplerate) || lame_init_params(g) < 0)
    fatal("Failed: lame_init_params(gfp).\n\nPossible reason:\n"
          " * Bad sample rate, must be: 8k, 11.025k, 12k, 16k, 22.05k, 32k, 44.1k, 48k\n"
          " * Selected samplerate too high for selected bitrate.\n");
  // The library takes any number and uses the nearest bit rate the stream
  // has; outside the bit rates of every MP3 stream it is no bit rate at all.
  if (cwp.brate < kMinMp3Kbps || cwp.brate > kMaxMp3Kbps)
    fatal("Error: Bit rate (-b) %d kbit/s cannot be encoded as MP3; use %d to %d.\n", cwp.brate, kMinMp3Kbps,
          kMaxMp3Kbps);
  return g;
}

// The tag bytes of one chapter file, made by the library on g.
struct file_tags {
  std::vector<unsigned char> v2;  // for the start; empty for a continued file
  unsigned char v1[kId3v1Size] = {};
  std::size_t v1_size = 0;
};

file_tags make_tags(lame_global_flags* g, const chapter_tags& tags, bool continued) {
  file_tags t;
  // Version 2 first, with the whole values; the library writes version 2.3.
  id3tag_init(g);
  id3tag_add_v2(g);
  id3tag_set_title(g, chapter_title(tags).c_str());
  id3tag_set_artist(g, tags.author.c_str());
  id3tag_set_album(g, tags.book.c_str());
  id3tag_set_year(g, tags.year.c_str());
  id3tag_set_comment(g, tags.comment.c_str());
  id3tag_set_track(g, track_number(tags).c_str());
  // A continued file keeps the tag of its first chapter at its start.
  if (!continued) {
    t.v2.resize(lame_get_id3v2_tag(g, nullptr, 0));
    t.v2.resize(lame_get_id3v2_tag(g, t.v2.data(), t.v2.size()));
  }
  // Version 1 fields are short: the title keeps its chapter number, and
  // beyond track 255 the comment leaves the track byte 0.
  id3tag_set_title(g, chapter_title(tags, kId3v1Text).c_str());
  if (tags.chapter >= kId3v1MaxTrack && tags.comment.size() > kId3v11Comment)
    id3tag_set_comment(g, tags.comment.substr(0, kId3v11Comment).c_str());
  t.v1_size = lame_get_id3v1_tag(g, t.v1, sizeof t.v1);
  return t;
}

// Cuts the ID3v1 tag from the end of a continued file, so the next
// chapter's frames follow the audio directly and the file ends with one
// tag.
void drop_trailing_tag(FILE* out, const std::string& name) {
  const int fd = fileno(out);
  struct stat st;
  char tag[3] = {};
  const off_t size = static_cast<off_t>(kId3v1Size);
  if (fstat(fd, &st) != 0 || st.st_size < size) return;
  if (pread(fd, tag, 3, st.st_size - size) != 3 || std::memcmp(tag, "TAG", 3) != 0) return;
  if (ftruncate(fd, st.st_size - size) != 0) fatal("Error: Failed to open %s\n", name.c_str());
}

class mp3_encoder final : public file_encoder {
 public:
  explicit mp3_encoder(cw_param& cwp) : cwp_(cwp), gfp_(run_instance(cwp)) {}

  const char* extension() const override { return "mp3"; }
  bool makes_files() const override { return true; }

  void begin(FILE* out, const std::string& name, const chapter_tags& tags, bool continued) override {
    out_ = out;
    name_ = name;
    tags_ = make_tags(gfp_, tags, continued);
    if (continued) drop_trailing_tag(out_, name_);
    write_or_end(out_, tags_.v2.data(), tags_.v2.size());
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
    write_or_end(out_, tags_.v1, tags_.v1_size);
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
  cw_param& cwp_;
  lame_global_flags* gfp_ = nullptr;
  FILE* out_ = nullptr;
  std::string name_;
  file_tags tags_;  // of the file open now
};

// The parallel encoder. Its own instance only makes the tags and checks
// the settings; the workers encode, and this thread writes in order.
class parallel_mp3_encoder final : public file_encoder {
 public:
  parallel_mp3_encoder(const cw_param& cwp, int threads) : gfp_(run_instance(cwp)) {
    try {
      workers_ = std::make_unique<mp3_workers>(mp3_config{cwp.samplerate, cwp.brate, cwp.quality}, threads);
    } catch (const std::system_error&) {
      fatal("Error: Can't start %d encoding threads.\n", threads);
    }
  }

  const char* extension() const override { return "mp3"; }
  bool makes_files() const override { return true; }

  void begin(FILE* out, const std::string& name, const chapter_tags& tags, bool continued) override {
    tags_ = make_tags(gfp_, tags, continued);
    if (continued) {
      // The chapters before in this file must be in it before its tag is cut.
      workers_->finish();
      drop_trailing_tag(out, name);
    }
    workers_->begin_file(out, name, std::move(tags_.v2));
  }

  void encode(const short* samples, int count) override { workers_->add(samples, count); }

  void finish() override {
    workers_->end_file(std::vector<unsigned char>(tags_.v1, tags_.v1 + tags_.v1_size));
  }

  // Every word rendered so far goes into the file, its stream completed;
  // the chapter is not finished, so no closing tag.
  void interrupt() override {
    workers_->cut_file();
    workers_->finish();
  }

  void close() override {
    workers_->finish();
    workers_.reset();
    lame_close(gfp_);
    gfp_ = nullptr;
  }

  void drain() override {
    if (workers_) workers_->drain();
  }

 private:
  lame_global_flags* gfp_ = nullptr;
  std::unique_ptr<mp3_workers> workers_;
  file_tags tags_;  // of the file open now
};

}  // namespace

int available_cores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  return std::max(1, CPU_COUNT(&set));
}

int max_encoding_threads() { return 4 * available_cores(); }

std::string mp3_library() { return std::string("libmp3lame ") + get_lame_version(); }

std::unique_ptr<file_encoder> make_mp3_encoder(cw_param& cwp) {
  const int threads = cwp.threads > 0 ? cwp.threads : available_cores();
  if (threads == 1) return std::make_unique<mp3_encoder>(cwp);
  return std::make_unique<parallel_mp3_encoder>(cwp, threads);
}
