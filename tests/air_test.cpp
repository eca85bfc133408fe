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

// Where the first of a train of dahs of length samples, one every period
// samples, starts: the phase of the period that holds the most energy in
// a dah's length, at the first period whose dah is not silent (an up-fade
// or a deep fade moves no dah, so the train as a whole finds the grid).
long first_dah(const pcm& a, long period, long length) {
  const long n = static_cast<long>(a.samples.size());
  std::vector<double> folded(period, 0.0);
  for (long i = 0; i < n; i++) folded[i % period] += static_cast<double>(a.samples[i]) * a.samples[i];
  double best = -1;
  long offset = 0;
  for (long o = 0; o < period; o++) {
    double sum = 0;
    for (long j = 0; j < length; j++) sum += folded[(o + j) % period];
    if (sum > best) best = sum, offset = o;
  }
  const double mean = best / (static_cast<double>(n) / period);
  for (long start = offset; start + length <= n; start += period) {
    double energy = 0;
    for (long j = 0; j < length; j++) energy += static_cast<double>(a.samples[start + j]) * a.samples[start + j];
    if (energy > mean * 1e-4) return start;
  }
  return offset;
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
  } cases[] = {{"deep", 0.0, 2400}, {"shallow", 10.0, 2400}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.depth);
    scratch_dir dir;
    const pcm a = convert(dir, {"-s", "8000", "-w", "40", "-A", std::string("1,") + c.depth, "-r", "11"},
                          std::string(c.dahs, 'T') + " ");
    // 40 wpm at 8000 Hz: a dit of 240 samples; each T is a dah of 720 and
    // a gap of 720.
    const long period = 1440, first = first_dah(a, period, 720);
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

namespace {

// Smallest and largest counts a Poisson variable of the mean takes outside
// a probability of 1 in 1000 at each end.
std::pair<int, int> poisson_bounds(double mean) {
  double p = std::exp(-mean), cdf = p;
  int k = 0, low = -1;
  while (cdf < 0.999) {
    if (low < 0 && cdf >= 0.001) low = k;
    k++;
    p *= mean / k;
    cdf += p;
  }
  return {std::max(low, 0), k};
}

}  // namespace

