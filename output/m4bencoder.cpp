// The M4B implementation: libavcodec's own AAC encoder (AAC-LC) into
// libavformat's "ipod" MP4 muxer, one file for the whole run. Its chapters
// go into the muxer's chapter list just before the trailer, which writes
// them as the chapter track audio-book players read; the book's tags and
// its cover (an attached picture) go in with the header. The encoder's
// priming (1024 samples) is declared by the muxer's edit list, so players
// start at the first sample rendered, and the chapters are counted from
// there.
//
// The muxer writes through our own I/O context into the file openfile
// opened; a failed write is kept there and ends the run, with the same
// message as in the other formats, once the library call that made it has
// returned (the library is never left in the middle of a call). The index
// (the "moov" box) is written by the trailer: a file whose run ends on a
// write failure has none and does not play; an interrupted one is finished
// like a complete one, and so is one whose run another error ends, as far
// as the disk lets it.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
}

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/console.h"
#include "base/fatal.h"
#include "output/chaptermarks.h"
#include "output/encoders.h"

namespace {

// The most entries of the Nero chapter list the muxer writes.
constexpr unsigned kNeroChapters = 255;

// Bits one channel of an AAC frame (1024 samples) may hold.
constexpr long kMaxFrameBits = 6144;

// Below this rate the encoder's default coder ("twoloop") keys Morse badly
// at the bit rates such rates are used with: at 11025 Hz and 16 kbit/s the
// decoded tones are 10 dB above their coding noise and clip, where the
// "fast" coder keeps them 56 dB above it at the level rendered. From 44100
// Hz on the default coder is as good or better.
constexpr int kFastCoderBelow = 44100;

const AVCodec* aac_codec() {
  const AVCodec* codec = avcodec_find_encoder_by_name("aac");
  if (codec == nullptr) fatal("Error: Can't create the AAC encoder.\n");
  return codec;
}

bool is_aac_rate(const AVCodec* codec, int rate) {
  for (const int* r = codec->supported_samplerates; r != nullptr && *r != 0; r++)
    if (*r == rate) return true;
  return false;
}

// The rates as a list for a message: "7350, 8000, ... or 96000", rising.
std::string aac_rates(const AVCodec* codec) {
  std::vector<int> rates;
  for (const int* r = codec->supported_samplerates; r != nullptr && *r != 0; r++) rates.push_back(*r);
  std::sort(rates.begin(), rates.end());
  std::string text;
  for (std::size_t i = 0; i < rates.size(); i++)
    text += (i == 0 ? "" : i + 1 == rates.size() ? " or " : ", ") + std::to_string(rates[i]);
  return text;
}

// The file and the first write that failed (its size; 0: none) with the
// system's error number.
struct output_file {
  FILE* file = nullptr;
  int failed = 0;
  int error = 0;
};

int write_to_file(void* opaque, uint8_t* bytes, int size) {
  output_file* out = static_cast<output_file*>(opaque);
  errno = 0;
  if (size > 0 && std::fwrite(bytes, 1, static_cast<std::size_t>(size), out->file) != static_cast<std::size_t>(size)) {
    if (out->failed == 0) {
      out->failed = size;
      out->error = errno;
    }
    return AVERROR(EIO);
  }
  return size;
}

int64_t seek_in_file(void* opaque, int64_t offset, int whence) {
  FILE* file = static_cast<output_file*>(opaque)->file;
  if (whence & AVSEEK_SIZE) {
    struct stat st;
    return fstat(fileno(file), &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
  }
  if (fseeko(file, offset, whence & ~AVSEEK_FORCE) != 0) return -1;
  return ftello(file);
}

// The picture's width and height, which the muxer wants for its stream,
// from its decoder; false when it cannot be decoded.
bool picture_size(AVCodecID id, const std::vector<unsigned char>& bytes, int& width, int& height) {
  const AVCodec* decoder = avcodec_find_decoder(id);
  AVCodecContext* context = decoder != nullptr ? avcodec_alloc_context3(decoder) : nullptr;
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  bool ok = context != nullptr && packet != nullptr && frame != nullptr && !bytes.empty() &&
            avcodec_open2(context, decoder, nullptr) >= 0 && av_new_packet(packet, static_cast<int>(bytes.size())) >= 0;
  if (ok) {
    std::memcpy(packet->data, bytes.data(), bytes.size());
    ok = avcodec_send_packet(context, packet) >= 0 && avcodec_receive_frame(context, frame) >= 0;
  }
  if (ok) {
    width = frame->width;
    height = frame->height;
  }
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&context);
  return ok && width > 0 && height > 0;
}

class m4b_encoder final : public file_encoder {
 public:
  explicit m4b_encoder(const cw_param& cwp) : rate_(cwp.samplerate), bits_(static_cast<long>(cwp.brate) * 1000) {
    av_log_set_level(AV_LOG_QUIET);  // failures are reported here, in our words
    const AVCodec* codec = aac_codec();
    if (!is_aac_rate(codec, cwp.samplerate))
      fatal("Error: Sample rate (-s) %d Hz cannot be encoded as AAC; use %s.\n", cwp.samplerate,
            aac_rates(codec).c_str());
    // Beyond its frame's bits the encoder would quietly encode less.
    const long highest = kMaxFrameBits * cwp.samplerate / 1024 / 1000;
    if (cwp.brate <= 0 || cwp.brate > highest)
      fatal("Error: Bit rate (-b) %d kbit/s cannot be encoded as AAC at %d Hz; use 1 to %ld.\n", cwp.brate,
            cwp.samplerate, highest);
  }

