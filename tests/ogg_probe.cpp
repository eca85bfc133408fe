/*
 * Three independent probes of an Ogg file. The first decodes it through libvorbisfile, collecting
 * each link's format and comments before reading the samples. The second loads the raw bytes and
 * steps from page header to page header itself, so page order and numbering are checked without a
 * library that might skip over damage. The third lets libogg reassemble packets and then parses
 * the second one by hand. Failures come back in an error string or as -1, never as an exception of
 * their own.
 */
#include "tests/ogg_probe.h"

#include <ogg/ogg.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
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
    // Entries carry an explicit length, and one without '=' is skipped. Vorbis field names ignore
    // case, so "title=a" is stored under TITLE; when a name repeats, the last value wins.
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
    // Asks for little-endian, 16-bit, signed samples. The result is a byte count, 0 at the end of
    // the file, negative on an error; link receives the index of the link the block came from.
    const long n = ov_read(&vf, buf, sizeof buf, 0, 2, 1, &link);
    if (n == 0) break;
    if (n < 0) {
      out.audio.error = path + ": decoding error " + std::to_string(n);
      break;
    }
    // Looked up for each block, since links in a chain may differ in channel count.
    const int channels = ov_info(&vf, link)->channels;
    const auto* samples = reinterpret_cast<const short*>(buf);
    // Keeps the first channel of interleaved samples: with n = 8 and two channels there are four
    // shorts, and k takes 0 and 2.
    for (long k = 0; k < n / 2; k += channels) out.audio.samples.push_back(samples[k]);
  }
  ov_clear(&vf);
  // An earlier decoding error keeps its own message.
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
  unsigned long next_sequence = 0;
  while (pos < n) {
    // 27 bytes is the fixed part of a page header, before the segment table.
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
    // The body length is the sum of the segment table: entries 255, 255 and 90 make 600 bytes.
    for (size_t s = 0; s < segments; s++) body += p[pos + 27 + s];
    const unsigned long sequence = p[pos + 18] | p[pos + 19] << 8 | p[pos + 20] << 16 |
                                   static_cast<unsigned long>(p[pos + 21]) << 24;
    // A beginning-of-stream page restarts the numbering, so each chained stream counts from 0.
    if ((type & 2) != 0) next_sequence = 0;
    if (sequence != next_sequence) {
      out.error = path + ": page " + std::to_string(sequence) + " where " + std::to_string(next_sequence) +
                  " belongs, at byte " + std::to_string(pos);
      return out;
    }
    next_sequence++;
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
  // Reached with pos short of n when the segment table is cut, or past n when the body is.
  if (pos != n) out.error = path + ": the last page is cut off";
  return out;
}

long comment_padding(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ogg_sync_state sync;
  ogg_sync_init(&sync);
  char* buffer = ogg_sync_buffer(&sync, static_cast<long>(b.size()));
  std::copy(b.begin(), b.end(), buffer);
  ogg_sync_wrote(&sync, static_cast<long>(b.size()));
  ogg_stream_state stream;
  bool started = false;
  std::string comments;
  int packets = 0;
  ogg_page page;
  while (packets < 2 && ogg_sync_pageout(&sync, &page) == 1) {
    // The stream takes the first page's serial number; libogg rejects pages that carry another.
    if (!started) ogg_stream_init(&stream, ogg_page_serialno(&page));
    started = true;
    ogg_stream_pagein(&stream, &page);
    ogg_packet packet;
    while (packets < 2 && ogg_stream_packetout(&stream, &packet) == 1)
      if (++packets == 2) comments.assign(reinterpret_cast<const char*>(packet.packet), packet.bytes);
  }
  if (started) ogg_stream_clear(&stream);
  ogg_sync_clear(&sync);
  // 0x03 "vorbis", the vendor, the count, each comment, the framing bit:
  // lengths are 32-bit little-endian.
  size_t at = 7;
  // Reads a length and moves pos past it, or returns -1 if fewer than four bytes remain.
  auto length = [&](size_t& pos) -> long {
    if (pos + 4 > comments.size()) return -1;
    const auto* q = reinterpret_cast<const unsigned char*>(comments.data() + pos);
    pos += 4;
    return static_cast<long>(q[0] | q[1] << 8 | q[2] << 16 | static_cast<unsigned long>(q[3]) << 24);
  };
  if (comments.size() < 7 || comments.compare(1, 6, "vorbis") != 0) return -1;
  long vendor = length(at);
  if (vendor < 0) return -1;
  at += static_cast<size_t>(vendor);
  long count = length(at);
  for (long i = 0; i < count; i++) {
    long n = length(at);
    if (n < 0) return -1;
    at += static_cast<size_t>(n);
  }
  // Also catches a last comment whose length runs past the packet.
  if (count < 0 || at >= comments.size() || (comments[at] & 1) == 0) return -1;
  // With an empty vendor and no comments, at is 7 + 4 + 4 = 15, so a 116-byte packet gives 100.
  return static_cast<long>(comments.size() - at - 1);
}
