#include "output/segments.h"

#include <algorithm>

#include "output/frames.h"

namespace {

// Samples handed to the library at a time.
constexpr int kBlock = 8192;

// Room for the bytes of count samples, as the library asks for.
constexpr std::size_t room_for(int count) { return static_cast<std::size_t>(count) * 5 / 4 + 7200; }

}  // namespace

int mp3_frame_samples(int samplerate) { return samplerate >= 32000 ? 1152 : 576; }

lame_global_flags* mp3_instance(const mp3_config& config) {
  lame_global_flags* g = lame_init();
  if (g == nullptr) return nullptr;
  lame_set_num_channels(g, 1);
  lame_set_brate(g, config.brate);
  lame_set_in_samplerate(g, config.samplerate);
  lame_set_out_samplerate(g, config.samplerate);
  lame_set_mode(g, JOINT_STEREO);
  lame_set_quality(g, config.quality);
  // The file's Info frame is made apart (infoframe.h): its totals are the
  // whole file's, not one instance's.
  lame_set_bWriteVbrTag(g, 0);
  return g;
}

mp3_segment_result encode_segment(const mp3_config& config, const mp3_segment& segment) {
  mp3_segment_result result;
  lame_global_flags* g = mp3_instance(config);
  // Ends the segment with the library's result and the message for it.
  auto failed = [&](int error, const char* message) {
    if (g != nullptr) lame_close(g);
    result.error = error;
    result.message = message;
    return result;
  };
  if (g == nullptr) return failed(-1, "Error: Can't create the MP3 encoder.\n");
  lame_set_disable_reservoir(g, 1);
  lame_set_write_id3tag_automatic(g, 0);
  if (lame_init_params(g) < 0) return failed(-1, "Error: Can't create the MP3 encoder.\n");
  const int frame = mp3_frame_samples(config.samplerate);
  // Encoded a block at a time, so the library needs room for one block's
  // bytes only; the stream itself is about brate / 8 bytes a second.
  unsigned char out[room_for(kBlock)];
  std::vector<unsigned char> stream;
  // At the bit rate the library chose, the nearest the stream has to the
  // one asked for.
  stream.reserve(static_cast<std::size_t>(static_cast<double>(segment.samples.size() + 8 * frame) /
                                          config.samplerate * lame_get_brate(g) * 125 * 1.01) + 2 * sizeof out);
  if (segment.after_flush) {
    // What the one encoder holds after a flush does not depend on what came
    // before it: one frame of silence and a flush give the same state.
    std::vector<short> silence(frame, 0);
    // Its bytes are not kept; errors show again on the segment itself.
    lame_encode_buffer(g, silence.data(), silence.data(), frame, out, sizeof out);
    lame_encode_flush(g, out, sizeof out);
  }
  const int count = static_cast<int>(segment.samples.size());
  for (int at = 0; at < count; at += kBlock) {
    const short* block = segment.samples.data() + at;
    const int n = lame_encode_buffer(g, block, block, std::min(kBlock, count - at), out, sizeof out);
    if (n < 0) return failed(n, "Error: lame_encode_buffer returned %d. Exit.\n");
    stream.insert(stream.end(), out, out + n);
  }
  const int tail = lame_encode_flush(g, out, sizeof out);
  if (tail < 0) return failed(tail, "Error: lame_encode_buffer returned %d.\n");
  stream.insert(stream.end(), out, out + tail);
  const std::size_t used = stream.size();
  std::vector<mp3_frame> frames;
  split_frames(stream.data(), used, frames);
  // The last segment's flush ends the stream: its padding is the stream's.
  if (segment.keep_frames < 0) result.padding = lame_get_encoder_padding(g);
  lame_close(g);

  std::size_t first = 0, last = frames.size();
  if (segment.stream_start) {
    if (segment.keep_frames >= 0) last = std::min(last, static_cast<std::size_t>(segment.keep_frames));
  } else {
    first = std::min(last, static_cast<std::size_t>(segment.preroll_frames));
    if (segment.keep_frames >= 0) last = std::min(last, first + static_cast<std::size_t>(segment.keep_frames));
  }
  if (first < last) {
    const std::size_t from = frames[first].offset, to = frames[last - 1].offset + frames[last - 1].length;
    stream.resize(to);
    stream.erase(stream.begin(), stream.begin() + static_cast<long>(from));
    result.bytes = std::move(stream);
    result.frames = static_cast<long long>(last - first);
  }
  return result;
}
