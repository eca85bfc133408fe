// Accuracy of the two realisations of the noise filter at every sample rate
// an MP3 stream can have, for every coefficient set: the single-precision
// direct form and the double-precision cascade of second-order sections,
// each against the exact design run in extended precision. Prints a
// Markdown table; bench/compare.sh puts it into bench/RESULTS.md.
// Run: build/filter_forms
#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <numbers>
#include <random>
#include <vector>

#include "band/noise.h"

namespace {

using complex = std::complex<double>;
constexpr double kPi = std::numbers::pi;

// Frequency response of a realised filter, input sample to output sample.
double response(const bandpass& f, double hz, double rate) {
  const complex zinv = std::polar(1.0, -2.0 * kPi * hz / rate);
  if (f.form == kSections) {
    complex h = f.scale;
    for (const auto& s : f.a) h *= (1.0 - zinv * zinv) / (1.0 + zinv * (s[0] + zinv * s[1]));
    return std::abs(h);
  }
  complex den = 0.0, zk = 1.0;  // 1 - c[5] z^-1 - ... - c[0] z^-6
  for (int k = 6; k >= 0; k--) {
    den += (k == 6 ? 1.0 : -static_cast<double>(f.c[k])) * zk;
    zk *= zinv;
  }
  return std::abs(std::pow(1.0 - zinv * zinv, 3) / den) / f.gain;
}

// Frequency in [lo, hi] where the response crosses 1/sqrt(2), rising or falling.
double crossing(const bandpass& f, double rate, double lo, double hi, bool rising) {
  for (int i = 0; i < 100; i++) {
    const double mid = (lo + hi) / 2;
    const bool below = response(f, mid, rate) < std::sqrt(0.5);
    ((below == rising) ? lo : hi) = mid;
  }
  return (lo + hi) / 2;
}

// Largest pole radius of the direct form's rounded denominator (Durand-Kerner
// from the exact poles' neighbourhood, in extended precision).
long double largest_pole(const bandpass& f) {
  using lcomplex = std::complex<long double>;
  lcomplex r[6];
  for (int k = 0; k < 6; k++) r[k] = std::polar(0.9L, 0.3L + k);
  for (int it = 0; it < 5000; it++)
    for (int k = 0; k < 6; k++) {
      lcomplex p = 1.0L;
      for (int j = 5; j >= 0; j--) p = p * r[k] - static_cast<long double>(f.c[j]);
      lcomplex d = 1.0L;
      for (int j = 0; j < 6; j++)
        if (j != k) d *= r[k] - r[j];
      r[k] -= p / d;
    }
  long double m = 0;
  for (const auto& z : r) m = std::max(m, std::abs(z));
  return m;
}

// The input the noise path gives the filter at -N 10 (the loudest tone):
// 600 Hz at 20000 x 0.425 plus the rate's noise.
std::vector<short> loudest_input(int rate, int seconds) {
  std::mt19937 rng(1);
  std::uniform_int_distribution<int> noise(-10000, 10000);
  const double level = noiselevel(rate);
  std::vector<short> in(static_cast<size_t>(rate) * seconds);
  for (size_t i = 0; i < in.size(); i++) {
    const int tone = static_cast<int>(20000 * 0.425f * std::sin(2 * kPi * 600.0 * i / rate));
    in[i] = static_cast<short>(std::clamp(tone + static_cast<int>(noise(rng) * level), -32768, 32767));
  }
  return in;
}

// The exact design run in extended precision.
std::vector<long double> reference(int set, int rate, const std::vector<short>& in) {
  double a[7], gain;
  designfilter(set, rate, a, gain);
  std::vector<long double> out(in.size());
  long double x[7] = {}, y[7] = {};
  for (size_t i = 0; i < in.size(); i++) {
    std::copy(x + 1, x + 7, x);
    std::copy(y + 1, y + 7, y);
    x[6] = in[i] / static_cast<long double>(gain);
    y[6] = x[6] - x[0] + 3 * (x[2] - x[4]);
    for (int k = 1; k <= 6; k++) y[6] -= a[k] * y[6 - k];
    out[i] = y[6];
  }
  return out;
}

struct measured {
  double centre_db, low, high, pole, error_db, error_lsb;
};

measured measure(const bandpass& f, int set, int rate, const std::vector<short>& in,
                 const std::vector<long double>& ref) {
  const band b = filterband(set);
  measured m{};
  m.centre_db = 20 * std::log10(response(f, (b.low + b.high) / 2, rate));
  m.low = crossing(f, rate, 1.0, (b.low + b.high) / 2, true);
  m.high = crossing(f, rate, (b.low + b.high) / 2, rate / 2.0 - 1e-6, false);
  m.pole = f.form == kDirectForm ? static_cast<double>(largest_pole(f)) : 0;
  std::vector<short> out = in;
  bandstate state{};
  runbandpass(f, state, out.data(), static_cast<int>(out.size()));
  long double err = 0, pow = 0;
  for (size_t i = rate; i < out.size(); i++) {  // after the first second
    const long double d = out[i] - ref[i];
    err += d * d;
    pow += ref[i] * ref[i];
  }
  m.error_db = static_cast<double>(10 * std::log10(err / pow));
  m.error_lsb = static_cast<double>(std::sqrt(err / (out.size() - rate)));
  return m;
}

// An unstable filter's output grows until it saturates, so its error
// figures say nothing more.
void print(const measured& m, bool direct) {
  if (direct && m.pole >= 1) {
    std::printf(" | | **unstable** | %.5f |", m.pole);
    return;
  }
  std::printf(" %+.3f dB | %.1f-%.1f Hz | %.1f dB (%.2g LSB) |", m.centre_db, m.low, m.high, m.error_db, m.error_lsb);
  if (direct) std::printf(" %.5f |", m.pole);
}

}  // namespace

int main() {
  static const int rates[] = {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000};
  std::printf("| rate | set | band | used | direct: centre gain | direct: -3 dB edges | direct: error | direct: "
              "largest pole | sections: centre gain | sections: -3 dB edges | sections: error |\n");
  std::printf("|---|---|---|---|---|---|---|---|---|---|---|\n");
  for (int rate : rates) {
    const std::vector<short> in = loudest_input(rate, 20);
    for (int set = 0; set < 4; set++) {
      const band b = filterband(set);
      const std::vector<long double> ref = reference(set, rate, in);
      std::printf("| %d | %d | %.0f-%.0f | %s |", rate, set, b.low, b.high,
                  filterfor(set, rate).form == kSections ? "sections" : rate == 8000 ? "direct (listed)" : "direct");
      print(measure(designbandpass(set, rate, kDirectForm), set, rate, in, ref), true);
      print(measure(designbandpass(set, rate, kSections), set, rate, in, ref), false);
      std::printf("\n");
    }
  }
  return 0;
}
