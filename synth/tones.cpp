#include "synth/tones.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <new>

#include "base/console.h"
#include "base/fatal.h"
#include "synth/buffers.h"

namespace {

// Lengths are ints; settings such as a huge extra word space must not wrap.
int saturate(double v) {
  if (!(v > INT_MIN)) return v != v ? 0 : INT_MIN;
  if (v >= INT_MAX) return INT_MAX;
  return static_cast<int>(v);
}

int saturate(long long v) {
  if (v < INT_MIN) return INT_MIN;
  if (v > INT_MAX) return INT_MAX;
  return static_cast<int>(v);
}

double waveform_value(int waveform, double phase) {
  // phase is f * i / s, the position in tone periods.
  switch (waveform) {
    case 1:
      return phase - std::floor(phase) - 0.5;
    case 2:
      return std::sin(2.0 * M_PI * phase) > 0.0 ? 0.5 : -0.5;
    default:
      return std::sin(2.0 * M_PI * phase);
  }
}

// Products of absurd settings stay far inside the 64-bit range.
long long clamp64(double v) {
  constexpr double kBound = 4e18;
  if (v != v) return 0;
  if (v >= kBound) return static_cast<long long>(kBound);
  if (v <= -kBound) return -static_cast<long long>(kBound);
  return static_cast<long long>(v);
}

double sin2(double x) {
  double s = std::sin(x);
  return s * s;
}

// Position in tone periods i samples after key-down. A chirping
// transmitter starts chirp_hz off the tone and settles exponentially, with
// a time constant of a third of chirp_ms (5 % of the offset left then):
// the phase is the integral of f + chirp e^(-t / tau).
double tone_phase(const cw_param& cwp, int i) {
  const double f = cwp.freq, s = cwp.samplerate;
  if (cwp.chirp_hz == 0.0 || cwp.chirp_ms <= 0.0) return f * i / s;
  const double tau = cwp.chirp_ms / 3000.0;
  const double t = i / s;
  return f * i / s + cwp.chirp_hz * tau * -std::expm1(-t / tau);
}

// The tone i samples after key-down with its rise, before any fall: the
// value of the waveform (at most 1) that the tone buffers scale by 20000.
double keyed_value(const cw_param& cwp, int i) {
  double w = waveform_value(cwp.waveform, tone_phase(cwp, i));
  if (i < cwp.rt) w *= sin2(M_PI * i / (2.0 * cwp.rt));
  return w;
}

// A sample made from a value as the tone buffers are: truncated, then
// scaled by the volume of the last |v as scalebuffer does.
short tone_sample(double value, float volume) {
  const short full = static_cast<short>(value * 20000.0);
  if (volume == 1.0f) return full;
  const double v = static_cast<double>(full) * volume;
  return static_cast<short>(std::min(std::max(v, -32768.0), 32767.0));
}

}  // namespace

void init_cw(cw_param& cwp) {
  long long dit = 60LL * cwp.samplerate / (50LL * cwp.wpm);
  // Three dits must still fit an int sample count.
  if (dit > INT_MAX / 3) fatal("Error: Can't reallocate dah_buf[%lld]\n", 3 * dit);
  int d = static_cast<int>(dit);

  if (d > cwp.dit_len) {
    try {
      cwp.dah_buf.resize(3 * static_cast<size_t>(d));
    } catch (const std::bad_alloc&) {
      fatal("Error: Can't reallocate dah_buf[%d]\n", 3 * d);
    }
    try {
      cwp.dit_buf.resize(d);
    } catch (const std::bad_alloc&) {
      fatal("Error: Can't allocate dit_buf[%d]\n", d);
    }
  }

  const int ft = cwp.ft;
  const int dah_len = 3 * d;
  // Where the falls start; 64 bits, as a fall time may be any int.
  const long long dit_fall = static_cast<long long>(d) - ft;
  const long long dah_fall = static_cast<long long>(dah_len) - ft;
  for (int i = 0; i < dah_len; i++) {
    double w = keyed_value(cwp, i);
    if (i < d) {
      double dw = w;
      if (i > dit_fall) dw *= sin2(M_PI * (i - d + 2.0 * ft) / (2.0 * ft));
      cwp.dit_buf[i] = static_cast<short>(dw * 20000.0);
    }
    if (i > dah_fall) w *= sin2(M_PI * (i - dah_len + 2.0 * ft) / (2.0 * ft));
    cwp.dah_buf[i] = static_cast<short>(w * 20000.0);
  }
  cwp.dit_len = d;
  cwp.volume = 1.0f;
  cwp.key_buf.clear();

  if (cwp.farnsworth != 0 && cwp.farnsworth > cwp.wpm) {
    console_pause();
    std::fprintf(stderr,
                 "Warning: Effective speed (-e %d) must be lower than character speed (-w %d)! "
                 "Speed adjusted to %d.\n",
                 cwp.farnsworth, cwp.wpm, cwp.wpm);
    cwp.farnsworth = cwp.wpm;
  }
  const tone_lengths t = tone_timing(cwp);
  if (cwp.farnsworth != 0) cwp.farnsworth_len = saturate(t.unit);
  // The product saturates before the 10000 are added, as it always has.
  cwp.headroom_len = saturate(static_cast<long long>(saturate(t.headroom - 10000)) + 10000);
  cwp.space_len = saturate(t.space);
  cwp.charspace_len = saturate(t.charspace);
}

