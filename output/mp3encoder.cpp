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
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "base/console.h"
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

// value as UTF-16 with its byte-order mark, for the library's ID3v2 text
// frames (it writes plain texts as ISO 8859-1, and its UTF-16 frames as
// ISO 8859-1 again where that holds them); empty when value is ASCII or
// not UTF-8, which then go as they are.
std::vector<unsigned short> utf16_of(const std::string& value) {
  std::vector<unsigned short> out = {0xFEFF};
  bool beyond_ascii = false;
  for (std::size_t i = 0; i < value.size();) {
    const auto lead = static_cast<unsigned char>(value[i]);
    const std::size_t len = lead < 0x80 ? 1 : lead >= 0xF8 ? 0 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
    if (len == 0 || i + len > value.size()) return {};
    std::uint32_t cp = len == 1 ? lead : len == 2 ? lead & 0x1F : len == 3 ? lead & 0x0F : lead & 0x07;
    for (std::size_t k = 1; k < len; k++) {
      const auto c = static_cast<unsigned char>(value[i + k]);
      if ((c & 0xC0) != 0x80) return {};
      cp = cp << 6 | (c & 0x3F);
    }
    i += len;
    beyond_ascii = beyond_ascii || cp >= 0x80;
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<unsigned short>(0xD800 | (cp >> 10)));
      out.push_back(static_cast<unsigned short>(0xDC00 | (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<unsigned short>(cp));
    }
  }
  if (!beyond_ascii) return {};
  out.push_back(0);
  return out;
}

// One ID3v2 text frame: UTF-8 beyond ASCII as UTF-16, the rest through
// the library's plain setter (which also fills the version 1 field).
void set_v2_text(lame_global_flags* g, const char* frame, const std::string& value,
                 void (*plain)(lame_global_flags*, const char*)) {
  const std::vector<unsigned short> wide = utf16_of(value);
  if (wide.empty())
    plain(g, value.c_str());
  else
    id3tag_set_textinfo_utf16(g, frame, wide.data());
}

void set_v2_comment(lame_global_flags* g, const std::string& value) {
  const std::vector<unsigned short> wide = utf16_of(value);
  if (wide.empty()) {
    id3tag_set_comment(g, value.c_str());
  } else {
    static const unsigned short no_description[] = {0xFEFF, 0};
    id3tag_set_comment_utf16(g, "XXX", no_description, wide.data());
  }
}

// The library's picture frame says "other"; the cover is the front
// cover, which is what players look for. Walks the version 2.3 frames of
// the tag to the APIC frame and sets its picture type (after the text
// encoding byte and the MIME type) to 3.
void mark_front_cover(std::vector<unsigned char>& tag) {
  constexpr std::size_t kHeader = 10;
  constexpr unsigned char kFrontCover = 3;
  std::size_t at = kHeader;
  while (at + kHeader <= tag.size() && tag[at] != 0) {
    const std::size_t size = static_cast<std::size_t>(tag[at + 4]) << 24 | static_cast<std::size_t>(tag[at + 5]) << 16 |
                             static_cast<std::size_t>(tag[at + 6]) << 8 | tag[at + 7];
    const std::size_t body = at + kHeader;
    if (body + size > tag.size()) return;
    if (std::memcmp(&tag[at], "APIC", 4) == 0) {
      const auto* mime_end = static_cast<const unsigned char*>(std::memchr(&tag[body + 1], 0, size - 1));
      const std::size_t type = mime_end != nullptr ? static_cast<std::size_t>(mime_end - tag.data()) + 1 : tag.size();
      if (type < body + size) tag[type] = kFrontCover;
      return;
    }
    at = body + size;
  }
}

// Whether a cover the library refused was reported (once in a run).
bool cover_refusal_reported = false;

file_tags make_tags(lame_global_flags* g, const chapter_tags& tags, bool continued) {
  file_tags t;
  // Version 2 first, with the whole values; the library writes version 2.3.
  id3tag_init(g);
  id3tag_add_v2(g);
  set_v2_text(g, "TIT2", chapter_title(tags), id3tag_set_title);
  set_v2_text(g, "TPE1", tags.author, id3tag_set_artist);
  set_v2_text(g, "TALB", tags.book, id3tag_set_album);
  id3tag_set_year(g, tags.year.c_str());
  set_v2_comment(g, tags.comment);
  id3tag_set_track(g, track_of_total(tags).c_str());
  if (!tags.cover.empty() &&
      id3tag_set_albumart(g, reinterpret_cast<const char*>(tags.cover.data()), tags.cover.size()) != 0 &&
      !cover_refusal_reported) {
    cover_refusal_reported = true;
    console_pause();
    std::fprintf(stderr, "Warning: The MP3 encoder refuses the cover image; left out.\n");
  }
  // A continued file keeps the tag of its first chapter at its start.
  if (!continued) {
    t.v2.resize(lame_get_id3v2_tag(g, nullptr, 0));
    t.v2.resize(lame_get_id3v2_tag(g, t.v2.data(), t.v2.size()));
    if (!tags.cover.empty()) mark_front_cover(t.v2);
  }
  // Version 1 fields are short and ISO 8859-1: the title keeps its chapter
  // number, and beyond track 255 the comment leaves the track byte 0.
  id3tag_set_title(g, latin1_of(chapter_title(tags, kId3v1Text)).c_str());
  id3tag_set_artist(g, latin1_of(tags.author).c_str());
  id3tag_set_album(g, latin1_of(tags.book).c_str());
  const std::string comment = latin1_of(tags.comment);
  if (tags.chapter >= kId3v1MaxTrack && comment.size() > kId3v11Comment)
    id3tag_set_comment(g, comment.substr(0, kId3v11Comment).c_str());
  else
    id3tag_set_comment(g, comment.c_str());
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