// Static crashes on a silent main signal (|v0): their onsets, found where
// the power jumps tenfold over the 20 ms before, come at the set rate
// within the Poisson bounds; each crash that stands alone decays
// exponentially with the set time constant (its power's log falls
// linearly until -30 dB): at least 90 % within 25 %, their mean within 8 %.
TEST(AirTest, QrnCrashRateAndDecay) {
  static const struct {
    double per_minute, decay_ms;
  } cases[] = {{20, 50}, {8, 150}};
  std::string text = "|v0 ";
  for (int i = 0; i < 156; i++) text += "EEEEE ";  // 3 minutes at 25 wpm
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "-z " << c.per_minute << ",0," << c.decay_ms);
    scratch_dir dir;
    std::ostringstream z;
    z << c.per_minute << ",0," << c.decay_ms;
    const pcm a = convert(dir, {"-s", "8000", "-z", z.str(), "-r", "3"}, text);
    const long n = static_cast<long>(a.samples.size());
    const long r = a.rate;
    std::vector<double> prefix(n + 1, 0.0);
    for (long i = 0; i < n; i++) prefix[i + 1] = prefix[i] + static_cast<double>(a.samples[i]) * a.samples[i];
    auto power = [&](long from, long to) { return (prefix[to] - prefix[from]) / (to - from); };
    std::vector<long> onsets;
    const long half = r / 400, gap = r / 100, before = r / 50;
    for (long i = gap + before; i + half < n; i++) {
      const double now = power(i - half, i + half + 1);
      if (now > 150.0 * 150.0 && now > 10 * power(i - gap - before, i - gap)) {
        onsets.push_back(i);
        i += r / 20;
      }
    }
    const double minutes = static_cast<double>(n) / r / 60;
    const auto [low, high] = poisson_bounds(c.per_minute * minutes);
    EXPECT_GE(static_cast<int>(onsets.size()), low);
    EXPECT_LE(static_cast<int>(onsets.size()), high);

    std::vector<double> decays;
    for (size_t k = 0; k < onsets.size(); k++) {
      const long start = onsets[k];
      const long end = std::min(n, start + static_cast<long>(5 * c.decay_ms / 1000 * r));
      if (k + 1 < onsets.size() && onsets[k + 1] < end) continue;
      if (end == n) continue;
      long top = start;
      for (long i = start; i < start + r / 50; i++)
        if (power(i - half, i + half + 1) > power(top - half, top + half + 1)) top = i;
      const double peak_power = power(top - half, top + half + 1);
      const long window = r / 100;
      std::vector<double> t, logp;
      for (long b = top + window; b + window < end; b += window) {
        const double p = power(b, b + window);
        if (p < peak_power * 1e-3) break;
        t.push_back((b + window / 2.0 - top) / r);
        logp.push_back(std::log(p));
      }
      if (t.size() < 4) continue;
      double mt = 0, ml = 0;
      for (size_t i = 0; i < t.size(); i++) mt += t[i] / t.size(), ml += logp[i] / t.size();
      double sxy = 0, sxx = 0;
      for (size_t i = 0; i < t.size(); i++) sxy += (t[i] - mt) * (logp[i] - ml), sxx += (t[i] - mt) * (t[i] - mt);
      decays.push_back(-2.0 / (sxy / sxx) * 1000);  // power falls as e^(-2t/tau)
    }
    ASSERT_GE(decays.size(), onsets.size() / 2) << "most crashes stand alone";
    double mean = 0;
    int close = 0;
    for (double d : decays) {
      mean += d / decays.size();
      close += std::abs(d / c.decay_ms - 1) <= 0.25;
    }
    EXPECT_NEAR(mean, c.decay_ms, c.decay_ms * 0.08);
    EXPECT_GE(close, 0.9 * decays.size());
  }
}

// The second station alone (the main signal at |v0): multimon-ng reads
// its text, in order, and its dits are as long as its own speed makes them.
TEST(AirTest, QrmAloneIsReadByAnIndependentDecoder) {
  scratch_dir dir;
  const std::string words = "CQ TEST DL1ABC QRZ? PSE K 5NN 14 TU 73 DE G4XYZ";
  dir.write("qrm.txt", "cq test dl1abc qrz? pse k\n5nn 14 tu 73 de g4xyz\n");
  std::string text = "|v0 ";
  for (int i = 0; i < 60; i++) text += "EEEEE ";  // 70 s
  const pcm a = convert(dir, {"-s", "8000", "-I", "400,18,0," + dir.file("qrm.txt"), "-r", "2"}, text);

  // Dits of 18 wpm: 60 / (50 * 18) s, 533 samples at 8000 Hz.
  std::vector<double> dits;
  for (const auto& t : tones_of(a))
    if (t.length < 2 * 533) dits.push_back(t.length);
  ASSERT_GE(dits.size(), 50u);
  double mean = 0;
  for (double d : dits) mean += d / dits.size();
  EXPECT_NEAR(mean, 533, 533 * 0.03);

  // multimon-ng takes raw samples at 22050 Hz.
  tool_result decoded = run_tool("ffmpeg -loglevel error -i " + dir.file("Chapter0000.mp3") +
                                     " -ar 22050 -ac 1 -f s16le -y " + dir.file("qrm.raw") +
                                     " && multimon-ng -q -c -a MORSE_CW -t raw " + dir.file("qrm.raw"),
                                 dir);
  ASSERT_EQ(decoded.status, 0) << decoded.err;
  std::istringstream expected_in(words), got_in(decoded.out);
  std::vector<std::string> expected, got;
  for (std::string w; expected_in >> w;) expected.push_back(w);
  for (std::string w; got_in >> w;) got.push_back(w);
  ASSERT_GE(got.size(), 20u) << decoded.out;
  got.pop_back();  // the file may end in the middle of a word
  for (size_t i = 0; i < got.size(); i++) EXPECT_EQ(got[i], expected[i % expected.size()]) << "word " << i;
}