namespace {

tone_lengths timing_of(int samplerate, int wpm, int farnsworth, float extra_word_spaces) {
  tone_lengths t;
  t.dit = 60LL * samplerate / (50LL * wpm);
  t.unit = t.dit;
  if (farnsworth != 0) {
    const long long e = std::min(farnsworth, wpm);
    t.unit = (60LL * samplerate - 31LL * e * t.dit) / (19LL * e);
  }
  // The products are formed in floating point and truncated once; the
  // space symbol truncates its factor first.
  const double ews = extra_word_spaces;
  t.headroom = clamp64(t.unit * (7.0 * ews + (farnsworth != 0 ? 4.0 : 6.0))) + 10000;
  const long long k = saturate(7.0 * ews + 1.0);
  t.space = k * t.unit;
  t.charspace = farnsworth != 0 ? 3 * t.unit - t.dit : 2 * t.dit;
  return t;
}

bool fits(int samplerate, int wpm, int farnsworth, float ews) {
  const tone_lengths t = timing_of(samplerate, wpm, farnsworth, ews);
  return write_need(t.dit, t.space, t.charspace, t.headroom) <= kMaxWriteSamples;
}

}  // namespace

tone_lengths tone_timing(const cw_param& cwp) {
  return timing_of(cwp.samplerate, cwp.wpm, cwp.farnsworth, cwp.ews);
}

oversize tones_oversize(const cw_param& cwp) {
  const int s = cwp.samplerate, w = cwp.wpm, e = cwp.farnsworth;
  if (fits(s, w, e, cwp.ews)) return oversize::none;
  // The setting to blame is the first whose plain value would fit: extra
  // word spaces, then the effective speed, else the speed itself.
  if (cwp.ews > 0.0f && fits(s, w, e, 0.0f)) return oversize::word_space;
  if (e != 0 && fits(s, w, 0, 0.0f)) return oversize::effective_speed;
  return oversize::speed;
}

void keyed_element(cw_param& cwp, int length, short* out) {
  if (length <= 0) return;
  const long long fall = static_cast<long long>(length) - cwp.ft;  // the fall covers samples after this
  const int body = static_cast<int>(std::clamp<long long>(fall + 1, 0, length));
  if (static_cast<int>(cwp.key_buf.size()) < body) {
    const int from = static_cast<int>(cwp.key_buf.size());
    // Grown by half again at least, so a drifting fist rebuilds it rarely.
    const int to = std::max(body, from + from / 2);
    cwp.key_buf.resize(to);
    for (int i = from; i < to; i++) cwp.key_buf[i] = tone_sample(keyed_value(cwp, i), cwp.volume);
  }
  std::copy(cwp.key_buf.begin(), cwp.key_buf.begin() + body, out);
  const int ft = cwp.ft;
  for (int i = body; i < length; i++)
    out[i] = tone_sample(keyed_value(cwp, i) * sin2(M_PI * (i - length + 2.0 * ft) / (2.0 * ft)), cwp.volume);
}

void scale_tones(cw_param& cwp, float factor) {
  scalebuffer(cwp.dit_buf.data(), cwp.dit_len, factor);
  scalebuffer(cwp.dah_buf.data(), 3 * cwp.dit_len, factor);
  cwp.volume = factor;
  cwp.key_buf.clear();
}