  const char* extension() const override { return "m4b"; }
  bool makes_files() const override { return true; }
  bool one_file() const override { return true; }

  void begin(FILE* out, const std::string& name, const chapter_tags& tags, bool) override {
    file_.file = out;
    name_ = name;
    marks_.add(mark_title(tags));

    const AVCodec* codec = aac_codec();
    codec_ = avcodec_alloc_context3(codec);
    if (codec_ == nullptr) fatal("Error: Can't create the AAC encoder.\n");
    codec_->sample_fmt = AV_SAMPLE_FMT_FLTP;
    codec_->sample_rate = rate_;
    av_channel_layout_default(&codec_->ch_layout, 1);
    codec_->bit_rate = bits_;
    codec_->time_base = {1, rate_};

    if (avformat_alloc_output_context2(&format_, nullptr, "ipod", nullptr) < 0 || format_ == nullptr)
      fatal("Error: Can't create the M4B muxer.\n");
    if (format_->oformat->flags & AVFMT_GLOBALHEADER) codec_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVDictionary* options = nullptr;
    if (rate_ < kFastCoderBelow) av_dict_set(&options, "aac_coder", "fast", 0);
    const int opened = avcodec_open2(codec_, codec, &options);
    av_dict_free(&options);
    if (opened < 0) fatal("Error: Can't open the AAC encoder (%d).\n", opened);

    audio_ = avformat_new_stream(format_, nullptr);
    if (audio_ == nullptr || avcodec_parameters_from_context(audio_->codecpar, codec_) < 0)
      fatal("Error: Can't create the M4B muxer.\n");
    audio_->time_base = codec_->time_base;

    set_tag("title", tags.book);
    set_tag("artist", tags.author);
    set_tag("album", tags.book);
    set_tag("date", tags.year);
    set_tag("comment", tags.comment);
    set_tag("genre", "Audiobook");
    AVStream* cover = add_cover(tags);

    constexpr int kBuffer = 1 << 16;
    unsigned char* buffer = static_cast<unsigned char*>(av_malloc(kBuffer));
    io_ = avio_alloc_context(buffer, kBuffer, 1, &file_, nullptr, write_to_file, seek_in_file);
    if (buffer == nullptr || io_ == nullptr) fatal("Error: Can't create the M4B muxer.\n");
    format_->pb = io_;
    // The muxer calls its files music ("M4A "); players shelve "M4B " as an
    // audio book.
    AVDictionary* muxer_options = nullptr;
    av_dict_set(&muxer_options, "brand", "M4B ", 0);
    const int written = avformat_write_header(format_, &muxer_options);
    av_dict_free(&muxer_options);
    end_if_write_failed();
    if (written < 0) fatal("Error: Can't start the M4B file %s (%d).\n", name_.c_str(), written);
    if (cover != nullptr) write_cover(cover, tags);

    frame_ = av_frame_alloc();
    packet_ = av_packet_alloc();
    if (frame_ == nullptr || packet_ == nullptr) fatal("Error: Can't allocate memory to encode.\n");
    frame_->format = AV_SAMPLE_FMT_FLTP;
    frame_->sample_rate = rate_;
    frame_->nb_samples = codec_->frame_size;
    av_channel_layout_copy(&frame_->ch_layout, &codec_->ch_layout);
    if (av_frame_get_buffer(frame_, 0) < 0) fatal("Error: Can't allocate memory to encode.\n");
    filled_ = 0;
    open_ = true;  // from here on an error end can finish the file
  }

