// The Ogg Vorbis implementation: each chapter file is a logical stream of
// its own (headers with the chapter's comments, audio pages, end of
// stream); a file continued by the next chapter becomes a chained stream.
// The settings are checked and kept for the whole run; the encoder state
// lives from begin to finish.
//
// A one-file book is one logical stream. Its comment header carries the
// book's comments and room to spare after them (zero bytes after the
// header's framing bit, which readers skip); once the stream is finished,
// the header is made again with the chapter comments (CHAPTER001=HH:MM:SS.mmm,
// CHAPTER001NAME=title, ...) and its pages are written over the first ones
// when they come out the same length, or the file is made anew once.
#include <ogg/ogg.h>
#include <vorbis/codec.h>
#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "base/console.h"
#include "base/fatal.h"
#include "output/chaptermarks.h"
#include "output/encoders.h"
#include "output/rewrite.h"

namespace {

// Samples handed to the library at a time; its analysis buffer stays small
// however long a word is.
constexpr int kChunk = 1024;

// Whether libvorbisenc can encode mono at rate with this average bit rate.
bool can_encode(int rate, long bits_per_second) {
  vorbis_info vi;
  vorbis_info_init(&vi);
  const bool ok = vorbis_encode_init(&vi, 1, rate, -1, bits_per_second, -1) == 0;
  vorbis_info_clear(&vi);
  return ok;
}

// The most chapters the comment convention numbers (CHAPTER001 to 999).
constexpr std::size_t kMaxOggChapters = 999;

// The comment convention's time of a chapter: HH:MM:SS.mmm.
std::string ogg_chapter_time(long long ms) {
  char text[32];
  std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld.%03lld", ms / 3600000, ms / 60000 % 60, ms / 1000 % 60,
                ms % 1000);
  return text;
}

void add_unless_empty(vorbis_comment& vc, const char* key, const std::string& value) {
  if (!value.empty()) vorbis_comment_add_tag(&vc, key, value.c_str());
}

// The comments of a chapter file: the chapter's title and number.
// The cover, when there is one, as the front-cover picture.
void add_picture(vorbis_comment& vc, const chapter_tags& tags) {
  if (const std::string picture = picture_block_base64(tags); !picture.empty())
    vorbis_comment_add_tag(&vc, "METADATA_BLOCK_PICTURE", picture.c_str());
}

void add_chapter_comments(vorbis_comment& vc, const chapter_tags& tags) {
  const std::string title = chapter_title(tags), track = track_number(tags);
  vorbis_comment_add_tag(&vc, "TITLE", title.c_str());
  add_unless_empty(vc, "ARTIST", tags.author);
  add_unless_empty(vc, "ALBUM", tags.book);
  add_unless_empty(vc, "DATE", tags.year);
  add_unless_empty(vc, "COMMENT", tags.comment);
  vorbis_comment_add_tag(&vc, "TRACKNUMBER", track.c_str());
  if (tags.total > 0) vorbis_comment_add_tag(&vc, "TRACKTOTAL", std::to_string(tags.total).c_str());
  add_picture(vc, tags);
}

// The comments of a one-file book: the book's title, track 1.
void add_book_comments(vorbis_comment& vc, const chapter_tags& tags) {
  add_unless_empty(vc, "TITLE", tags.book);
  add_unless_empty(vc, "ARTIST", tags.author);
  add_unless_empty(vc, "ALBUM", tags.book);
  add_unless_empty(vc, "DATE", tags.year);
  add_unless_empty(vc, "COMMENT", tags.comment);
  vorbis_comment_add_tag(&vc, "TRACKNUMBER", "1");
  add_picture(vc, tags);
}

// A packet of bytes, as libogg takes it in.
ogg_packet packet_of(std::vector<unsigned char>& bytes, ogg_int64_t granulepos) {
  ogg_packet p = {};
  p.packet = bytes.data();
  p.bytes = static_cast<long>(bytes.size());
  p.granulepos = granulepos;
  return p;
}

// Where the first audio page ends, given the audio packet (0 the first)
// just made and whether it ends the stream. A stream whose only audio page
// is also its last is skipped by libvorbisfile (and the players built on
// it) when it opens a chain, so the first audio page ends before the last
// packet; and a page's granule position is that of its last packet, which
// for the first (it only primes the decoder) is 0, which checkers take for
// a broken encoder, so the first page holds the second packet too where
// that is not the last.
enum class first_page { none, before, after };

first_page first_page_ends(long audio_packet, bool last) {
  if (audio_packet != 1) return first_page::none;
  return last ? first_page::before : first_page::after;
}

