// The MP3 implementations. The one encoder: one libmp3lame instance serves
// the whole run and is flushed at the end of every chapter file, whose next
// stream simply continues on it. The parallel encoder: the samples are cut
// into segments that worker threads encode at once (mp3workers.h), joined
// so that they decode as the one encoder's stream does. Both write the
// library's own tag bytes: ID3v2 when a file begins, ID3v1 when it is
// finished. A one-file book begins with TagLib's ID3v2 tag instead, with
// room for its chapter frames, which it gets when it is finished
// (mp3_book below).
#include <lame/lame.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "base/console.h"
#include "base/fatal.h"
#include "output/chaptermarks.h"
#include "output/encoders.h"
#include "output/id3chapters.h"
#include "output/infoframe.h"
#include "output/mp3workers.h"
#include "output/rewrite.h"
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
  if (!is_mp3_rate(cwp.samplerate) || lame_init_params(g) < 0) {
    lame_close(g);
    fatal("Failed: lame_init_params(gfp).\n\nPossible reason:\n"
          " * Bad sample rate, must be: 8k, 11.025k, 12k, 16k, 22.05k, 32k, 44.1k, 48k\n"
          " * Selected samplerate too high for selected bitrate.\n");
  }
  // The library takes any number and uses the nearest bit rate the stream
  // has; outside the bit rates of every MP3 stream it is no bit rate at all.
  if (cwp.brate < kMinMp3Kbps || cwp.brate > kMaxMp3Kbps) {
    lame_close(g);
    fatal("Error: Bit rate (-b) %d kbit/s cannot be encoded as MP3; use %d to %d.\n", cwp.brate, kMinMp3Kbps,
          kMaxMp3Kbps);
  }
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
  id3tag_set_title(g, latin1_title(tags, kId3v1Text).c_str());
  id3tag_set_artist(g, latin1_field(tags.author, kId3v1Text).c_str());
  id3tag_set_album(g, latin1_field(tags.book, kId3v1Text).c_str());
  id3tag_set_comment(
      g, latin1_field(tags.comment, tags.chapter >= kId3v1MaxTrack ? kId3v11Comment : kId3v1Text).c_str());
  t.v1_size = lame_get_id3v1_tag(g, t.v1, sizeof t.v1);
  return t;
}

// The ID3v1 tag of a one-file book: the book's values in ISO 8859-1, cut
// to the format's 30 characters, track 1.
file_tags make_book_tags(lame_global_flags* g, const chapter_tags& tags) {
  file_tags t;
  id3tag_init(g);
  id3tag_set_title(g, latin1_field(tags.book, kId3v1Text).c_str());
  id3tag_set_artist(g, latin1_field(tags.author, kId3v1Text).c_str());
  id3tag_set_album(g, latin1_field(tags.book, kId3v1Text).c_str());
  id3tag_set_year(g, tags.year.c_str());
  id3tag_set_comment(g, latin1_field(tags.comment, kId3v11Comment).c_str());
  id3tag_set_track(g, "1");
  t.v1_size = lame_get_id3v1_tag(g, t.v1, sizeof t.v1);
  return t;
}

// A one-file book's chapters, from its first sample to the tag that lists
// them. The file begins with TagLib's tag of the book's values and room to
// spare; once the file is finished and closed, the tag is made again with
// the chapter frames and written over the first one when it fits in its
// place, or the file is made anew behind the larger tag once.
class mp3_book {
 public:
  explicit mp3_book(const cw_param& cwp) : rate_(cwp.samplerate) {}

  // The tag the file begins with; the first chapter begins with the file.
  std::vector<unsigned char> begin(const chapter_tags& tags) {
    tags_ = tags;
    marks_.add(mark_title(tags));
    // Room for a chapter frame of a longish title each, when the book says
    // how many chapters it has; otherwise for about a hundred.
    const std::size_t room = tags.total > 0 ? static_cast<std::size_t>(tags.total) * 256 : 8192;
    std::vector<unsigned char> head = book_tag(tags, room);
    head_size_ = head.size();
    return head;
  }

  void count(int samples) { marks_.count(samples); }
  void mark(const chapter_tags& tags) { marks_.add(mark_title(tags)); }
  void retitle(const std::string& title) { marks_.retitle(title); }
  void sound() { marks_.sound(); }

