#include "synth/buffers.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>

#include "base/fatal.h"
#include "output/encoder.h"

namespace {

constexpr int kInitialSamples = 1048576;
constexpr int kInitialMp3Bytes = 1310720;

// The random generator's values in the 0..32767 range the noise is scaled
// for, whatever RAND_MAX the C library has.
int rand15() { return static_cast<int>(static_cast<long long>(std::rand()) * 32768 / (RAND_MAX + 1LL)); }

// The noise stream, used by the conversion's thread only: values taken
// from rand() so far, and values the fillings of noisebufs have claimed so
// far (taken or not).
long long noise_drawn = 0;
long long noise_claimed = 0;

// A noisebuf of size samples is (re)filled: it claims the next values of
// the stream and is filled when first used.
void claim_noise(int size, cw_param& cwp) {
  cwp.noise_from = noise_claimed;
  cwp.noise_ready = 0;
  noise_claimed += size;
}

}  // namespace

long long write_need(long long dit, long long space, long long charspace, long long headroom) {
  const long long largest = std::max(3 * dit, space) + dit + std::max(charspace, 0LL);
  return std::max(headroom, largest);
}

void fillnoisebuffer(short* buf, int count, float amplitude) {
  const double span = 2.0 * amplitude;
  for (int i = 0; i < count; i++) buf[i] = static_cast<short>((rand15() / 32767.0 - 0.5) * span);
}

void buf_alloc(cw_param& cwp) {
  // Made anew (not assigned), so that every element is untouched memory.
  try {
    cwp.inpcm = sample_vector(kInitialSamples);
  } catch (const std::bad_alloc&) {
    fatal("Error: Can't allocate inpcm[%d]!\n", kInitialSamples);
  }
  cwp.inpcm_size = kInitialSamples;
  try {
    cwp.noisebuf = sample_vector(kInitialSamples);
  } catch (const std::bad_alloc&) {
    fatal("Error: Can't allocate noisebuf[%d]!\n", kInitialSamples);
  }
  cwp.noisebuf_size = kInitialSamples;
  claim_noise(cwp.noisebuf_size, cwp);
  try {
    cwp.mp3buffer = byte_vector(kInitialMp3Bytes);
  } catch (const std::bad_alloc&) {
    fatal("Error: Can't allocate mp3buffer[%d]!\n", kInitialMp3Bytes);
  }
  cwp.mp3buffer_size = kInitialMp3Bytes;
  try {
    cwp.dah_buf.assign(1, 0);
  } catch (const std::bad_alloc&) {
    fatal("Error: Can't allocate dah_buf[1]!\n");
  }
  try {
    cwp.dit_buf.assign(1, 0);
  } catch (const std::bad_alloc&) {
    fatal("Error: Can't allocate dit_buf[1]!\n");
  }
}

void buf_check(int pos, cw_param& cwp) {
  const long long need = write_need(cwp.dit_len, cwp.space_len, cwp.charspace_len, cwp.headroom_len);
  while (static_cast<long long>(pos) > cwp.inpcm_size - need) {
    // Capacities are ints; one that cannot double is as fatal as a failed
    // allocation.
    const long long samples = 2LL * cwp.inpcm_size;
    const long long bytes = 2LL * cwp.mp3buffer_size;
    if (samples > INT_MAX) fatal("Error: Can't realloc inpcm[%lld]\n", samples);
    if (bytes > INT_MAX) fatal("Error: Can't realloc mp3buffer[%lld]\n", bytes);
    cwp.inpcm_size = static_cast<int>(samples);
    cwp.noisebuf_size = cwp.inpcm_size;
    cwp.mp3buffer_size = static_cast<int>(bytes);
    try {
      cwp.inpcm.resize(cwp.inpcm_size);
    } catch (const std::bad_alloc&) {
      fatal("Error: Can't realloc inpcm[%d]\n", cwp.inpcm_size);
    }
    try {
      cwp.noisebuf.resize(cwp.noisebuf_size);
    } catch (const std::bad_alloc&) {
      fatal("Error: Can't realloc noisebuf[%d]\n", cwp.noisebuf_size);
    }
    const bool in_use = cwp.noise_ready;
    claim_noise(cwp.noisebuf_size, cwp);
    if (in_use) noise_samples(cwp);
    try {
      cwp.mp3buffer.resize(cwp.mp3buffer_size);
    } catch (const std::bad_alloc&) {
      fatal("Error: Can't realloc mp3buffer[%d]\n", cwp.mp3buffer_size);
    }
  }
}

void seed_noise(unsigned seed) {
  std::srand(seed);
  noise_drawn = 0;
  noise_claimed = 0;
}

const short* noise_samples(cw_param& cwp) {
  if (!cwp.noise_ready) {
    // Values claimed by fillings never used are passed over, so that this
    // one gets the values it would have had if filled at once.
    for (; noise_drawn < cwp.noise_from; noise_drawn++) std::rand();
    fillnoisebuffer(cwp.noisebuf.data(), cwp.noisebuf_size, 10000.0f);
    noise_drawn += cwp.noisebuf_size;
    cwp.noise_ready = 1;
  }
  return cwp.noisebuf.data();
}

void add_silence(int ms, cw_param& cwp) {
  if (ms <= 0) return;
  long long n = static_cast<long long>(static_cast<double>(static_cast<long long>(ms) * cwp.samplerate) / 1000.0);
  // A silence longer than inpcm (only possible at rates no MP3 stream has)
  // goes out in pieces.
  while (n > 0) {
    int part = static_cast<int>(std::min<long long>(n, cwp.inpcm_size));
    std::memset(cwp.inpcm.data(), 0, part * sizeof(short));
    encode_silence(part, cwp);
    n -= part;
  }
}

void buf_free(cw_param& cwp) {
  byte_vector().swap(cwp.mp3buffer);
  sample_vector().swap(cwp.inpcm);
  sample_vector().swap(cwp.noisebuf);
  cwp.noise_ready = 0;
  std::vector<short>().swap(cwp.dah_buf);
  std::vector<short>().swap(cwp.dit_buf);
}

void scalebuffer(short* buf, int count, float factor) {
  // Clamped before the conversion, so it compiles to min and max rather
  // than branches.
  for (int i = 0; i < count; i++)
    buf[i] = static_cast<short>(std::min(std::max(static_cast<double>(buf[i]) * factor, -32768.0), 32767.0));
}

void addbuffer(short* target, const short* source, int count) {
  for (int i = 0; i < count; i++) {
    int sum = target[i] + source[i];
    target[i] = static_cast<short>(std::clamp(sum, -32768, 32767));
  }
}
