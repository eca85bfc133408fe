// Decoding and inspecting Ogg Vorbis output for the end-to-end tests, with
// libvorbisfile and a walk over the file's pages.
#ifndef DITSMITH_TESTS_OGG_PROBE_H_
#define DITSMITH_TESTS_OGG_PROBE_H_

#include <map>
#include <string>
#include <vector>

#include "tests/audio_probe.h"

// One logical stream of a (possibly chained) Ogg Vorbis file.
struct vorbis_link {
  long serial = 0;
  int rate = 0;
  int channels = 0;
  long nominal_bitrate = 0;  // bit/s
  long samples = 0;          // decoded length
  std::map<std::string, std::string> comments;  // upper-case keys
};

struct ogg_file {
  pcm audio;  // every link in turn, first channel; error set on any failure
  std::vector<vorbis_link> links;
};

// Decodes the whole file with libvorbisfile.
ogg_file decode_ogg(const std::string& path);

// The pages of an Ogg file, in order: each logical stream must begin with a
// page marked beginning-of-stream and end with one marked end-of-stream,
// its pages numbered on from 0 without a gap, and the file must end where a
// page ends. error names the first break.
struct ogg_pages {
  int pages = 0;
  std::vector<long> bos_serials;  // serial of every beginning-of-stream page
  int eos_pages = 0;
  bool ends_with_eos = false;
  std::string error;
};
ogg_pages read_ogg_pages(const std::string& path);

// Bytes of the first stream's comment header after the framing bit that
// ends its comments (room a writer left for more); -1 when the header
// cannot be read.
long comment_padding(const std::string& path);

#endif
