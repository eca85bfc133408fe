// The on-the-air conditions, proven from the decoded files: fading statistics
// and spectra, static crashes, the second station read by an independent
// decoder, the fist's timing, the chirp, and the seed. Expected values come
// from the definitions the documentation gives (Gaussian Doppler spectrum
// of spread 2 sigma, Rayleigh and Rician amplitudes, Poisson crash times,
// exponential decays, normal element lengths), not from the program.
#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/audio_probe.h"
#include "tests/run_binary.h"

namespace {

constexpr double kPi = std::numbers::pi;

pcm convert(const scratch_dir& dir, const std::vector<std::string>& args, const std::string& text,
            const std::string& file = "Chapter0000.mp3") {
  run_result r = run_ditsmith(args, text, dir.path());
  EXPECT_EQ(r.status, 0) << join(args) << "\n" << r.err;
  pcm audio = decode_mp3(dir.file(file));
  EXPECT_EQ(audio.error, "");
  return audio;
}

std::vector<segment> tones_of(const pcm& a) {
  std::vector<segment> out;
  for (const auto& s : segments(a))
    if (s.tone) out.push_back(s);
  return out;
}

// The complex amplitude of a tone of freq Hz over [start, start + length),
// its phase taken against a tone that starts at phase 0 at sample origin.
std::complex<double> phasor_at(const pcm& a, long origin, long start, long length, double freq) {
  std::complex<double> sum = 0.0;
  for (long t = start; t < start + length; t++)
    sum += static_cast<double>(a.samples[t]) * std::polar(1.0, -2 * kPi * freq * (t - origin) / a.rate);
  return sum * (2.0 / static_cast<double>(length));
}

// P(power < x * mean power) of Rician fading with steady-to-scattered power
// k (Rayleigh at k = 0): the integral of (k+1) e^(-k-(k+1)u) I0(2 sqrt(k(k+1)u)).
double rician_power_cdf(double x, double k) {
  if (k == 0.0) return 1.0 - std::exp(-x);
  const int steps = 2000;
  const double h = x / steps;
  auto pdf = [k](double u) {
    return (k + 1) * std::exp(-k - (k + 1) * u) * std::cyl_bessel_i(0.0, 2 * std::sqrt(k * (k + 1) * u));
  };
  double sum = pdf(0) + pdf(x);
  for (int i = 1; i < steps; i++) sum += pdf(i * h) * (i % 2 == 1 ? 4 : 2);
  return sum * h / 3;
}

// Largest distance between the empirical distribution of the values and
// cdf (Kolmogorov-Smirnov).
template <typename Cdf>
double ks_distance(std::vector<double> values, Cdf cdf) {
  std::sort(values.begin(), values.end());
  const double n = static_cast<double>(values.size());
  double d = 0.0;
  for (size_t i = 0; i < values.size(); i++) {
    const double f = cdf(values[i]);
    d = std::max({d, std::abs(f - i / n), std::abs(f - (i + 1) / n)});
  }
  return d;
}

// Share of the power of a regularly sampled complex sequence (its mean
// taken off) within +-limit Hz, from Hann-windowed blocks of 256.
double power_within(const std::vector<std::complex<double>>& z, double sample_rate, double limit) {
  std::complex<double> mean = 0.0;
  for (const auto& v : z) mean += v;
  mean /= static_cast<double>(z.size());
  const long size = 256;
  double total = 0.0, inside = 0.0;
  for (long b = 0; b + size <= static_cast<long>(z.size()); b += size / 2)
    for (long k = 0; k < size; k++) {
      std::complex<double> s = 0.0;
      for (long i = 0; i < size; i++) {
        const double w = 0.5 - 0.5 * std::cos(2 * kPi * (i + 0.5) / size);
        s += (z[b + i] - mean) * w * std::polar(1.0, -2 * kPi * k * i / size);
      }
      const double f = (k < size / 2 ? k : k - size) * sample_rate / size;
      total += std::norm(s);
      if (std::abs(f) < limit) inside += std::norm(s);
    }
  return inside / total;
}

}  // namespace

