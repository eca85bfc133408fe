#include "output/frames.h"

namespace {

// Bit rates of Layer III in kbit/s by index, MPEG-1 and MPEG-2/2.5.
constexpr int kBitrate[2][15] = {
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},
    {0, 8,  16, 24, 32, 40, 48, 56, 64,  80,  96,  112, 128, 144, 160},
};

// Sample rates in Hz by version bits (MPEG-2.5, reserved, MPEG-2, MPEG-1)
// and index.
constexpr int kRate[4][3] = {
    {11025, 12000, 8000},
    {0,     0,     0},
    {22050, 24000, 16000},
    {44100, 48000, 32000},
};

}  // namespace

std::size_t frame_length(const unsigned char* h) {
  if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0) return 0;
  const int version = (h[1] >> 3) & 3;
  const int layer = (h[1] >> 1) & 3;
  const int bitrate_index = (h[2] >> 4) & 15;
  const int rate_index = (h[2] >> 2) & 3;
  const int padding = (h[2] >> 1) & 1;
  if (version == 1 || layer != 1 || bitrate_index == 0 || bitrate_index == 15 || rate_index == 3) return 0;
  const bool mpeg1 = version == 3;
  const long bits = 1000L * kBitrate[mpeg1 ? 0 : 1][bitrate_index];
  const long rate = kRate[version][rate_index];
  // 1152 samples a frame in MPEG-1, 576 in MPEG-2 and 2.5.
  return static_cast<std::size_t>((mpeg1 ? 144 : 72) * bits / rate + padding);
}

bool split_frames(const unsigned char* bytes, std::size_t size, std::vector<mp3_frame>& frames) {
  frames.clear();
  std::size_t at = 0;
  while (at < size) {
    if (size - at < 4) return false;
    const std::size_t length = frame_length(bytes + at);
    if (length == 0 || length > size - at) return false;
    frames.push_back({at, length});
    at += length;
  }
  return true;
}