// With the main signal on, the second station sounds at its offset pitch,
// and the main signal's elements start where they start without it.
TEST(AirTest, QrmAtItsPitchLeavesTheMainSignalAlone) {
  const std::string text = "PARIS PARIS PARIS PARIS PARIS PARIS ";
  scratch_dir plain_dir, qrm_dir;
  const pcm plain = convert(plain_dir, {"-s", "8000", "-r", "4"}, text);
  const pcm qrm = convert(qrm_dir, {"-s", "8000", "-I", "400,25,0", "-r", "4"}, text);
  ASSERT_EQ(plain.samples.size(), qrm.samples.size());

  const long n = static_cast<long>(qrm.samples.size());
  const std::vector<double> with = power_spectrum(qrm, 0, n, 1024), without = power_spectrum(plain, 0, n, 1024);
  const size_t bin = 1000 * 1024 / 8000;
  EXPECT_GT(10 * std::log10(with[bin] / without[bin]), 30) << "the station at 600 + 400 Hz";
  EXPECT_GT(with[bin], with[bin - 6]) << "a peak at its pitch";
  EXPECT_GT(with[bin], with[bin + 6]);

  auto onsets = [](const pcm& a) {
    pcm env{a.rate, 1, {}, ""};
    for (const auto& z : baseband(a, 600, 150)) env.samples.push_back(static_cast<short>(std::min(std::abs(z), 32767.0)));
    std::vector<double> out;
    for (const auto& t : tones_of(env)) out.push_back(t.start);
    return out;
  };
  const std::vector<double> main_plain = onsets(plain), main_qrm = onsets(qrm);
  ASSERT_EQ(main_qrm.size(), main_plain.size());
  ASSERT_EQ(main_plain.size(), 6u * 14);
  for (size_t i = 1; i < main_plain.size(); i++)
    EXPECT_NEAR(main_qrm[i] - main_qrm[0], main_plain[i] - main_plain[0], 4) << "element " << i;
}

namespace {

struct spread_of {
  double mean = 0, sd = 0;
  size_t count = 0;
};

spread_of spread(const std::vector<double>& v) {
  spread_of s;
  s.count = v.size();
  for (double x : v) s.mean += x / v.size();
  for (double x : v) s.sd += (x - s.mean) * (x - s.mean) / (v.size() - 1);
  s.sd = std::sqrt(s.sd);
  return s;
}

std::string paris(int words) {
  std::string text;
  for (int i = 0; i < words; i++) text += "PARIS ";
  return text;
}

}  // namespace