  // The file name, finished and closed, gets its chapter frames.
  void finish(const std::string& name) {
    std::vector<timed_chapter> chapters;
    // Decoders that read the Info frame start at the first sample
    // rendered, so a chapter's time is its first sample's.
    for (const chapter_mark& m : marks_.list())
      chapters.push_back({static_cast<unsigned>(samples_to_ms(m.start, rate_)),
                          static_cast<unsigned>(samples_to_ms(m.end, rate_)), m.title});
    const std::vector<unsigned char> tag = book_tag_with_chapters(tags_, chapters, head_size_);
    if (tag.size() == head_size_) {
      overwrite_start(name, tag.data(), tag.size(), kMarksLost);
      return;
    }
    const long head = static_cast<long>(head_size_);
    rewrite_file(
        name,
        [&](FILE* in, FILE* out) {
          return std::fseek(in, head, SEEK_SET) == 0 && std::fwrite(tag.data(), 1, tag.size(), out) == tag.size() &&
                 copy_rest(in, out);
        },
        kMarksLost);
  }

 private:
  const int rate_;
  chapter_tags tags_;
  chapter_marks marks_;
  std::size_t head_size_ = 0;
};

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
  if (ftruncate(fd, st.st_size - size) != 0 || std::fseek(out, 0, SEEK_END) != 0)
    fatal("Error: Failed to open %s\n", name.c_str());
}

class mp3_encoder final : public file_encoder {
 public:
  explicit mp3_encoder(cw_param& cwp)
      : cwp_(cwp), gfp_(run_instance(cwp)), info_({cwp.samplerate, cwp.brate, cwp.quality}) {
    if (cwp.one_file != 0) book_ = std::make_unique<mp3_book>(cwp);
  }
  ~mp3_encoder() override {
    if (out_ != nullptr) std::fclose(out_);
    if (gfp_ != nullptr) lame_close(gfp_);
  }

  const char* extension() const override { return "mp3"; }
  bool makes_files() const override { return true; }
  bool one_file() const override { return book_ != nullptr; }

  void begin(FILE* out, const std::string& name, const chapter_tags& tags, bool continued) override {
    out_ = out;
    name_ = name;
    // Every file is a stream of its own, so its Info frame describes it; a
    // continued file's next chapter goes on on the same instance.
    if (!continued && files_++ > 0) {
      lame_close(gfp_);
      gfp_ = nullptr;
      gfp_ = run_instance(cwp_);
    }
    if (book_) {
      tags_ = make_book_tags(gfp_, tags);
      tags_.v2 = book_->begin(tags);
    } else {
      tags_ = make_tags(gfp_, tags, continued);
      if (continued) drop_trailing_tag(out_, name_);
    }
    write_or_end(out_, tags_.v2.data(), tags_.v2.size(), name_);
    if (!continued) {
      info_at_ = static_cast<long>(tags_.v2.size());
      totals_ = {};
      totals_.delay = lame_get_encoder_delay(gfp_);
      const std::vector<unsigned char> placeholder = info_.make(totals_);
      write_or_end(out_, placeholder.data(), placeholder.size(), name_);
    }
  }

  void encode(const short* samples, int count) override {
    if (book_) book_->count(count);
    const int n = lame_encode_buffer(gfp_, samples, samples, count, cwp_.mp3buffer.data(), cwp_.mp3buffer_size);
    if (n < 0) fatal("Error: lame_encode_buffer returned %d. Exit.\n", n);
    write_or_end(out_, cwp_.mp3buffer.data(), static_cast<std::size_t>(n), name_);
    totals_.add(cwp_.mp3buffer.data(), static_cast<std::size_t>(n), 0);
  }

  void mark(const chapter_tags& tags) override { book_->mark(tags); }
  void retitle(const std::string& title) override { book_->retitle(title); }
  void sound() override {
    if (book_) book_->sound();
  }

