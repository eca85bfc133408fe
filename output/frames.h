// MPEG audio frames: an MP3 stream is a run of frames, each a header and
// its data, so whole frames can be cut from one stream and joined to
// another.
#ifndef DITSMITH_OUTPUT_FRAMES_H_
#define DITSMITH_OUTPUT_FRAMES_H_

#include <cstddef>
#include <vector>

struct mp3_frame {
  std::size_t offset;  // bytes from the start of the stream
  std::size_t length;  // bytes, header included
};

// Length in bytes of the Layer III frame whose 4-byte header starts at
// header, or 0 when the bytes are no such header (no sync, a reserved
// version, another layer, a free-format or invalid bit rate or rate).
std::size_t frame_length(const unsigned char* header);

// Splits size bytes into whole frames. Returns false, with frames holding
// those found so far, at bytes that are no frame header or a frame that
// runs past the end.
bool split_frames(const unsigned char* bytes, std::size_t size, std::vector<mp3_frame>& frames);

#endif