// A hand-sent fist over more than 1000 elements (80 PARIS, 40 wpm, a dit of
// 240 samples at 8000 Hz): dits, dahs and the gaps inside letters have the
// set mean and a standard deviation within 20 % of the set spread; the
// weight sets the dah/dit ratio. The totals count the audio as sent.
TEST(AirTest, FistSpreadWeightAndTotals) {
  static const struct {
    const char* value;
    double spread, weight;
  } cases[] = {{"10", 0.10, 3.0}, {"15,3.6", 0.15, 3.6}};
  const double dit = 240;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "-J " << c.value);
    scratch_dir dir;
    const pcm a = convert(dir, {"-s", "8000", "-w", "40", "-J", c.value, "-r", "8"}, paris(80));
    std::vector<double> dits, dahs, gaps;
    const std::vector<segment> runs = segments(a);
    for (size_t i = 0; i < runs.size(); i++) {
      const double len = static_cast<double>(runs[i].length);
      if (runs[i].tone)
        (len < 2 * dit ? dits : dahs).push_back(len);
      else if (i > 0 && i + 1 < runs.size() && len < 2 * dit)
        gaps.push_back(len);
    }
    ASSERT_GE(dits.size() + dahs.size(), 1000u);
    EXPECT_EQ(dits.size(), 800u);
    EXPECT_EQ(dahs.size(), 320u);
    const spread_of d = spread(dits), h = spread(dahs), g = spread(gaps);
    EXPECT_NEAR(d.mean, dit, dit * 0.03);
    EXPECT_NEAR(d.sd / dit, c.spread, c.spread * 0.2);
    EXPECT_NEAR(h.mean, c.weight * dit, c.weight * dit * 0.03);
    EXPECT_NEAR(h.sd / (c.weight * dit), c.spread, c.spread * 0.2);
    EXPECT_NEAR(h.mean / d.mean, c.weight, c.weight * 0.03) << "dah/dit ratio";
    EXPECT_NEAR(g.mean, dit, dit * 0.04) << "gaps inside letters";
    EXPECT_NEAR(g.sd / dit, c.spread, c.spread * 0.2);
  }

  // PARIS is 50 dits exactly sent, 56 with dahs of 4.5: the total is that of
  // the audio as sent, not as exact timing would have it.
  scratch_dir dir;
  run_result r = run_ditsmith({"-s", "8000", "-w", "40", "-J", "5,4.5", "-r", "1"}, paris(30), dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  const pcm a = decode_mp3(dir.file("Chapter0000.mp3"));
  const std::size_t at = r.out.find("total time: ");
  ASSERT_NE(at, std::string::npos) << r.out;
  const int printed = std::stoi(r.out.substr(at + 12));
  const double sent = (static_cast<double>(a.samples.size()) - 800) / 8000;
  EXPECT_NEAR(printed, sent, 1.0) << "30 words of exact timing last 45 s";
  EXPECT_GT(printed, 48);
}

// Every gap of a hand-sent fist varies as a whole by the spread: the gap
// inside a letter, the gap between letters and the gap between words alike,
// so a letter gap is not the sum of an element gap and the rest of it drawn
// apart (which would vary by 0.75 of the spread, a word gap by less again).
// With Farnsworth spacing the letter and word gaps are 3 and 7 units of the
// effective speed (PARIS: 31 dits of elements and their gaps, 19 units of
// letter and word gaps). 200 PARIS: 1800 element gaps, 800 letter gaps, 199
// word gaps (the last is the file's end), each taken as the kind it is
// nearest to.
TEST(AirTest, FistVariesEveryGapAsAWhole) {
  static const struct {
    const char* name;
    std::vector<std::string> args;
    int effective;  // wpm, 0 for standard spacing
  } cases[] = {
      {"standard spacing", {"-s", "8000", "-w", "40", "-J", "10", "-r", "3"}, 0},
      {"Farnsworth spacing", {"-s", "8000", "-w", "40", "-e", "20", "-J", "10", "-r", "5"}, 20},
  };
  const double dit = 240;
  const int words = 200;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const double unit = c.effective == 0 ? dit : (60.0 * 8000 - 31 * dit * c.effective) / (19.0 * c.effective);
    const struct {
      const char* kind;
      double nominal;  // samples
      std::size_t count;
    } kinds[] = {{"element gap", dit, 9u * words}, {"letter gap", 3 * unit, 4u * words}, {"word gap", 7 * unit, words - 1u}};
    scratch_dir dir;
    const pcm a = convert(dir, c.args, paris(words));
    std::vector<double> gaps[3];
    const std::vector<segment> runs = segments(a);
    for (size_t i = 1; i + 1 < runs.size(); i++) {
      if (runs[i].tone) continue;
      const double len = static_cast<double>(runs[i].length);
      int nearest = 0;
      for (int k = 1; k < 3; k++)
        if (std::abs(std::log(len / kinds[k].nominal)) < std::abs(std::log(len / kinds[nearest].nominal))) nearest = k;
      gaps[nearest].push_back(len);
    }
    for (int k = 0; k < 3; k++) {
      SCOPED_TRACE(kinds[k].kind);
      ASSERT_EQ(gaps[k].size(), kinds[k].count);
      const spread_of g = spread(gaps[k]);
      EXPECT_NEAR(g.mean / kinds[k].nominal, 1.0, 0.03);
      EXPECT_NEAR(g.sd / kinds[k].nominal, 0.10, 0.10 * 0.2);
    }
  }
}