  void encode(const short* samples, int count) override {
    marks_.count(count);
    for (int done = 0; done < count;) {
      if (filled_ == 0 && av_frame_make_writable(frame_) < 0) fatal("Error: Can't allocate memory to encode.\n");
      float* pcm = reinterpret_cast<float*>(frame_->data[0]);
      const int n = std::min(count - done, codec_->frame_size - filled_);
      for (int i = 0; i < n; i++) pcm[filled_ + i] = samples[done + i] * (1.0f / 32768.0f);
      filled_ += n;
      done += n;
      if (filled_ == codec_->frame_size) send_frame();
    }
  }

  void mark(const chapter_tags& tags) override { marks_.add(mark_title(tags)); }
  void retitle(const std::string& title) override { marks_.retitle(title); }
  void sound() override { marks_.sound(); }

  void finish() override {
    open_ = false;
    end_stream();
    // The muxer writes every mark into the chapter track, and the first 255
    // into Nero's list too, which counts them in a byte.
    if (format_->nb_chapters > kNeroChapters) {
      console_pause();
      std::fprintf(stderr,
                   "Warning: %u chapter marks: players that read the Nero chapter list (VLC, mutagen, many Android "
                   "players) show the first %u; the chapter track (Apple players, FFmpeg) has them all.\n",
                   format_->nb_chapters, kNeroChapters);
    }
    const int ended = av_write_trailer(format_);
    avio_flush(io_);
    end_if_write_failed();
    if (ended < 0) fatal("Error: Writing to %s failed. Exit.\n", name_.c_str());
    release();
    FILE* file = file_.file;
    file_.file = nullptr;
    close_or_end(file, name_);
  }

  // Finished like a complete book, its chapters up to here.
  void interrupt() override {
    if (open_) finish();
  }

  // Another error ends the run: the book is finished as far as it can be,
  // nothing ended here. The index goes in last: a book that could not get
  // it (the disk is full) does not play, and the user is told so.
  void end_on_error() override {
    if (file_.file == nullptr) return;  // none open, or closed complete
    draining_ = true;
    bool whole = false;
    if (open_) {
      open_ = false;
      end_stream();
      whole = av_write_trailer(format_) >= 0;
      avio_flush(io_);
      whole = whole && file_.failed == 0;
    }
    whole = std::fclose(file_.file) == 0 && whole;
    file_.file = nullptr;
    if (!whole) std::fprintf(stderr, "Error: %s is cut short, without its index: it will not play.\n", name_.c_str());
  }

  void close() override {}

 private:
  void end_if_write_failed() {
    if (file_.failed != 0 && !draining_) write_failed(static_cast<std::size_t>(file_.failed), name_, file_.error);
  }

  void release() {
    av_freep(&io_->buffer);
    avio_context_free(&io_);
    format_->pb = nullptr;
    avformat_free_context(format_);
    format_ = nullptr;
    avcodec_free_context(&codec_);
    av_frame_free(&frame_);
    av_packet_free(&packet_);
  }

  void set_tag(const char* key, const std::string& value) {
    if (!value.empty()) av_dict_set(&format_->metadata, key, value.c_str(), 0);
  }

  // The cover picture's stream, when the book has a JPEG or PNG one.
  AVStream* add_cover(const chapter_tags& tags) {
    AVCodecID id = AV_CODEC_ID_NONE;
    if (tags.cover_mime == "image/jpeg") id = AV_CODEC_ID_MJPEG;
    if (tags.cover_mime == "image/png") id = AV_CODEC_ID_PNG;
    int width = 0, height = 0;
    // A picture its decoder cannot read stays out of the book.
    if (id == AV_CODEC_ID_NONE || !picture_size(id, tags.cover, width, height)) return nullptr;
    AVStream* st = avformat_new_stream(format_, nullptr);
    if (st == nullptr) fatal("Error: Can't create the M4B muxer.\n");
    st->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
    st->codecpar->codec_id = id;
    st->disposition = AV_DISPOSITION_ATTACHED_PIC;
    st->codecpar->width = width;
    st->codecpar->height = height;
    return st;
  }

