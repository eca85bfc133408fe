// The Info frame (Xing/LAME header) every MP3 file begins with: one silent
// frame that tells readers the file's frames and bytes, so they show its
// exact duration, and gapless decoders the encoder's delay and padding, so
// decoding starts at the first sample rendered and ends at the last.
//
// libmp3lame makes the frame. Its fields must describe the whole file,
// which may hold several flushed streams (a continued chapter file) or
// frames of several instances (the encoding threads), so the totals are
// counted by the writer and set in the library's frame here. Where the
// stream's own frames are too small to hold it (low bit rates), the frame
// has the lowest bit rate that holds it; decoders skip it either way. The
// frame says "Xing" (an average bit rate), so that every reader takes the
// duration from its frame count.
#ifndef DITSMITH_OUTPUT_INFOFRAME_H_
#define DITSMITH_OUTPUT_INFOFRAME_H_

#include <cstddef>
#include <vector>

#include "output/segments.h"

// What a file's audio frames add up to, counted as they are written.
struct mp3_totals {
  long long frames = 0;  // audio frames after the Info frame
  long long bytes = 0;   // their bytes
  unsigned crc = 0;      // CRC-16 of those bytes
  int delay = 0;         // samples the first stream's encoder put before the first one rendered
  int padding = 0;       // samples the last flush put after the last one rendered

  // Counts n more bytes holding frames whole frames.
  void add(const unsigned char* bytes, std::size_t n, long long frames);
};

// The CRC-16 the frame keeps of the audio and of itself (polynomial 0x8005,
// bits reflected, starting from 0), continued over n more bytes.
unsigned crc16(unsigned crc, const unsigned char* bytes, std::size_t n);

class mp3_info_frame {
 public:
  // The library's frame for streams of config; empty when it makes none.
  explicit mp3_info_frame(const mp3_config& config);

  // Bytes of the frame (0: none is written).
  std::size_t size() const { return frame_.size(); }

  // The encoder delay of the config's streams, in samples.
  int delay() const { return delay_; }

  // The frame for a file of these totals (nothing counted yet: the
  // placeholder written where the file begins).
  std::vector<unsigned char> make(const mp3_totals& totals) const;

 private:
  std::vector<unsigned char> frame_;
  std::size_t tag_ = 0;  // where "Info" stands in the frame
  int kbps_ = 0;         // the stream's bit rate
  int delay_ = 0;
};

#endif