// The drift of a tired fist: the speed wanders slowly (spread 0.05 Hz) by
// the set standard deviation, so the mean dit of one word differs from the
// next's by little, and over five minutes by about the set amount.
TEST(AirTest, FistDriftsSlowly) {
  scratch_dir dir;
  const int words = 200;
  const pcm a = convert(dir, {"-s", "8000", "-w", "40", "-J", "0,3,10", "-r", "6"}, paris(words));
  const std::vector<segment> tones = tones_of(a);
  ASSERT_EQ(tones.size(), 14u * words);
  std::vector<double> unit;
  for (int w = 0; w < words; w++) {
    // Dits and dahs of one word, each in dits.
    double sum = 0;
    for (int e = 0; e < 14; e++) {
      const double len = static_cast<double>(tones[14 * w + e].length) / 240;
      sum += len > 2 ? len / 3 : len;
    }
    unit.push_back(sum / 14);
  }
  const spread_of s = spread(unit);
  EXPECT_NEAR(s.mean, 1.0, 0.08);
  EXPECT_NEAR(s.sd, 0.10, 0.035);
  double lag = 0;
  for (int w = 1; w < words; w++) lag += (unit[w] - s.mean) * (unit[w - 1] - s.mean);
  EXPECT_GT(lag / ((words - 1) * s.sd * s.sd), 0.7) << "neighbouring words keep nearly the same speed";
}

// A chirping transmitter: each dah starts 40 Hz above the tone and settles
// exponentially within 60 ms (time constant 20 ms, 5 % left then); after
// that the tone is steady.
TEST(AirTest, ChirpAtKeyDownAndItsSettling) {
  scratch_dir dir;
  const pcm a = convert(dir, {"-s", "8000", "-w", "5", "-b", "32", "-Y", "40,60"}, "TTT ");
  const std::vector<segment> dahs = tones_of(a);
  ASSERT_EQ(dahs.size(), 3u);
  const std::vector<std::complex<double>> z = baseband(a, 600, 300);
  // Offset from 600 Hz at sample i: the phase step over 1 ms.
  const long step = 8;
  auto offset = [&](long i) { return std::arg(z[i + step / 2] * std::conj(z[i - step / 2])) / (2 * kPi) * 8000 / step; };
  for (const auto& d : dahs) {
    // Least squares of log(offset) against time from 6 to 40 ms.
    std::vector<double> t, y;
    for (long i = d.start + 48; i < d.start + 320; i += 4) {
      t.push_back((i - d.start) / 8000.0);
      y.push_back(std::log(std::max(offset(i), 1e-3)));
    }
    double mt = 0, my = 0;
    for (size_t i = 0; i < t.size(); i++) mt += t[i] / t.size(), my += y[i] / t.size();
    double sxy = 0, sxx = 0;
    for (size_t i = 0; i < t.size(); i++) sxy += (t[i] - mt) * (y[i] - my), sxx += (t[i] - mt) * (t[i] - mt);
    const double slope = sxy / sxx;
    const double at_key_down = std::exp(my - slope * mt);
    EXPECT_NEAR(-1 / slope, 0.020, 0.003) << "time constant";
    EXPECT_NEAR(at_key_down, 40, 6) << "offset at key-down";
    double late = 0;
    for (long i = d.start + 800; i < d.start + 4800; i++) late += offset(i) / 4000;
    EXPECT_NEAR(late, 0, 0.5) << "settled on the tone";
  }
}

