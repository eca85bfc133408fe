#include "band/noise.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

#include "synth/buffers.h"

namespace {

constexpr float kSnrFactor[21] = {
    0.042f, 0.0475f, 0.0533f, 0.0599f, 0.067f, 0.075f, 0.084f,   // -10 .. -4 dB
    0.094f, 0.1055f, 0.1187f, 0.134f,  0.15f,  0.168f, 0.19f,    //  -3 ..  3 dB
    0.213f, 0.238f,  0.267f,  0.3f,    0.335f, 0.378f, 0.425f,   //   4 .. 10 dB
};

// The pass bands in Hz the sets were made for.
constexpr band kBand[4] = {{600, 900}, {550, 1050}, {300, 1300}, {200, 2300}};

// The sets as designed for 8000 Hz, in single precision; c[k] multiplies
// y[n-6+k]. Used as they are at 8000 Hz, and as fractions of the rate
// where a band does not fit.
constexpr float kGain[4] = {763.7953f, 188.66408f, 31.549707f, 5.346f};
constexpr float kFeedback[4][6] = {
    {-0.6235386f,  3.3779247f,  -8.282422f,  11.56756f,    -9.696705f,  4.6299596f},
    {-0.45354593f, 2.537088f,   -6.4847846f, 9.514407f,    -8.447224f,  4.3051176f},
    {-0.1978252f,  1.3168771f,  -3.8803885f, 6.544924f,    -6.695097f,  3.9046545f},
    {0.013150588f, 0.24501987f, -0.6698557f, 0.96674824f,  -1.8996423f, 2.3375094f},
};

// Noise of noisebuf is uniform with this amplitude.
constexpr double kNoiseAmplitude = 10000.0;
constexpr double kNoiseRate = 8000.0;  // the rate whose noise per hertz every rate keeps

// Highest rate at which the single-precision direct form holds for every
// set (bench/filter_forms.cpp measures it at each rate).
constexpr int kDirectFormTop = 16000;

using complex = std::complex<double>;

// Clamped before the conversion, so it compiles to min and max rather than
// branches.
short saturate16(double v) { return static_cast<short>(std::min(std::max(v, -32768.0), 32767.0)); }

bandpass listed(int set) {
  bandpass f{};
  f.form = kDirectForm;
  f.gain = kGain[set];
  std::copy(std::begin(kFeedback[set]), std::end(kFeedback[set]), f.c);
  return f;
}

// The run's filters, one per set (the listed ones until a rate is chosen),
// and their one shared history.
int filter_rate = 8000;
bandpass filters[4] = {listed(0), listed(1), listed(2), listed(3)};
bandstate history;

// The three second-order denominators of the design (1 + a1 z^-1 + a2 z^-2)
// and its gain at the centre of the band, (low + high) / 2, where the listed
// sets have gain 1 (their peak lies at most 0.03 dB higher). The analogue
// third-order Butterworth low pass, with edges prewarped for the bilinear
// transform, becomes a band pass by s -> (s^2 + w1 w2) / (s (w2 - w1)):
// every low-pass pole p gives the two band-pass poles that solve
// s^2 - p (w2 - w1) s + w1 w2 = 0, and the band pass has three zeros at
// s = 0 and three at infinity. The bilinear transform z = (1 + s) / (1 - s)
// takes the poles to the z plane and the zeros to z = 1 and z = -1, the
// numerator (1 - z^-2)^3.
bool design_sections(int set, double samplerate, double a[3][2], double& gain) {
  const band b = kBand[set];
  if (!(2.0 * b.high < samplerate)) return false;
  const double pi = std::numbers::pi;
  const double w1 = std::tan(pi * b.low / samplerate);
  const double w2 = std::tan(pi * b.high / samplerate);
  const double w0sq = w1 * w2, bw = w2 - w1;
  auto to_z = [](complex s) { return (1.0 + s) / (1.0 - s); };
  // The complex pair p, conj(p) gives two conjugate pairs of z poles.
  const complex p = std::polar(1.0, 2.0 * pi / 3.0);
  const complex root = std::sqrt(p * p * bw * bw - 4.0 * w0sq);
  for (int k = 0; k < 2; k++) {
    const complex z = to_z((p * bw + (k == 0 ? root : -root)) / 2.0);
    a[k][0] = -2.0 * z.real();
    a[k][1] = std::norm(z);
  }
  // The real pole p = -1: s^2 + bw s + w0sq, mapped as a whole.
  const double d = 1.0 + bw + w0sq;
  a[2][0] = 2.0 * (w0sq - 1.0) / d;
  a[2][1] = (1.0 - bw + w0sq) / d;

  const complex zinv = std::polar(1.0, -pi * (b.low + b.high) / samplerate);
  complex response = std::pow(1.0 - zinv * zinv, 3);
  for (int k = 0; k < 3; k++) response /= 1.0 + zinv * (a[k][0] + zinv * a[k][1]);
  gain = std::abs(response);
  return true;
}

}  // namespace

