#include "band/fading.h"

#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

// The scattered part's autocorrelation is that of a Gaussian Doppler
// spectrum of standard deviation sigma = rate / 2: exp(-2 pi^2 sigma^2
// tau^2); a steady part adds its power at every lag. The mean power is 1.
TEST(FadingTest, AutocorrelationOfAGaussianSpectrum) {
  static const struct {
    double rate, k;
  } cases[] = {{2.0, 0.0}, {20.0, 0.0}, {2.0, 10.0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "rate " << c.rate << " Hz, K " << c.k);
    const int samplerate = 1000;
    fading f;
    fading_set(f, c.rate, c.k, samplerate, make_rng(1, 1));
    // Long enough for about 5,000 independent fades.
    const int n = static_cast<int>(5000 / c.rate * samplerate);
    std::vector<std::complex<double>> g(n);
    for (auto& v : g) v = fading_next(f);
    const double sigma = c.rate / 2, steady = c.k / (c.k + 1);
    for (double tau : {0.0, 0.1, 0.2, 0.4}) {
      const int lag = static_cast<int>(std::lround(tau * 2 / c.rate * samplerate));
      const double seconds = static_cast<double>(lag) / samplerate;
      std::complex<double> sum = 0;
      for (int i = 0; i + lag < n; i++) sum += g[i + lag] * std::conj(g[i]);
      const double expected =
          steady + (1 - steady) * std::exp(-2 * std::numbers::pi * std::numbers::pi * sigma * sigma * seconds * seconds);
      EXPECT_NEAR(sum.real() / (n - lag), expected, 0.04) << "lag " << seconds << " s";
    }
  }
}

// A steady gain turns a sine into the sine of that amplitude and phase:
// Re(g) s(t) - Im(g) s(t - T/4) = |g| sin(wt + arg g) for s = sin(wt), times
// the level.
TEST(FadingTest, ComplexGainShiftsAToneAsAPathDoes) {
  const int rate = 8000, n = 800;
  const double freq = 500;  // a quarter period is 4 samples
  for (double phase : {0.0, 0.7, -2.0}) {
    SCOPED_TRACE(phase);
    std::vector<short> s(n);
    for (int i = 0; i < n; i++) s[i] = static_cast<short>(10000 * std::sin(2 * std::numbers::pi * freq * i / rate));
    const std::complex<float> g = std::polar(0.5f, static_cast<float>(phase));
    std::vector<float> re(n, g.real()), im(n, g.imag()), out(n);
    fade_history history;
    fade_signal(re.data(), im.data(), s.data(), n, freq, rate, 2.0f, history, out.data());
    for (int i = 8; i < n; i++)
      ASSERT_NEAR(out[i], 10000 * std::sin(2 * std::numbers::pi * freq * i / rate + phase), 5) << "sample " << i;
  }
}