// One seed repeats the whole run: every condition and the noise give the
// same file with one encoder, and the same samples with encoding threads.
// Without a seed two runs differ.
TEST(AirTest, SeedRepeatsEveryCondition) {
  const std::vector<std::string> all = {"-s", "8000", "-N", "3", "-A", "0.5", "-H", "12", "-z", "30",
                                        "-I", "350,20,-3", "-J", "10,3.3,5", "-Y", "20"};
  const std::string text = paris(6) + "CQ DE DL1ABC ";
  auto run = [&](const std::vector<std::string>& more, const scratch_dir& dir) {
    std::vector<std::string> args = all;
    args.insert(args.end(), more.begin(), more.end());
    run_result r = run_ditsmith(args, text, dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    return dir.read("Chapter0000.mp3");
  };
  scratch_dir one, again, threads, threads_again, other, unseeded1, unseeded2;
  const std::string first = run({"-r", "42", "-j", "1"}, one);
  EXPECT_TRUE(run({"-r", "42", "-j", "1"}, again) == first) << "byte for byte";
  run({"-r", "42", "-j", "2"}, threads);
  run({"-r", "42", "-j", "2"}, threads_again);
  const pcm threaded = decode_mp3(threads.file("Chapter0000.mp3"));
  EXPECT_TRUE(decode_mp3(threads_again.file("Chapter0000.mp3")).samples == threaded.samples);
  EXPECT_EQ(threaded.samples.size(), decode_mp3(one.file("Chapter0000.mp3")).samples.size());
  EXPECT_FALSE(run({"-r", "43", "-j", "1"}, other) == first);
  EXPECT_FALSE(run({"-j", "1"}, unseeded1) == run({"-j", "1"}, unseeded2)) << "each run draws its own seed";
}

// The seed that repeats a run is shown once, on a "Conditions:" line: in the
// summary when a condition is on at the start or -r gave the seed, else the
// first time a command word of the text switches one on, with the
// conditions then in force. A command that switches nothing on, or one that
// is refused, shows nothing. The seed shown makes the same file again.
TEST(AirTest, SeedShownWhenAConditionRuns) {
  static const struct {
    std::vector<std::string> args;
    const char* text;
    int words;
    const char* in_summary;  // the summary's Conditions line, "" none
    const char* later;       // a Conditions line once the chapter started, "" none
  } cases[] = {
      {{}, "PARIS |A200 PARIS |J10 PARIS ", 3, "", "Conditions: QSB 2.00Hz deep, seed <seed>"},
      {{}, "PARIS |H12 PARIS ", 2, "", "Conditions: flutter 12.0Hz deep, seed <seed>"},
      {{}, "|z10 PARIS PARIS ", 2, "", "Conditions: QRN 10.0/min 0.0dB 100ms, seed <seed>"},
      {{}, "PARIS |I50 PARIS ", 2, "", "Conditions: QRM +400Hz 25wpm -6.0dB calls, seed <seed>"},
      {{}, "PARIS |J10 PARIS ", 2, "", "Conditions: fist 10% weight 3.0 drift 0%, seed <seed>"},
      {{}, "PARIS |Y20 PARIS ", 2, "", "Conditions: chirp 20Hz 50ms, seed <seed>"},
      {{"-A", "0.3"}, "PARIS |J10 PARIS ", 2, "Conditions: QSB 0.30Hz deep, seed <seed>", ""},
      {{"-r", "77"}, "PARIS |A200 PARIS ", 2, "Conditions: seed 77", ""},
      {{}, "PARIS |A0 |J0 |A999 PARIS ", 2, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    scratch_dir dir;
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"-j", "1"});
    const run_result r = run_ditsmith(args, c.text, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    // The drawn seed, masked for the comparison.
    std::string out = stable_output(r.out);
    std::string seed;
    const std::size_t at = out.find(", seed ");
    if (at != std::string::npos && c.args.empty()) {
      const std::size_t from = at + 7, to = out.find('\n', from);
      seed = out.substr(from, to - from);
      ASSERT_FALSE(seed.empty());
      EXPECT_EQ(seed.find_first_not_of("0123456789"), std::string::npos) << seed;
      out.replace(from, to - from, "<seed>");
    } else if (at != std::string::npos) {
      const std::size_t from = at + 7;
      out.replace(from, out.find('\n', from) - from, "<seed>");
    }
    const std::string in_summary = *c.in_summary != '\0' ? std::string(c.in_summary) + "\n" : "";
    const std::string later = *c.later != '\0' ? std::string(c.later) + "\n" : "";
    const std::string time = c.words == 3 ? "7s" : "4s";
    const std::string counts = "words: " + std::to_string(c.words) + ", time: " + time + "\n";
    EXPECT_EQ(out, banner() +
                       "Speed: 25wpm, Freq: 600Hz, Chapter: >CHAPTER<, Encoding: ISO 8859-1\n"
                       "Effective speed: 25wpm, Extra word spaces: 0.0, QRQ: 0min, reset QRQ: yes\n" +
                       in_summary + "Encoder: MP3\n\nStarting Chapter0000.mp3\n" + later + counts +
                       "Finishing Chapter0000.mp3\n\nTotal words: " + std::to_string(c.words) +
                       ", total time: " + time + "\nConversion time: <masked>\n");
    EXPECT_EQ(r.err, std::string(c.text).find("|A999") != std::string::npos ? "Invalid QSB: |A999 . Ignored.\n" : "");
    if (seed.empty()) continue;
    // The seed shown repeats the run: the same file, byte for byte.
    scratch_dir again;
    args.insert(args.end(), {"-r", seed});
    ASSERT_EQ(run_ditsmith(args, c.text, again.path()).status, 0);
    EXPECT_TRUE(again.read("Chapter0000.mp3") == dir.read("Chapter0000.mp3")) << "-r " << seed;
  }
}

// Conditions go on and off within a text: a stretch of easy copy, the same
// with fading, then easy copy again; then exact timing, a hand-sent
// stretch, and exact timing again.
TEST(AirTest, InTextCommandsSwitchConditions) {
  static const struct {
    const char* on;
    const char* off;
    bool lengths;  // the condition shows in the element lengths, else in the levels
  } cases[] = {{"|A200 ", "|A0 ", false}, {"|J20 ", "|J0 ", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.on);
    scratch_dir dir;
    const std::string part = std::string(60, 'T') + " ";
    const pcm a = convert(dir, {"-s", "8000", "-w", "40", "-r", "9"}, part + c.on + part + c.off + part);
    // Each dah's length, or its level where it sounds: the first stretch
    // is clean and shows where the rest lie (60 T take 86400 samples and
    // the word gap after them 960 more), as faded dahs can drop below what
    // segments finds.
    const std::vector<segment> tones = tones_of(a);
    ASSERT_GE(tones.size(), 60u);
    std::vector<double> level, length;
    for (const auto& r : tones) length.push_back(static_cast<double>(r.length));
    for (long k = 0; k < 180; k++)
      level.push_back(rms(a, tones[0].start + (k / 60) * (86400 + 960) + (k % 60) * 1440 + 200, 320));
    const std::vector<double>& v = c.lengths ? length : level;
    ASSERT_EQ(v.size(), 180u);
    for (int part_no = 0; part_no < 3; part_no++) {
      const spread_of s = spread(std::vector<double>(v.begin() + 60 * part_no, v.begin() + 60 * (part_no + 1)));
      if (part_no == 1)
        EXPECT_GT(s.sd / s.mean, 0.1) << "the condition is on";
      else
        EXPECT_LT(s.sd / s.mean, 0.01) << "stretch " << part_no << " is clean";
    }
  }
}