// Serial number of a chapter's logical stream: distinct for every chapter
// (odd multiplier, so a bijection), and the same from run to run.
int serial_of(int chapter) {
  return static_cast<int>(static_cast<std::uint32_t>(chapter + 1) * 0x9E3779B1u);
}

class ogg_encoder final : public file_encoder {
 public:
  explicit ogg_encoder(const cw_param& cwp) : one_file_(cwp.one_file != 0), rate_(cwp.samplerate) {
    if (!is_mp3_rate(cwp.samplerate))
      fatal("Error: Sample rate (-s) %d Hz cannot be encoded as Ogg Vorbis; use 8000, 11025, 12000, 16000, 22050, "
            "24000, 32000, 44100 or 48000.\n",
            cwp.samplerate);
    const long bits = static_cast<long>(cwp.brate) * 1000;
    if (cwp.brate <= 0 || !can_encode(cwp.samplerate, bits)) {
      int lowest = 0, highest = 0;
      for (int kbps = 1; kbps <= 1000; kbps++) {
        if (!can_encode(cwp.samplerate, kbps * 1000L)) continue;
        if (lowest == 0) lowest = kbps;
        highest = kbps;
      }
      fatal("Error: Bit rate (-b) %d kbit/s cannot be encoded as Ogg Vorbis at %d Hz; use %d to %d.\n", cwp.brate,
            cwp.samplerate, lowest, highest);
    }
    // Average bit rate: the library's bit rate management holds the
    // average, with no hard limits.
    vorbis_info_init(&vi_);
    if (vorbis_encode_init(&vi_, 1, cwp.samplerate, -1, bits, -1) != 0) {
      vorbis_info_clear(&vi_);
      fatal("Error: Bit rate (-b) %d kbit/s cannot be encoded as Ogg Vorbis at %d Hz.\n", cwp.brate, cwp.samplerate);
    }
    info_ = true;
  }
  ~ogg_encoder() override {
    if (open_) {
      ogg_stream_clear(&os_);
      vorbis_block_clear(&vb_);
      vorbis_dsp_clear(&vd_);
    }
    if (out_ != nullptr) std::fclose(out_);
    if (info_) vorbis_info_clear(&vi_);
  }

  const char* extension() const override { return "ogg"; }
  bool makes_files() const override { return true; }
  bool one_file() const override { return one_file_; }

  // Continued or not, a chapter is a new logical stream: appended to a
  // continued file it chains on.
  void begin(FILE* out, const std::string& name, const chapter_tags& tags, bool continued) override {
    out_ = out;
    name_ = name;
    if (continued && !chain_reported_) {
      chain_reported_ = true;
      console_pause();
      std::fprintf(stderr,
                   "Warning: The chapters follow each other in %s as a chained Ogg stream, which most players show "
                   "shorter than it is; -m makes one stream with chapter marks.\n",
                   name.c_str());
    }
    vorbis_analysis_init(&vd_, &vi_);
    vorbis_block_init(&vd_, &vb_);
    ogg_stream_init(&os_, serial_of(tags.chapter));
    open_ = true;

    vorbis_comment vc;
    vorbis_comment_init(&vc);
    if (one_file_) {
      add_book_comments(vc, tags);
    } else {
      add_chapter_comments(vc, tags);
    }
    ogg_packet ident, comments, codebooks;
    vorbis_analysis_headerout(&vd_, &vc, &ident, &comments, &codebooks);
    vorbis_comment_clear(&vc);
    if (one_file_) {
      // The book's header is kept to be made again with its chapters.
      tags_ = tags;
      name_ = name;
      marks_.add(mark_title(tags));
      ident_.assign(ident.packet, ident.packet + ident.bytes);
      codebooks_.assign(codebooks.packet, codebooks.packet + codebooks.bytes);
      // Room as for the chapter frames of an MP3 book.
      const std::size_t room = tags.total > 0 ? static_cast<std::size_t>(tags.total) * 256 : 8192;
      std::vector<unsigned char> padded(comments.packet, comments.packet + comments.bytes);
      padded.resize(padded.size() + room, 0);
      comment_size_ = padded.size();
      pending_ = header_pages(os_, padded);
      header_size_ = pending_.size();
    } else {
      ogg_stream_packetin(&os_, &ident);
      ogg_stream_packetin(&os_, &comments);
      ogg_stream_packetin(&os_, &codebooks);
      // The audio starts on a page of its own.
      ogg_page page;
      while (ogg_stream_flush(&os_, &page) != 0) append(page);
    }
    write_pending();
  }

