// The Ogg Vorbis implementation: each chapter file is a logical stream of
// its own (headers with the chapter's comments, audio pages, end of
// stream); a file continued by the next chapter becomes a chained stream.
// The settings are checked and kept for the whole run; the encoder state
// lives from begin to finish.
#include <ogg/ogg.h>
#include <vorbis/codec.h>
#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/fatal.h"
#include "output/encoders.h"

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

// Serial number of a chapter's logical stream: distinct for every chapter
// (odd multiplier, so a bijection), and the same from run to run.
int serial_of(int chapter) {
  return static_cast<int>(static_cast<std::uint32_t>(chapter + 1) * 0x9E3779B1u);
}

class ogg_encoder final : public file_encoder {
 public:
  explicit ogg_encoder(const cw_param& cwp) {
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
    if (vorbis_encode_init(&vi_, 1, cwp.samplerate, -1, bits, -1) != 0)
      fatal("Error: Bit rate (-b) %d kbit/s cannot be encoded as Ogg Vorbis at %d Hz.\n", cwp.brate, cwp.samplerate);
  }

  const char* extension() const override { return "ogg"; }
  bool makes_files() const override { return true; }

  // Continued or not, a chapter is a new logical stream: appended to a
  // continued file it chains on.
  void begin(FILE* out, const std::string& name, const chapter_tags& tags, bool) override {
    out_ = out;
    name_ = name;
    vorbis_analysis_init(&vd_, &vi_);
    vorbis_block_init(&vd_, &vb_);
    ogg_stream_init(&os_, serial_of(tags.chapter));
    open_ = true;

    vorbis_comment vc;
    vorbis_comment_init(&vc);
    const std::string title = chapter_title(tags), track = track_number(tags);
    vorbis_comment_add_tag(&vc, "TITLE", title.c_str());
    add_unless_empty(vc, "ARTIST", tags.author);
    add_unless_empty(vc, "ALBUM", tags.book);
    add_unless_empty(vc, "DATE", tags.year);
    add_unless_empty(vc, "COMMENT", tags.comment);
    vorbis_comment_add_tag(&vc, "TRACKNUMBER", track.c_str());
    ogg_packet ident, comments, codebooks;
    vorbis_analysis_headerout(&vd_, &vc, &ident, &comments, &codebooks);
    ogg_stream_packetin(&os_, &ident);
    ogg_stream_packetin(&os_, &comments);
    ogg_stream_packetin(&os_, &codebooks);
    vorbis_comment_clear(&vc);
    // The audio starts on a page of its own.
    ogg_page page;
    while (ogg_stream_flush(&os_, &page) != 0) append(page);
    write_pending();
  }

  void encode(const short* samples, int count) override {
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

  void finish() override {
    end_stream();
    FILE* out = out_;
    out_ = nullptr;
    close_or_end(out, name_);
  }

  // The stream is ended as on a normal finish, so the file plays to where
  // the conversion stopped.
  void interrupt() override {
    if (open_) finish();
  }

  void close() override { vorbis_info_clear(&vi_); }

 private:
  static void add_unless_empty(vorbis_comment& vc, const char* key, const std::string& value) {
    if (!value.empty()) vorbis_comment_add_tag(&vc, key, value.c_str());
  }

  void append(const ogg_page& page) {
    pending_.insert(pending_.end(), page.header, page.header + page.header_len);
    pending_.insert(pending_.end(), page.body, page.body + page.body_len);
  }

  // One write per call, like the MP3 encoder's.
  void write_pending() {
    write_or_end(out_, pending_.data(), pending_.size());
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
        ogg_stream_packetin(&os_, &packet);
        ogg_page page;
        // The first audio packet goes out on a page of its own: a stream
        // whose only audio page is also its last is skipped by libvorbisfile
        // (and the players built on it) when it opens a chain.
        if (packet.packetno == 3 && !packet.e_o_s) {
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
  vorbis_dsp_state vd_;
  vorbis_block vb_;
  ogg_stream_state os_;
  bool open_ = false;
  FILE* out_ = nullptr;
  std::string name_;
  std::vector<unsigned char> pending_;
};

}  // namespace

std::string ogg_libraries() {
  // The library says "Xiph.Org libVorbis 1.3.7": its last word is the
  // version. libogg tells none; the one built with is named.
  const std::string said = vorbis_version_string();
  return "libvorbis " + said.substr(said.rfind(' ') + 1) + "\nlibogg " DITSMITH_OGG_VERSION "\n";
}

std::unique_ptr<file_encoder> make_ogg_encoder(const cw_param& cwp) { return std::make_unique<ogg_encoder>(cwp); }