// Slow fading of a stream of dahs (T after T, no word gaps, so they fall on
// a regular grid): the tone's complex amplitude in each dah samples the
// path gain. Its power follows the Rayleigh (deep) or Rician (shallow, K =
// 10 dB) law within a Kolmogorov-Smirnov distance of 0.05, and its Doppler
// spectrum is the Gaussian of spread 2 sigma = the rate: 95.4 % of the
// power within +-rate, 68.3 % within +-rate / 2.
TEST(AirTest, QsbAmplitudesAndSpectrum) {
  static const struct {
    const char* depth;
    double k;
    int dahs;
  } cases[] = {{"deep", 0.0, 2400}, {"shallow", 10.0, 1200}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.depth);
    scratch_dir dir;
    const pcm a = convert(dir, {"-s", "8000", "-w", "40", "-A", std::string("1,") + c.depth, "-r", "11"},
                          std::string(c.dahs, 'T') + " ");
    // 40 wpm at 8000 Hz: a dit of 240 samples; each T is a dah of 720 and
    // a gap of 720, after the 100 ms (800 samples) of silence at the start.
    const long period = 1440, first = 800;
    ASSERT_GE(static_cast<long>(a.samples.size()), first + c.dahs * period);
    std::vector<std::complex<double>> gain;
    for (int k = 0; k < c.dahs; k++) {
      const long start = first + k * period;
      gain.push_back(phasor_at(a, start, start + 100, 520, 600));
    }
    double mean_power = 0.0;
    for (const auto& g : gain) mean_power += std::norm(g) / c.dahs;
    std::vector<double> power;
    for (const auto& g : gain) power.push_back(std::norm(g) / mean_power);
    EXPECT_LT(ks_distance(power, [&](double x) { return rician_power_cdf(x, c.k); }), 0.05);
    const double rate = 8000.0 / period;
    EXPECT_NEAR(power_within(gain, rate, 1.0), 0.954, 0.03);
    EXPECT_NEAR(power_within(gain, rate, 0.5), 0.683, 0.06);
    if (c.k == 0.0) {
      const double deep = std::count_if(power.begin(), power.end(), [](double p) { return p < 0.1; });
      EXPECT_NEAR(deep / c.dahs, 0.095, 0.03) << "below -10 dB of the mean";
    }
  }
}

// Flutter widens the tone's spectrum by its Doppler spectrum: the spectral
// variance of long dahs grows by sigma^2, sigma being half the spread.
TEST(AirTest, FlutterSpreadsTheToneByItsSpread) {
  const std::string text = std::string(30, 'T') + " ";
  scratch_dir clean_dir;
  const pcm clean = convert(clean_dir, {"-s", "8000", "-w", "3"}, text);
  const std::vector<segment> dahs = tones_of(clean);
  ASSERT_EQ(dahs.size(), 30u);
  auto spectral_variance = [&](const pcm& a) {
    std::vector<double> sum;
    for (const auto& d : dahs) {
      const std::vector<double> p = power_spectrum(a, d.start + 600, d.length - 1200, 4096);
      sum.resize(p.size(), 0.0);
      for (size_t k = 0; k < p.size(); k++) sum[k] += p[k];
    }
    double m0 = 0, m1 = 0, m2 = 0;
    for (size_t k = 0; k < sum.size(); k++) {
      const double f = k * a.rate / 4096.0 - 600;
      if (std::abs(f) > 80) continue;
      m0 += sum[k];
      m1 += sum[k] * f;
      m2 += sum[k] * f * f;
    }
    return m2 / m0 - (m1 / m0) * (m1 / m0);
  };
  const double base = spectral_variance(clean);
  for (int spread : {10, 30}) {
    SCOPED_TRACE(testing::Message() << "-H " << spread);
    scratch_dir dir;
    const pcm a = convert(dir, {"-s", "8000", "-w", "3", "-H", std::to_string(spread), "-r", "5"}, text);
    EXPECT_NEAR(std::sqrt(spectral_variance(a) - base), spread / 2.0, spread / 2.0 * 0.1);
  }
}