  void encode(const short* samples, int count) override {
    marks_.count(count);
    for (int done = 0; done < count;) {
      const int n = std::min(kChunk, count - done);
      float* pcm = vorbis_analysis_buffer(&vd_, n)[0];
      for (int i = 0; i < n; i++) pcm[i] = samples[done + i] * (1.0f / 32768.0f);
      vorbis_analysis_wrote(&vd_, n);
      drain();
      done += n;
    }
    write_pending();
  }

  void mark(const chapter_tags& tags) override { marks_.add(mark_title(tags)); }
  void retitle(const std::string& title) override { marks_.retitle(title); }
  void sound() override { marks_.sound(); }

  void finish() override {
    end_stream();
    FILE* out = out_;
    out_ = nullptr;
    close_or_end(out, name_);
    if (one_file_) write_chapters();
  }

  // The stream is ended as on a normal finish, so the file plays to where
  // the conversion stopped.
  void interrupt() override {
    if (open_) finish();
  }

  void close() override {
    vorbis_info_clear(&vi_);
    info_ = false;
  }

 private:
  static void append_to(std::vector<unsigned char>& bytes, const ogg_page& page) {
    bytes.insert(bytes.end(), page.header, page.header + page.header_len);
    bytes.insert(bytes.end(), page.body, page.body + page.body_len);
  }

  void append(const ogg_page& page) { append_to(pending_, page); }

  // The pages of the book's three header packets, with this comment
  // header, as stream os (fresh) gives them out; the audio starts on a page
  // of its own.
  std::vector<unsigned char> header_pages(ogg_stream_state& stream, std::vector<unsigned char>& comments) {
    ogg_packet ident = packet_of(ident_, 0), comment = packet_of(comments, 0), codebooks = packet_of(codebooks_, 0);
    ident.b_o_s = 1;
    ogg_stream_packetin(&stream, &ident);
    ogg_stream_packetin(&stream, &comment);
    ogg_stream_packetin(&stream, &codebooks);
    std::vector<unsigned char> bytes;
    ogg_page page;
    while (ogg_stream_flush(&stream, &page) != 0) append_to(bytes, page);
    return bytes;
  }

  // The finished book's comment header with its chapters, in the place of
  // the first one when its pages are as long, otherwise in a file made
  // anew.
  void write_chapters() {
    vorbis_comment vc;
    vorbis_comment_init(&vc);
    add_book_comments(vc, tags_);
    const std::vector<chapter_mark> chapters = marks_.list();
    for (std::size_t i = 0; i < chapters.size() && i < kMaxOggChapters; i++) {
      char key[32];
      std::snprintf(key, sizeof key, "CHAPTER%03zu", i + 1);
      const std::string time = ogg_chapter_time(samples_to_ms(chapters[i].start, rate_));
      vorbis_comment_add_tag(&vc, key, time.c_str());
      std::snprintf(key, sizeof key, "CHAPTER%03zuNAME", i + 1);
      vorbis_comment_add_tag(&vc, key, chapters[i].title.c_str());
    }
    ogg_packet packet;
    vorbis_commentheader_out(&vc, &packet);
    std::vector<unsigned char> comments(packet.packet, packet.packet + packet.bytes);
    ogg_packet_clear(&packet);
    vorbis_comment_clear(&vc);
    if (chapters.size() > kMaxOggChapters) {
      console_pause();
      std::fprintf(stderr, "Warning: Ogg Vorbis chapter marks end with the %zuth chapter; the %zu after it have none.\n",
                   kMaxOggChapters, chapters.size() - kMaxOggChapters);
    }

    if (comments.size() <= comment_size_) {
      comments.resize(comment_size_, 0);
      ogg_stream_state stream;
      ogg_stream_init(&stream, serial_of(0));
      const std::vector<unsigned char> pages = header_pages(stream, comments);
      ogg_stream_clear(&stream);
      if (pages.size() == header_size_) {
        overwrite_start(name_, pages.data(), pages.size(), kMarksLost);
        return;
      }
    }
    rewrite_file(name_, [&](FILE* in, FILE* out) { return repage(in, out, comments); }, kMarksLost);
  }

