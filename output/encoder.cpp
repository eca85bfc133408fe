#include "output/encoder.h"

#include <cstdio>

#include "base/fatal.h"

lame_global_flags* gfp = nullptr;

namespace {

// The sample rates an MP3 stream can have. Asked for another, the library
// would silently resample to a rate of its own choice.
bool is_mp3_rate(int rate) {
  static const int rates[] = {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000};
  for (int r : rates)
    if (r == rate) return true;
  return false;
}

void write_bytes(int n, cw_param& cwp) {
  if (n == 0) return;
  if (std::fwrite(cwp.mp3buffer.data(), 1, n, cwp.outfile) != static_cast<size_t>(n))
    fatal("Error: Writing %db to file failed. Exit.\n", n);
}

}  // namespace

void init_encoder(cw_param& cwp) {
  if (cwp.encoder != kEncoderMp3) return;
  gfp = lame_init();
  if (gfp == nullptr) fatal("Error: Can't create the MP3 encoder.\n");
  lame_set_num_channels(gfp, 1);
  lame_set_brate(gfp, cwp.brate);
  lame_set_in_samplerate(gfp, cwp.samplerate);
  lame_set_out_samplerate(gfp, cwp.samplerate);
  lame_set_mode(gfp, JOINT_STEREO);
  lame_set_quality(gfp, cwp.quality);
  if (!is_mp3_rate(cwp.samplerate) || lame_init_params(gfp) < 0)
    fatal("Failed: lame_init_params(gfp).\n\nPossible reason:\n"
          " * Bad sample rate, must be: 8k, 11.025k, 12k, 16k, 22.05k, 32k, 44.1k, 48k\n"
          " * Selected samplerate too high for selected bitrate.\n");
}

void encode_buffer(int count, cw_param& cwp) {
  if (cwp.encoder != kEncoderMp3) return;
  int n = lame_encode_buffer(gfp, cwp.inpcm.data(), cwp.inpcm.data(), count, cwp.mp3buffer.data(),
                             cwp.mp3buffer_size);
  if (n < 0) fatal("Error: lame_encode_buffer returned %d. Exit.\n", n);
  write_bytes(n, cwp);
}

void flush_encoder(cw_param& cwp) {
  if (cwp.encoder != kEncoderMp3) return;
  int n = lame_encode_flush(gfp, cwp.mp3buffer.data(), cwp.mp3buffer_size);
  if (n < 0) fatal("Error: lame_encode_buffer returned %d.\n", n);
  write_bytes(n, cwp);
}

void close_encoder(cw_param& cwp) {
  if (cwp.encoder != kEncoderMp3 || gfp == nullptr) return;
  lame_close(gfp);
  gfp = nullptr;
}
