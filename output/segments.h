// Encoding a book's audio in segments, on several encoder instances at
// once, so that the joined frames decode as the one encoder's stream does:
// the same number of samples, every element at the same sample.
//
// A chapter's samples are cut every segment_frames frames (counted from the
// chapter's first sample). Each segment is encoded by a fresh instance that
// also sees the 4 frames before it (pre-roll) and the 4 frames after it
// (lookahead), so the frames kept are encoded from the same surroundings as
// in one long stream; of its output only the segment's own frames are
// kept. Frame k of an instance that starts at chapter sample s holds what
// frame s / frame_size + k of the one encoder holds. The bit reservoir is
// off, so every kept frame carries all of its own data and none is lost
// with the frames cut away. Every file starts a stream of its own, as the
// one encoder does on a fresh instance; a chapter that continues a file
// starts where the one encoder starts after a flush: each instance is
// first run through a flush of its own.
#ifndef DITSMITH_OUTPUT_SEGMENTS_H_
#define DITSMITH_OUTPUT_SEGMENTS_H_

#include <lame/lame.h>

#include <vector>

// The settings every instance is made with, those of the one encoder.
struct mp3_config {
  int samplerate;  // Hz, an MP3 rate
  int brate;       // kbit/s
  int quality;     // 0 (best) to 9
};

// Frames of pre-roll and of lookahead around a segment.
inline constexpr int kPrerollFrames = 4;
inline constexpr int kLookaheadFrames = 4;

// One piece of a chapter for one instance.
struct mp3_segment {
  std::vector<short> samples;  // pre-roll, the segment, then its lookahead
  int preroll_frames = 0;      // frames of pre-roll at the start of samples
  int keep_frames = 0;         // the segment's frames; -1: all to the end, flushed
  bool stream_start = false;   // a file's first segment: nothing before it, its leading frames stay too
  bool after_flush = false;    // in a chapter that continues a file
};

// What an instance made of a segment: the kept frames, or the library's
// negative result with the message that reports it.
struct mp3_segment_result {
  std::vector<unsigned char> bytes;
  long long frames = 0;  // whole frames in bytes
  int padding = 0;       // the last segment's: samples its flush put after the audio
  int error = 0;
  const char* message = nullptr;  // printf format taking error
};

// Samples in one frame at samplerate: 1152 from 32000 Hz up, 576 below.
int mp3_frame_samples(int samplerate);

// Creates an instance configured as the one encoder (mono, samplerate in
// and out, brate, quality); nullptr when the library refuses.
lame_global_flags* mp3_instance(const mp3_config& config);

// Encodes one segment on a fresh instance of its own. Safe to run on
// several threads at once.
mp3_segment_result encode_segment(const mp3_config& config, const mp3_segment& segment);

#endif
