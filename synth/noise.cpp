#include "synth/noise.h"

#include <algorithm>

namespace {

constexpr float kSnrFactor[21] = {
    0.042f, 0.0475f, 0.0533f, 0.0599f, 0.067f, 0.075f, 0.084f,   // -10 .. -4 dB
    0.094f, 0.1055f, 0.1187f, 0.134f,  0.15f,  0.168f, 0.19f,    //  -3 ..  3 dB
    0.213f, 0.238f,  0.267f,  0.3f,    0.335f, 0.378f, 0.425f,   //   4 .. 10 dB
};

// Third-order Butterworth band-pass sets, each scaled to a peak gain of 1.
// c[k] multiplies y[n-6+k].
constexpr float kGain[4] = {763.7953f, 188.66408f, 31.549707f, 5.346f};
constexpr float kFeedback[4][6] = {
    {-0.6235386f,  3.3779247f,  -8.282422f,  11.56756f,    -9.696705f,  4.6299596f},
    {-0.45354593f, 2.537088f,   -6.4847846f, 9.514407f,    -8.447224f,  4.3051176f},
    {-0.1978252f,  1.3168771f,  -3.8803885f, 6.544924f,    -6.695097f,  3.9046545f},
    {0.013150588f, 0.24501987f, -0.6698557f, 0.96674824f,  -1.8996423f, 2.3375094f},
};

// The last seven filter inputs and outputs; index 6 is the newest.
float xv[7];
float yv[7];

// Clamped before the conversion, so it compiles to min and max rather than
// branches.
short saturate16(double v) { return static_cast<short>(std::min(std::max(v, -32768.0), 32767.0)); }

}  // namespace

float snramplitude(int snr) { return kSnrFactor[std::clamp(snr, -10, 10) + 10]; }

int filterset(int bandwidth) {
  if (bandwidth < 500) return 0;
  if (bandwidth < 1000) return 1;
  if (bandwidth < 2100) return 2;
  return 3;
}

void resetfilter() {
  std::fill(std::begin(xv), std::end(xv), 0.0f);
  std::fill(std::begin(yv), std::end(yv), 0.0f);
}

void filterloop(short* buf, int count, int bandwidth) {
  const int set = filterset(bandwidth);
  const float gain = kGain[set];
  const float* c = kFeedback[set];
  // The history lives in locals for the loop; the shifts are renamings, the
  // summation order is that of the recurrence.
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
    buf[i] = saturate16(static_cast<double>(y5) * 255.0);
  }
  xv[0] = xo; xv[1] = x0; xv[2] = x1; xv[3] = x2; xv[4] = x3; xv[5] = x4; xv[6] = x5;
  yv[0] = yo; yv[1] = y0; yv[2] = y1; yv[3] = y2; yv[4] = y3; yv[5] = y4; yv[6] = y5;
}

void scalebuffer(short* buf, int count, float factor) {
  for (int i = 0; i < count; i++) buf[i] = saturate16(static_cast<double>(buf[i]) * factor);
}

void addbuffer(short* target, const short* source, int count) {
  for (int i = 0; i < count; i++) {
    int sum = target[i] + source[i];
    target[i] = static_cast<short>(std::clamp(sum, -32768, 32767));
  }
}

void addnoise(int /*count*/, cw_param& cwp) {
  const float factor = snramplitude(cwp.snr);
  short* pcm = cwp.inpcm.data();
  const short* noise = cwp.noisebuf.data();
  const int n = cwp.inpcm_size;
  // Scaling and adding in one pass give the same samples as two passes. No
  // saturation is needed: a sample scaled by at most 0.425 plus noise within
  // +-10000 stays inside the 16-bit range.
  for (int i = 0; i < n; i++)
    pcm[i] = static_cast<short>(static_cast<int>(static_cast<double>(pcm[i]) * factor) + noise[i]);
  filterloop(pcm, n, cwp.bandpass_bw);
}