float snramplitude(int snr) { return kSnrFactor[std::clamp(snr, -10, 10) + 10]; }

double noiselevel(int samplerate) {
  return std::min(std::sqrt(std::max(samplerate, 0) / kNoiseRate), 32767.0 / kNoiseAmplitude);
}

int filterset(int bandwidth) {
  if (bandwidth < 500) return 0;
  if (bandwidth < 1000) return 1;
  if (bandwidth < 2100) return 2;
  return 3;
}

band filterband(int set) { return kBand[set]; }

bool designfilter(int set, double samplerate, double a[7], double& gain) {
  double sections[3][2];
  if (!design_sections(set, samplerate, sections, gain)) return false;
  // The product of the three denominators, one factor at a time; from the
  // top down, so each step reads only coefficients it has not yet changed.
  double poly[7] = {1.0};
  for (int k = 0; k < 3; k++)
    for (int j = 2 * k + 2; j >= 1; j--) {
      poly[j] += sections[k][0] * poly[j - 1];
      if (j >= 2) poly[j] += sections[k][1] * poly[j - 2];
    }
  std::copy(std::begin(poly), std::end(poly), a);
  return true;
}

bandpass designbandpass(int set, int samplerate, int form) {
  bandpass f{};
  double gain = 0.0;
  if (form == kSections && design_sections(set, samplerate, f.a, gain)) {
    f.form = kSections;
    f.scale = 1.0 / gain;
    return f;
  }
  double a[7];
  if (!designfilter(set, samplerate, a, gain)) return listed(set);
  f.form = kDirectForm;
  f.gain = static_cast<float>(gain);
  for (int k = 0; k < 6; k++) f.c[k] = static_cast<float>(-a[6 - k]);
  return f;
}

bandpass filterfor(int set, int samplerate) {
  if (samplerate == 8000) return listed(set);
  return designbandpass(set, samplerate, samplerate > 8000 && samplerate <= kDirectFormTop ? kDirectForm : kSections);
}

namespace {

// Samples are stored back as 16-bit samples, saturated, or as they are.
short store(double v, short*) { return saturate16(v); }
float store(double v, float*) { return static_cast<float>(v); }

template <typename Sample>
void run_filter(const bandpass& f, bandstate& state, Sample* buf, int count) {
  if (f.form == kSections) {
    // Transposed direct form II, numerator 1 - z^-2 in every section.
    const double scale = f.scale;
    const double a10 = f.a[0][0], a11 = f.a[0][1], a20 = f.a[1][0], a21 = f.a[1][1], a30 = f.a[2][0], a31 = f.a[2][1];
    double s10 = state.s[0][0], s11 = state.s[0][1], s20 = state.s[1][0], s21 = state.s[1][1];
    double s30 = state.s[2][0], s31 = state.s[2][1];
    for (int i = 0; i < count; i++) {
      const double x = buf[i] * scale;
      const double y1 = x + s10;
      s10 = s11 - a10 * y1;
      s11 = -x - a11 * y1;
      const double y2 = y1 + s20;
      s20 = s21 - a20 * y2;
      s21 = -y1 - a21 * y2;
      const double y3 = y2 + s30;
      s30 = s31 - a30 * y3;
      s31 = -y2 - a31 * y3;
      buf[i] = store(y3, buf);
    }
    state.s[0][0] = s10; state.s[0][1] = s11; state.s[1][0] = s20; state.s[1][1] = s21;
    state.s[2][0] = s30; state.s[2][1] = s31;
    return;
  }
  const float gain = f.gain;
  const float* c = f.c;
  // The history lives in locals for the loop; the shifts are renamings, the
  // summation order is that of the recurrence.
  float* xv = state.xv;
  float* yv = state.yv;
  float x0 = xv[1], x1 = xv[2], x2 = xv[3], x3 = xv[4], x4 = xv[5], x5 = xv[6];
  float y0 = yv[1], y1 = yv[2], y2 = yv[3], y3 = yv[4], y4 = yv[5], y5 = yv[6];
  float xo = xv[0], yo = yv[0];
  for (int i = 0; i < count; i++) {
    xo = x0;
    x0 = x1; x1 = x2; x2 = x3; x3 = x4; x4 = x5;
    x5 = static_cast<float>(buf[i] / 255.0 / gain);
    yo = y0;
    y0 = y1; y1 = y2; y2 = y3; y3 = y4; y4 = y5;
    double sum = (static_cast<double>(x5) - xo) + 3.0 * (static_cast<double>(x1) - x3) +
                 static_cast<double>(c[0]) * yo + static_cast<double>(c[1]) * y0 +
                 static_cast<double>(c[2]) * y1 + static_cast<double>(c[3]) * y2 +
                 static_cast<double>(c[4]) * y3 + static_cast<double>(c[5]) * y4;
    y5 = static_cast<float>(sum);
    buf[i] = store(static_cast<double>(y5) * 255.0, buf);
  }
  xv[0] = xo; xv[1] = x0; xv[2] = x1; xv[3] = x2; xv[4] = x3; xv[5] = x4; xv[6] = x5;
  yv[0] = yo; yv[1] = y0; yv[2] = y1; yv[3] = y2; yv[4] = y3; yv[5] = y4; yv[6] = y5;
}

}  // namespace

