#include "synth/tones.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <new>

#include "base/console.h"
#include "base/fatal.h"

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

double sin2(double x) {
  double s = std::sin(x);
  return s * s;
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

  const double f = cwp.freq, s = cwp.samplerate;
  const int rt = cwp.rt, ft = cwp.ft;
  const int dah_len = 3 * d;
  // Where the falls start; 64 bits, as a fall time may be any int.
  const long long dit_fall = static_cast<long long>(d) - ft;
  const long long dah_fall = static_cast<long long>(dah_len) - ft;
  for (int i = 0; i < dah_len; i++) {
    double w = waveform_value(cwp.waveform, f * i / s);
    if (i < rt) w *= sin2(M_PI * i / (2.0 * rt));
    if (i < d) {
      double dw = w;
      if (i > dit_fall) dw *= sin2(M_PI * (i - d + 2.0 * ft) / (2.0 * ft));
      cwp.dit_buf[i] = static_cast<short>(dw * 20000.0);
    }
    if (i > dah_fall) w *= sin2(M_PI * (i - dah_len + 2.0 * ft) / (2.0 * ft));
    cwp.dah_buf[i] = static_cast<short>(w * 20000.0);
  }
  cwp.dit_len = d;

  const bool farnsworth = cwp.farnsworth != 0;
  if (farnsworth) {
    if (cwp.farnsworth > cwp.wpm) {
      console_pause();
      std::fprintf(stderr,
                   "Warning: Effective speed (-e %d) must be lower than character speed (-w %d)! "
                   "Speed adjusted to %d.\n",
                   cwp.farnsworth, cwp.wpm, cwp.wpm);
      cwp.farnsworth = cwp.wpm;
    }
    long long e = cwp.farnsworth;
    cwp.farnsworth_len = saturate((60LL * cwp.samplerate - 31LL * e * d) / (19LL * e));
  }

  const int unit = farnsworth ? cwp.farnsworth_len : d;
  const double ews = cwp.ews;
  if (farnsworth)
    cwp.headroom_len = saturate(static_cast<long long>(saturate(cwp.farnsworth_len * (7.0 * ews + 4.0))) + 10000);
  else
    cwp.headroom_len = saturate(static_cast<long long>(saturate(d * (7.0 * ews + 6.0))) + 10000);

  long long k = saturate(7.0 * ews + 1.0);
  cwp.space_len = saturate(k * unit);
  cwp.charspace_len = farnsworth ? saturate(3LL * cwp.farnsworth_len - d) : 2 * d;
}
