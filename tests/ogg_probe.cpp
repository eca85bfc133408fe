#include "tests/ogg_probe.h"

#include <vorbis/vorbisfile.h>

#include <cctype>
#include <fstream>
#include <iterator>

ogg_file decode_ogg(const std::string& path) {
  ogg_file out;
  OggVorbis_File vf;
  if (ov_fopen(path.c_str(), &vf) != 0) {
    out.audio.error = path + ": not an Ogg Vorbis file";
    return out;
  }
  const long links = ov_streams(&vf);
  for (long i = 0; i < links; i++) {
    vorbis_link link;
    const vorbis_info* vi = ov_info(&vf, static_cast<int>(i));
    link.serial = ov_serialnumber(&vf, static_cast<int>(i));
    link.rate = static_cast<int>(vi->rate);
    link.channels = vi->channels;
    link.nominal_bitrate = vi->bitrate_nominal;
    link.samples = static_cast<long>(ov_pcm_total(&vf, static_cast<int>(i)));
    const vorbis_comment* vc = ov_comment(&vf, static_cast<int>(i));
    for (int c = 0; c < vc->comments; c++) {
      std::string entry(vc->user_comments[c], vc->comment_lengths[c]);
      const size_t eq = entry.find('=');
      if (eq == std::string::npos) continue;
      std::string key = entry.substr(0, eq);
      for (char& ch : key) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
      link.comments[key] = entry.substr(eq + 1);
    }
    out.links.push_back(link);
  }
  if (!out.links.empty()) {
    out.audio.rate = out.links[0].rate;
    out.audio.channels = out.links[0].channels;
  }
  char buf[16384];
  for (;;) {
    int link = 0;
    const long n = ov_read(&vf, buf, sizeof buf, 0, 2, 1, &link);
    if (n == 0) break;
    if (n < 0) {
      out.audio.error = path + ": decoding error " + std::to_string(n);
      break;
    }
    const int channels = ov_info(&vf, link)->channels;
    const auto* samples = reinterpret_cast<const short*>(buf);
    for (long k = 0; k < n / 2; k += channels) out.audio.samples.push_back(samples[k]);
  }
  ov_clear(&vf);
  if (out.audio.error.empty() && out.audio.samples.empty()) out.audio.error = path + ": no audio decoded";
  return out;
}

ogg_pages read_ogg_pages(const std::string& path) {
  ogg_pages out;
  std::ifstream in(path, std::ios::binary);
  const std::string b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto* p = reinterpret_cast<const unsigned char*>(b.data());
  const size_t n = b.size();
  size_t pos = 0;
  bool in_stream = false;
  while (pos < n) {
    if (pos + 27 > n || b.compare(pos, 4, "OggS") != 0) {
      out.error = path + ": no page at byte " + std::to_string(pos) + " of " + std::to_string(n);
      return out;
    }
    const unsigned type = p[pos + 5];
    const long serial = static_cast<long>(p[pos + 14] | p[pos + 15] << 8 | p[pos + 16] << 16 |
                                          static_cast<unsigned long>(p[pos + 17]) << 24);
    const size_t segments = p[pos + 26];
    if (pos + 27 + segments > n) break;
    size_t body = 0;
    for (size_t s = 0; s < segments; s++) body += p[pos + 27 + s];
    if ((type & 2) != 0) {
      if (in_stream) {
        out.error = path + ": a stream begins before the last one ended, at byte " + std::to_string(pos);
        return out;
      }
      out.bos_serials.push_back(serial);
      in_stream = true;
    } else if (!in_stream) {
      out.error = path + ": a page outside any stream at byte " + std::to_string(pos);
      return out;
    }
    if ((type & 4) != 0) {
      out.eos_pages++;
      in_stream = false;
    }
    out.ends_with_eos = (type & 4) != 0;
    out.pages++;
    pos += 27 + segments + body;
  }
  if (pos != n) out.error = path + ": the last page is cut off";
  return out;
}