  // Copies the book in to out with this comment header: the header pages
  // made anew, then every audio packet of the old stream, paged again (the
  // number of header pages may change, and the pages are numbered in
  // order). A packet keeps its granule position where the old page gave
  // one and gets it from the block sizes where not.
  bool repage(FILE* in, FILE* out, std::vector<unsigned char>& comments) {
    ogg_sync_state sync;
    ogg_sync_init(&sync);
    ogg_stream_state old_stream, stream;
    ogg_stream_init(&stream, serial_of(0));
    std::vector<unsigned char> bytes = header_pages(stream, comments);
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    bool started = false, ended = false;
    long packets = 0, previous_block = 0;
    ogg_int64_t granule = 0;
    ogg_page page;
    auto write_page = [&]() {
      bytes.clear();
      append_to(bytes, page);
      ok = ok && std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    };
    while (ok && !ended) {
      char* buffer = ogg_sync_buffer(&sync, 1 << 16);
      const std::size_t got = std::fread(buffer, 1, 1 << 16, in);
      ogg_sync_wrote(&sync, static_cast<long>(got));
      if (got == 0) break;
      while (ok && ogg_sync_pageout(&sync, &page) == 1) {
        if (!started) ogg_stream_init(&old_stream, ogg_page_serialno(&page));
        started = true;
        ogg_stream_pagein(&old_stream, &page);
        ogg_packet packet;
        int result;
        while (ok && (result = ogg_stream_packetout(&old_stream, &packet)) != 0) {
          if (result < 0) ok = false;
          if (result < 0 || packets++ < 3) continue;  // the header packets are new
          const long block = vorbis_packet_blocksize(&vi_, &packet);
          if (previous_block > 0) granule += (previous_block + block) / 4;
          previous_block = block;
          if (packet.granulepos == -1) packet.granulepos = granule;
          ended = packet.e_o_s != 0;
          // As when encoding, the first audio page ends early.
          const first_page end = first_page_ends(packets - 4, ended);
          if (end == first_page::before) {
            while (ogg_stream_flush(&stream, &page) != 0) write_page();
          }
          ogg_stream_packetin(&stream, &packet);
          if (end == first_page::after) {
            while (ogg_stream_flush(&stream, &page) != 0) write_page();
          }
          while (ogg_stream_pageout(&stream, &page) != 0) write_page();
        }
      }
    }
    while (ogg_stream_flush(&stream, &page) != 0) write_page();
    if (started) ogg_stream_clear(&old_stream);
    ogg_stream_clear(&stream);
    ogg_sync_clear(&sync);
    return ok && ended && std::ferror(in) == 0;
  }

  // One write per call, like the MP3 encoder's.
  void write_pending() {
    write_or_end(out_, pending_.data(), pending_.size(), name_);
    pending_.clear();
  }

  // Analyses every block the library has ready and collects the pages
  // that are full.
  void drain() {
    while (vorbis_analysis_blockout(&vd_, &vb_) == 1) {
      vorbis_analysis(&vb_, nullptr);
      vorbis_bitrate_addblock(&vb_);
      ogg_packet packet;
      while (vorbis_bitrate_flushpacket(&vd_, &packet) != 0) {
        ogg_page page;
        // The first audio page ends early (see first_page_ends).
        const first_page end = first_page_ends(packet.packetno - 3, packet.e_o_s != 0);
        if (end == first_page::before) {
          while (ogg_stream_flush(&os_, &page) != 0) append(page);
        }
        ogg_stream_packetin(&os_, &packet);
        if (end == first_page::after) {
          while (ogg_stream_flush(&os_, &page) != 0) append(page);
        }
        while (ogg_stream_pageout(&os_, &page) != 0) append(page);
      }
    }
  }

  // The rest of the audio and the end-of-stream page.
  void end_stream() {
    vorbis_analysis_wrote(&vd_, 0);
    drain();
    ogg_page page;
    while (ogg_stream_flush(&os_, &page) != 0) append(page);
    write_pending();
    ogg_stream_clear(&os_);
    vorbis_block_clear(&vb_);
    vorbis_dsp_clear(&vd_);
    open_ = false;
  }

  vorbis_info vi_;
  bool info_ = false;  // vi_ is set up
  bool chain_reported_ = false;
  vorbis_dsp_state vd_;
  vorbis_block vb_;
  ogg_stream_state os_;
  bool open_ = false;
  FILE* out_ = nullptr;
  std::string name_;
  std::vector<unsigned char> pending_;

  // One file with chapter marks.
  const bool one_file_;
  const int rate_;
  chapter_tags tags_;
  chapter_marks marks_;
  std::vector<unsigned char> ident_, codebooks_;  // the header packets but the comments
  std::size_t comment_size_ = 0;                  // bytes of the comment packet, room included
  std::size_t header_size_ = 0;                   // bytes of the header pages
};

}  // namespace

std::string ogg_libraries() {
  // The library says "Xiph.Org libVorbis 1.3.7": its last word is the
  // version. libogg tells none; the one built with is named.
  const std::string said = vorbis_version_string();
  return "libvorbis " + said.substr(said.rfind(' ') + 1) + "\nlibogg " DITSMITH_OGG_VERSION "\n";
}

std::unique_ptr<file_encoder> make_ogg_encoder(const cw_param& cwp) { return std::make_unique<ogg_encoder>(cwp); }