  void finish() override {
    const int n = lame_encode_flush(gfp_, cwp_.mp3buffer.data(), cwp_.mp3buffer_size);
    if (n < 0) fatal("Error: lame_encode_buffer returned %d.\n", n);
    write_or_end(out_, cwp_.mp3buffer.data(), static_cast<std::size_t>(n), name_);
    totals_.add(cwp_.mp3buffer.data(), static_cast<std::size_t>(n), 0);
    // The instance has made every frame of the file (one stream, or the
    // flushed streams of a continued file), the last flush its padding.
    totals_.frames = lame_get_frameNum(gfp_);
    totals_.padding = lame_get_encoder_padding(gfp_);
    write_or_end(out_, tags_.v1, tags_.v1_size, name_);
    const std::vector<unsigned char> info = info_.make(totals_);
    // Written in its place, whatever mode the file was opened in.
    if (!info.empty() && pwrite(fileno(out_), info.data(), info.size(), info_at_) != static_cast<ssize_t>(info.size()))
      fatal("Error: Writing to %s failed: %s. Exit.\n", name_.c_str(), std::strerror(errno));
    FILE* out = out_;
    out_ = nullptr;
    close_or_end(out, name_);
    if (book_) book_->finish(name_);
  }

  // Every file, a chapter file or a one-file book, is finished as at the
  // normal end: whole frames, its tags and Info frame, its marks up to
  // here.
  void interrupt() override {
    if (out_ != nullptr) finish();
  }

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
  std::unique_ptr<mp3_book> book_;  // one file with chapter marks
  const mp3_info_frame info_;
  mp3_totals totals_;  // of the file open now
  long info_at_ = 0;   // where its Info frame stands
  int files_ = 0;      // files begun
};

// The parallel encoder. Its own instance only makes the tags and checks
// the settings; the workers encode, and this thread writes in order.
class parallel_mp3_encoder final : public file_encoder {
 public:
  parallel_mp3_encoder(const cw_param& cwp, int threads) : gfp_(run_instance(cwp)) {
    if (cwp.one_file != 0) book_ = std::make_unique<mp3_book>(cwp);
    try {
      workers_ = std::make_unique<mp3_workers>(mp3_config{cwp.samplerate, cwp.brate, cwp.quality}, threads);
    } catch (const std::system_error&) {
      lame_close(gfp_);
      gfp_ = nullptr;
      fatal("Error: Can't start %d encoding threads.\n", threads);
    }
  }
  ~parallel_mp3_encoder() override {
    if (workers_) {
      workers_->drain();
      workers_.reset();
    }
    if (gfp_ != nullptr) lame_close(gfp_);
  }

  const char* extension() const override { return "mp3"; }
  bool makes_files() const override { return true; }

  bool one_file() const override { return book_ != nullptr; }

  void begin(FILE* out, const std::string& name, const chapter_tags& tags, bool continued) override {
    name_ = name;
    open_ = true;
    if (book_) {
      tags_ = make_book_tags(gfp_, tags);
      workers_->begin_file(out, name, book_->begin(tags));
      return;
    }
    tags_ = make_tags(gfp_, tags, continued);
    if (continued) {
      // The chapters before in this file must be in it before its tag is cut.
      workers_->finish();
      drop_trailing_tag(out, name);
    }
    workers_->begin_file(out, name, std::move(tags_.v2), continued);
  }

  void encode(const short* samples, int count) override {
    if (book_) book_->count(count);
    workers_->add(samples, count);
  }

  void mark(const chapter_tags& tags) override { book_->mark(tags); }
  void retitle(const std::string& title) override { book_->retitle(title); }
  void sound() override {
    if (book_) book_->sound();
  }

  // Returns once the file is written whole and closed, so that it is
  // reported finished only then: the next chapter's segments wait for the
  // last ones of this chapter.
  void finish() override {
    open_ = false;
    workers_->end_file(std::vector<unsigned char>(tags_.v1, tags_.v1 + tags_.v1_size));
    workers_->finish();
    // The tag is made again once the whole file is written and closed.
    if (book_) book_->finish(name_);
  }

  // Every word rendered so far goes into the file, finished as at the
  // normal end: whole frames, its tags and Info frame, a one-file book's
  // marks up to here.
  void interrupt() override {
    if (open_) finish();
    workers_->finish();
  }

  void close() override {
    workers_->finish();
    workers_.reset();
    lame_close(gfp_);
    gfp_ = nullptr;
  }

  void end_on_error() override {
    if (workers_) workers_->drain();
  }

 private:
  lame_global_flags* gfp_ = nullptr;
  std::unique_ptr<mp3_workers> workers_;
  file_tags tags_;  // of the file open now
  std::string name_;
  bool open_ = false;
  std::unique_ptr<mp3_book> book_;  // one file with chapter marks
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
