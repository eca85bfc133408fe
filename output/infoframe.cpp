#include "output/infoframe.h"

#include <lame/lame.h>

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace {

// Bit rates of Layer III, kbit/s: MPEG-1 (from 32000 Hz) and MPEG-2 and 2.5.
constexpr int kMpeg1Kbps[] = {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
constexpr int kMpeg2Kbps[] = {8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};

// Where the fields stand, counted from "Info" (or "Xing"): the Xing part,
// then LAME's.
constexpr std::size_t kFrames = 8;
constexpr std::size_t kBytes = 12;
constexpr std::size_t kToc = 16;
constexpr std::size_t kTocEntries = 100;
constexpr std::size_t kBitrate = 140;
constexpr std::size_t kDelays = 141;
constexpr std::size_t kMusicLength = 148;
constexpr std::size_t kMusicCrc = 152;
constexpr std::size_t kTagCrc = 154;
constexpr std::size_t kTagEnd = 156;
constexpr std::size_t kMethod = 129;  // the tag's revision and bit-rate method
constexpr unsigned char kAverageBitrate = 3;

// eyeD3 reads the tag's CRC at byte 190 of the frame, where a stereo
// MPEG-1 frame has it, whatever the frame's layout; the frame is made at
// least so long, and those two bytes, unused in a mono frame, get the CRC
// of the 190 before them as well.
constexpr std::size_t kFixedCrc = 190;

void put_be32(unsigned char* at, unsigned long long v) {
  const auto n = static_cast<std::uint32_t>(std::min<unsigned long long>(v, 0xFFFFFFFFu));
  at[0] = static_cast<unsigned char>(n >> 24);
  at[1] = static_cast<unsigned char>(n >> 16);
  at[2] = static_cast<unsigned char>(n >> 8);
  at[3] = static_cast<unsigned char>(n);
}

void put_be16(unsigned char* at, unsigned v) {
  at[0] = static_cast<unsigned char>(v >> 8);
  at[1] = static_cast<unsigned char>(v);
}

// The library's frame for streams at samplerate and kbps, and the
// encoder's delay; empty when its frames cannot hold the tag.
std::vector<unsigned char> library_frame(const mp3_config& config, int kbps, int& delay) {
  lame_global_flags* g = mp3_instance({config.samplerate, kbps, config.quality});
  if (g == nullptr) return {};
  lame_set_write_id3tag_automatic(g, 0);
  lame_set_bWriteVbrTag(g, 1);
  std::vector<unsigned char> frame;
  if (lame_init_params(g) >= 0) {
    delay = lame_get_encoder_delay(g);
    // A frame of silence, flushed: the library fills its frame at the end.
    const int samples = mp3_frame_samples(config.samplerate);
    std::vector<short> silence(static_cast<std::size_t>(samples), 0);
    std::vector<unsigned char> out(static_cast<std::size_t>(samples) * 5 / 4 + 7200 * 2);
    const int n = lame_encode_buffer(g, silence.data(), silence.data(), samples, out.data(), static_cast<int>(out.size()));
    if (n >= 0 && lame_encode_flush(g, out.data(), static_cast<int>(out.size())) >= 0) {
      frame.resize(lame_get_lametag_frame(g, nullptr, 0));
      frame.resize(lame_get_lametag_frame(g, frame.data(), frame.size()));
    }
  }
  lame_close(g);
  return frame;
}

}  // namespace

unsigned crc16(unsigned crc, const unsigned char* bytes, std::size_t n) {
  for (std::size_t i = 0; i < n; i++) {
    crc ^= bytes[i];
    for (int bit = 0; bit < 8; bit++) crc = (crc & 1) != 0 ? (crc >> 1) ^ 0xA001 : crc >> 1;
  }
  return crc & 0xFFFF;
}

void mp3_totals::add(const unsigned char* data, std::size_t n, long long count) {
  frames += count;
  bytes += static_cast<long long>(n);
  crc = crc16(crc, data, n);
}

mp3_info_frame::mp3_info_frame(const mp3_config& config) {
  // The bit rate the library gives the stream: the nearest it has.
  lame_global_flags* g = mp3_instance(config);
  if (g != nullptr && lame_init_params(g) >= 0) kbps_ = lame_get_brate(g);
  if (g != nullptr) lame_close(g);
  const bool mpeg1 = config.samplerate >= 32000;
  const int* first = mpeg1 ? std::begin(kMpeg1Kbps) : std::begin(kMpeg2Kbps);
  const int* last = mpeg1 ? std::end(kMpeg1Kbps) : std::end(kMpeg2Kbps);
  for (const int* kbps = std::lower_bound(first, last, kbps_); kbps != last && frame_.size() < kFixedCrc + 2; kbps++)
    frame_ = library_frame(config, *kbps, delay_);
  static const unsigned char kInfo[] = {'I', 'n', 'f', 'o'};
  const auto info = std::search(frame_.begin(), frame_.end(), std::begin(kInfo), std::end(kInfo));
  tag_ = static_cast<std::size_t>(info - frame_.begin());
  if (tag_ + kTagEnd > kFixedCrc || frame_.size() < kFixedCrc + 2) {
    frame_.clear();
    return;
  }
  // "Xing" with an average bit rate rather than the library's "Info" with
  // a constant one: readers then take the duration from the frame count
  // (ExifTool and eyeD3 take that of an "Info" file from its bytes, tags
  // and cover included, and MediaInfo from the first frame's bit rate,
  // which is this frame's own where the stream's frames cannot hold it).
  std::copy_n("Xing", 4, frame_.begin() + static_cast<long>(tag_));
  frame_[tag_ + kMethod] = static_cast<unsigned char>((frame_[tag_ + kMethod] & 0xF0) | kAverageBitrate);
}

std::vector<unsigned char> mp3_info_frame::make(const mp3_totals& totals) const {
  std::vector<unsigned char> frame = frame_;
  if (frame.empty()) return frame;
  unsigned char* tag = frame.data() + tag_;
  const unsigned long long total = frame.size() + static_cast<unsigned long long>(totals.bytes);
  put_be32(tag + kFrames, static_cast<unsigned long long>(totals.frames));
  // Readers take the average bit rate from these bytes: the audio's alone
  // give the stream's, whatever this frame's own.
  put_be32(tag + kBytes, static_cast<unsigned long long>(totals.bytes));
  // Constant bit rate: i per cent of the time lies i per cent into the
  // audio, which follows this frame.
  for (std::size_t i = 0; i < kTocEntries; i++) {
    const unsigned long long at = frame.size() + static_cast<unsigned long long>(totals.bytes) * i / kTocEntries;
    tag[kToc + i] = static_cast<unsigned char>(std::min<unsigned long long>(255, at * 256 / total));
  }
  tag[kBitrate] = static_cast<unsigned char>(std::min(255, kbps_));
  const int delay = std::clamp(totals.delay, 0, 0xFFF), padding = std::clamp(totals.padding, 0, 0xFFF);
  tag[kDelays] = static_cast<unsigned char>(delay >> 4);
  tag[kDelays + 1] = static_cast<unsigned char>((delay & 0xF) << 4 | padding >> 8);
  tag[kDelays + 2] = static_cast<unsigned char>(padding & 0xFF);
  put_be32(tag + kMusicLength, total);
  put_be16(tag + kMusicCrc, totals.crc);
  put_be16(tag + kTagCrc, crc16(0, frame.data(), tag_ + kTagCrc));
  put_be16(frame.data() + kFixedCrc, crc16(0, frame.data(), kFixedCrc));
  return frame;
}
