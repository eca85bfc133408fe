#include "band/fading.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// Process samples per hertz of spread: the Gaussian filter then spans about
// 4.5 process samples per standard deviation (37 taps), and the linear
// interpolation's images, 20 spreads away, keep under 0.3 % of the power.
constexpr double kSamplesPerHertz = 20.0;

std::complex<double> white(rng& r) {
  const double re = gaussian(r), im = gaussian(r);
  return {re * std::numbers::sqrt2 / 2.0, im * std::numbers::sqrt2 / 2.0};
}

std::complex<double> process_sample(fading& f) {
  const std::size_t n = f.ring.size();
  f.head = (f.head + 1) % n;
  f.ring[f.head] = white(f.random);
  std::complex<double> sum = 0.0;
  std::size_t at = f.head;
  for (std::size_t j = 0; j < n; j++) {
    sum += f.taps[j] * f.ring[at];
    at = at == 0 ? n - 1 : at - 1;
  }
  return f.steady + f.scatter * sum;
}

}  // namespace

void fading_set(fading& f, double rate, double k, int samplerate, const rng& random) {
  if (f.made && f.rate == rate && f.k == k && f.samplerate == samplerate) return;
  if (!f.made) f.random = random;
  f.made = true;
  f.rate = rate;
  f.k = k;
  f.samplerate = samplerate;
  f.steady = std::sqrt(k / (k + 1.0));
  f.scatter = std::sqrt(1.0 / (k + 1.0));
  // At most 2^30 audio samples a step, whatever rate an output-free run has.
  f.step = static_cast<int>(std::clamp(std::round(samplerate / (kSamplesPerHertz * rate)), 1.0, 1073741824.0));
  // The filter's response is the square root of the Doppler spectrum, a
  // Gaussian of standard deviation sqrt(2) sigma in frequency, so its taps
  // are a Gaussian of 1 / (2 pi sqrt(2) sigma) seconds.
  const double process_rate = static_cast<double>(samplerate) / f.step;
  const double sigma = rate / 2.0;
  const double width = process_rate / (2.0 * std::numbers::pi * std::numbers::sqrt2 * sigma);
  const int half = static_cast<int>(std::ceil(4.0 * width));
  f.taps.assign(2 * half + 1, 0.0);
  double power = 0.0;
  for (int j = 0; j <= 2 * half; j++) {
    const double t = (j - half) / width;
    f.taps[j] = std::exp(-0.5 * t * t);
    power += f.taps[j] * f.taps[j];
  }
  for (double& t : f.taps) t /= std::sqrt(power);
  // Filled with white samples, the filter's output is stationary at once.
  f.ring.assign(f.taps.size(), 0.0);
  for (auto& w : f.ring) w = white(f.random);
  f.head = 0;
  f.from = process_sample(f);
  f.to = process_sample(f);
  f.phase = 0;
}

std::complex<double> fading_next(fading& f) {
  const std::complex<double> g = f.from + (f.to - f.from) * (static_cast<double>(f.phase) / f.step);
  if (++f.phase == f.step) {
    f.from = f.to;
    f.to = process_sample(f);
    f.phase = 0;
  }
  return g;
}

void fading_apply(fading& f, float* re, float* im, int count, bool first) {
  // Between two process samples the gain moves by a constant step.
  for (int i = 0; i < count;) {
    const int n = std::min(count - i, f.step - f.phase);
    const std::complex<double> delta = (f.to - f.from) / static_cast<double>(f.step);
    const std::complex<double> start = f.from + delta * static_cast<double>(f.phase);
    double vr = start.real(), vi = start.imag();
    const double dr = delta.real(), di = delta.imag();
    float* r = re + i;
    float* m = im + i;
    if (first) {
      for (int k = 0; k < n; k++, vr += dr, vi += di) {
        r[k] = static_cast<float>(vr);
        m[k] = static_cast<float>(vi);
      }
    } else {
      // Written out: the library's complex product checks for infinities.
      for (int k = 0; k < n; k++, vr += dr, vi += di) {
        const float gr = r[k], gi = m[k], wr = static_cast<float>(vr), wi = static_cast<float>(vi);
        r[k] = gr * wr - gi * wi;
        m[k] = gr * wi + gi * wr;
      }
    }
    i += n;
    f.phase += n;
    if (f.phase == f.step) {
      f.from = f.to;
      f.to = process_sample(f);
      f.phase = 0;
    }
  }
}

std::complex<double> fading_advance(fading& f, long long count) {
  long long left = count + f.phase;
  while (left >= f.step) {
    f.from = f.to;
    f.to = process_sample(f);
    left -= f.step;
  }
  f.phase = static_cast<int>(left);
  return f.from + (f.to - f.from) * (static_cast<double>(f.phase) / f.step);
}

void fade_signal(const float* re, const float* im, const short* s, int count, double freq, int samplerate,
                 float level, fade_history& history, float* out) {
  const double quarter = freq > 0.0 ? samplerate / (4.0 * freq) : 0.0;
  const int whole = static_cast<int>(quarter);
  const float frac = static_cast<float>(quarter - whole);
  const std::size_t keep = static_cast<std::size_t>(whole) + 1;
  if (history.tail.size() != keep) history.tail.assign(keep, 0.0f);
  // The previous block's last samples, then this block's: the sample d
  // places before i is x[keep + i - d].
  std::vector<float>& x = history.work;
  x.resize(keep + count);
  std::copy(history.tail.begin(), history.tail.end(), x.begin());
  for (int i = 0; i < count; i++) x[keep + i] = s[i];
  const float* near = x.data() + keep - whole;
  const float* far = near - 1;
  const float cap = static_cast<float>(kFadeCap * kFadeCap);
  for (int i = 0; i < count; i++) {
    float gr = re[i] * level, gi = im[i] * level;
    const float power = re[i] * re[i] + im[i] * im[i];
    if (power > cap) {
      const float scale = static_cast<float>(kFadeCap) / std::sqrt(power);
      gr *= scale;
      gi *= scale;
    }
    const float quad = (1.0f - frac) * near[i] + frac * far[i];
    out[i] = gr * x[keep + i] - gi * quad;
  }
  std::copy(x.end() - keep, x.end(), history.tail.begin());
}