  void write_cover(AVStream* st, const chapter_tags& tags) {
    AVPacket* picture = av_packet_alloc();
    if (picture == nullptr || av_new_packet(picture, static_cast<int>(tags.cover.size())) < 0)
      fatal("Error: Can't allocate memory to encode.\n");
    std::memcpy(picture->data, tags.cover.data(), tags.cover.size());
    picture->stream_index = st->index;
    picture->flags |= AV_PKT_FLAG_KEY;
    const int written = av_write_frame(format_, picture);
    av_packet_free(&picture);
    end_if_write_failed();
    if (written < 0) fatal("Error: Writing to %s failed. Exit.\n", name_.c_str());
  }

  // Ends the audio stream (the last frame may be short; the encoder
  // completes it) and hands the muxer the chapters: all the trailer lacks.
  void end_stream() {
    if (filled_ > 0) {
      frame_->nb_samples = filled_;
      send_frame();
    }
    send(nullptr);
    add_chapters();
  }

  void send_frame() {
    frame_->pts = sent_;
    sent_ += frame_->nb_samples;
    send(frame_);
    filled_ = 0;
  }

  // Hands frame (nullptr: the end) to the encoder and writes every packet
  // it has ready.
  // While draining nothing is reported: what cannot be written is lost.
  void send(AVFrame* frame) {
    int result = avcodec_send_frame(codec_, frame);
    if (result < 0 && !draining_) fatal("Error: The AAC encoder returned %d. Exit.\n", result);
    while ((result = avcodec_receive_packet(codec_, packet_)) == 0) {
      av_packet_rescale_ts(packet_, codec_->time_base, audio_->time_base);
      packet_->stream_index = audio_->index;
      const int written = av_write_frame(format_, packet_);
      end_if_write_failed();
      if (written < 0 && !draining_) fatal("Error: Writing to %s failed. Exit.\n", name_.c_str());
    }
    if (result != AVERROR(EAGAIN) && result != AVERROR_EOF && !draining_)
      fatal("Error: The AAC encoder returned %d. Exit.\n", result);
  }

  // The chapter list, in samples from the first one rendered.
  void add_chapters() {
    const std::vector<chapter_mark> chapters = marks_.list();
    for (std::size_t i = 0; i < chapters.size(); i++) {
      AVChapter* chapter = static_cast<AVChapter*>(av_mallocz(sizeof(AVChapter)));
      if (chapter == nullptr) fatal("Error: Can't allocate memory to encode.\n");
      chapter->id = static_cast<int64_t>(i);
      chapter->time_base = {1, rate_};
      chapter->start = chapters[i].start;
      chapter->end = chapters[i].end;
      av_dict_set(&chapter->metadata, "title", chapters[i].title.c_str(), 0);
      av_dynarray_add(&format_->chapters, reinterpret_cast<int*>(&format_->nb_chapters), chapter);
      if (format_->chapters == nullptr) fatal("Error: Can't allocate memory to encode.\n");
    }
  }

  const int rate_;
  const long bits_;
  output_file file_;
  std::string name_;
  bool open_ = false;
  bool draining_ = false;  // a fatal error ends the run: finish, report nothing
  AVCodecContext* codec_ = nullptr;
  AVFormatContext* format_ = nullptr;
  AVIOContext* io_ = nullptr;
  AVStream* audio_ = nullptr;
  AVFrame* frame_ = nullptr;
  AVPacket* packet_ = nullptr;
  int filled_ = 0;        // samples in frame_ not yet sent
  int64_t sent_ = 0;      // samples sent to the encoder
  chapter_marks marks_;
};

}  // namespace

std::unique_ptr<file_encoder> make_m4b_encoder(const cw_param& cwp) { return std::make_unique<m4b_encoder>(cwp); }

// The module's entry points, by names the program looks up.
extern "C" file_encoder* ditsmith_m4b_encoder(const cw_param& cwp) { return make_m4b_encoder(cwp).release(); }
extern "C" void ditsmith_m4b_libraries(std::string& lines) { lines += m4b_libraries(); }

std::string m4b_libraries() {
  auto line = [](const char* name, unsigned version) {
    return std::string(name) + " " + std::to_string(AV_VERSION_MAJOR(version)) + "." +
           std::to_string(AV_VERSION_MINOR(version)) + "." + std::to_string(AV_VERSION_MICRO(version)) + "\n";
  };
  return line("libavcodec", avcodec_version()) + line("libavformat", avformat_version()) +
         line("libavutil", avutil_version());
}