void runbandpass(const bandpass& f, bandstate& state, short* buf, int count) { run_filter(f, state, buf, count); }

void setfilterrate(int samplerate) {
  for (int set = 0; set < 4; set++) filters[set] = filterfor(set, samplerate);
  filter_rate = samplerate;
  resetfilter();
}

void resetfilter() { history = bandstate{}; }

void filterloop(short* buf, int count, int bandwidth) {
  runbandpass(filters[filterset(bandwidth)], history, buf, count);
}

void bandfilter(float* buf, int count, int bandwidth, int samplerate) {
  if (samplerate != filter_rate) setfilterrate(samplerate);
  run_filter(filters[filterset(bandwidth)], history, buf, count);
}

double bandwidth_hz(int bandwidth, int samplerate) {
  const int set = filterset(bandwidth);
  const band b = kBand[set];
  // A band that does not fit below half the rate is its listed fraction of
  // the rate (the listed sets are made for 8000 Hz).
  if (2.0 * b.high < samplerate) return b.high - b.low;
  return (b.high - b.low) * samplerate / kNoiseRate;
}

namespace {

// Hands the next count samples of noise to mix(done, noise, n) in runs: the
// noise goes on from where the last word left it (noise_pos) and wraps at
// the end of noisebuf; done is where the run falls among the count.
template <class Mix>
void each_noise_run(int count, cw_param& cwp, Mix mix) {
  const short* noise = noise_samples(cwp);
  for (int done = 0; done < count && cwp.noisebuf_size > 0;) {
    if (cwp.noise_pos >= cwp.noisebuf_size) cwp.noise_pos = 0;
    const int n = std::min(count - done, cwp.noisebuf_size - cwp.noise_pos);
    mix(done, noise + cwp.noise_pos, n);
    done += n;
    cwp.noise_pos += n;
  }
}

}  // namespace

void mixnoise(float* mix, int count, cw_param& cwp) {
  const double level = noiselevel(cwp.samplerate);
  each_noise_run(count, cwp, [&](int done, const short* q, int n) {
    float* p = mix + done;
    for (int i = 0; i < n; i++) p[i] += static_cast<float>(q[i] * level);
  });
}

void addnoise(int count, cw_param& cwp) {
  if (cwp.samplerate != filter_rate) setfilterrate(cwp.samplerate);
  const float factor = snramplitude(cwp.snr);
  const double level = noiselevel(cwp.samplerate);
  short* pcm = cwp.inpcm.data();
  // The signal scaled as scalebuffer does (no saturation is needed at a
  // factor of at most 0.425) plus the scaled noise, saturated as addbuffer
  // does (synth/buffers.h); at 8000 Hz the noise is added as it is.
  each_noise_run(count, cwp, [&](int done, const short* q, int n) {
    short* p = pcm + done;
    for (int i = 0; i < n; i++) {
      const int sum = static_cast<int>(static_cast<double>(p[i]) * factor) + static_cast<int>(q[i] * level);
      p[i] = static_cast<short>(std::clamp(sum, -32768, 32767));
    }
  });
  filterloop(pcm, count, cwp.bandpass_bw);
}
