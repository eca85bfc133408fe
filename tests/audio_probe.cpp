/*
 * Measures audio files for tests. decode_mp3 turns an MP3 into a pcm of 16-bit samples, and the
 * measuring functions (segments, tone_frequency, tone_amplitude, power_spectrum, rms, peak,
 * baseband) work on that pcm alone, most taking a start and length in samples that are clipped to
 * the data. read_morse builds on segments to turn tone and silence lengths into text. read_id3v1
 * and read_mp3_layout parse the raw file bytes themselves, while decode_mp3 and read_mp3_info go
 * through mpg123. Failures in the MP3 readers come back as text in the result's error field,
 * except in read_id3v1, which just leaves present unset.
 */
#include "tests/audio_probe.h"

#include <mpg123.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <numbers>

namespace {

// Lets unique_ptr release the handle on every return path, closing the stream before freeing the
// handle itself.
struct handle_closer {
  void operator()(mpg123_handle* mh) const {
    mpg123_close(mh);
    mpg123_delete(mh);
  }
};
using handle_ptr = std::unique_ptr<mpg123_handle, handle_closer>;

// Opens path for 16-bit output at whatever rate and channel count the stream has.
handle_ptr open_mp3(const std::string& path, std::string& error) {
  // A function-local static runs the library initialisation once, on the first call, and later
  // calls reuse its result.
  static const int init_result = mpg123_init();  // a no-op on current versions
  if (init_result != MPG123_OK) {
    error = "mpg123_init failed";
    return nullptr;
  }
  int err = MPG123_OK;
  handle_ptr mh(mpg123_new(nullptr, &err));
  if (!mh) {
    error = std::string("mpg123_new: ") + mpg123_plain_strerror(err);
    return nullptr;
  }
  // Without resync, mpg123 reports a damaged stream as an error instead of hunting for the next
  // good frame, so a broken file shows up in the result.
  mpg123_param(mh.get(), MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_NO_RESYNC, 0);
  // Clear the accepted formats first, then allow signed 16-bit at each rate the library knows.
  // This keeps the native rate and channels while guaranteeing that decode_mp3 can read into a
  // buffer of short.
  mpg123_format_none(mh.get());
  const long* rates = nullptr;
  size_t count = 0;
  mpg123_rates(&rates, &count);
  for (size_t i = 0; i < count; ++i)
    mpg123_format(mh.get(), rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
  if (mpg123_open(mh.get(), path.c_str()) != MPG123_OK) {
    // The message is copied into error here because mh is destroyed on return and the text belongs
    // to the handle.
    error = path + ": " + mpg123_strerror(mh.get());
    return nullptr;
  }
  return mh;
}

long clip_start(const pcm& a, long start) {
  return std::clamp<long>(start, 0, static_cast<long>(a.samples.size()));
}

// Adds length to the unclipped start, so a range that begins before the data loses the part that
// falls outside: start -100 with length 300 gives [0, 200). The result is never below clip_start,
// so a negative length gives an empty range.
long clip_end(const pcm& a, long start, long length) {
  return std::clamp<long>(start + std::max<long>(length, 0), clip_start(a, start),
                          static_cast<long>(a.samples.size()));
}

std::string trimmed(const unsigned char* p, size_t n) {
  std::string s(reinterpret_cast<const char*>(p), n);
  // Keeps what precedes the first NUL; with no NUL, find returns npos and the whole field stays.
  // Padding spaces go afterwards, so both NUL-padded and space-padded fields work.
  s = s.substr(0, s.find('\0'));
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// Centred moving average of odd width w; the ends average over what exists.
std::vector<float> box(const std::vector<float>& x, long w) {
  const long n = static_cast<long>(x.size());
  const long h = w / 2;
  // prefix[i] holds the sum of the first i values, so any window sum is one subtraction and the
  // cost does not grow with w. Doubles limit the rounding error of long running sums.
  std::vector<double> prefix(n + 1, 0.0);
  for (long i = 0; i < n; ++i) prefix[i + 1] = prefix[i] + x[i];
  std::vector<float> y(n);
  for (long i = 0; i < n; ++i) {
    const long lo = std::max<long>(0, i - h);
    const long hi = std::min(n, i + h + 1);
    y[i] = static_cast<float>((prefix[hi] - prefix[lo]) / static_cast<double>(w));
  }
  return y;
}

// Rectifies the samples and smooths them twice, which gives a triangular weighting. The result
// follows the mean absolute level, so a steady sine of amplitude A sits near 0.64 A, not at A.
std::vector<float> envelope(const pcm& a) {
  std::vector<float> x(a.samples.size());
  for (size_t i = 0; i < x.size(); ++i) x[i] = std::abs(static_cast<float>(a.samples[i]));
  // The window is about 5 ms, at least 9 samples, and the | 1 makes it odd so it has a centre
  // sample: at 8000 Hz, 40 becomes 41.
  const long w = std::max<long>(9, a.rate / 200) | 1;
  return box(box(x, w), w);
}

struct run {
  long start, end;  // [start, end) in samples
};

// Position where env crosses level between i - 1 (below) and i (at or above).
double crossing(const std::vector<float>& env, long below, long above, double level) {
  const double a = env[below], b = env[above];
  // Linear interpolation; equal values would divide by zero, so they give the midpoint. The clamp
  // in the return keeps the answer between the two samples even when both lie on the same side of
  // level. At a trailing edge below is the later index, and the same formula then steps backwards.
  const double t = b == a ? 0.5 : (level - a) / (b - a);
  return below + (above - below) * std::clamp(t, 0.0, 1.0);
}

// Evaluates the transform at any frequency, not just at FFT bins. Each call walks all of x.
std::complex<double> dtft(const std::vector<double>& x, double cycles_per_sample) {
  const std::complex<double> step = std::polar(1.0, -2 * std::numbers::pi * cycles_per_sample);
  std::complex<double> phasor = 1.0, sum = 0.0;
  for (size_t k = 0; k < x.size(); ++k) {
    sum += x[k] * phasor;
    phasor *= step;
    if ((k & 1023) == 1023) phasor /= std::abs(phasor);  // keep rounding from drifting
  }
  return sum;
}

// In-place forward radix-2 transform without scaling. The length must be a power of two, which
// callers have to ensure.
void fft(std::vector<std::complex<double>>& v) {
  const size_t n = v.size();
  // Bit-reversal reordering: j counts in reversed bit order, so for n = 8, i = 1 pairs with 4 and
  // i = 3 with 6. The i < j test swaps each pair once; a second swap would undo the first.
  for (size_t i = 1, j = 0; i < n; ++i) {
    size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(v[i], v[j]);
  }
  // Each pass merges pairs of half-length transforms into transforms of length len, using wk as
  // the rotating twiddle factor.
  for (size_t len = 2; len <= n; len <<= 1) {
    const std::complex<double> w = std::polar(1.0, -2 * std::numbers::pi / static_cast<double>(len));
    for (size_t i = 0; i < n; i += len) {
      std::complex<double> wk = 1.0;
      for (size_t k = 0; k < len / 2; ++k) {
        const std::complex<double> u = v[i + k], t = v[i + k + len / 2] * wk;
        v[i + k] = u + t;
        v[i + k + len / 2] = u - t;
        wk *= w;
      }
    }
  }
}

}  // namespace

pcm decode_mp3(const std::string& path) {
  pcm out;
  handle_ptr mh = open_mp3(path, out.error);
  if (!mh) return out;
  long rate = 0;
  int channels = 0, encoding = 0;
  if (mpg123_getformat(mh.get(), &rate, &channels, &encoding) != MPG123_OK) {
    out.error = path + ": " + mpg123_strerror(mh.get());
    return out;
  }
  out.rate = static_cast<int>(rate);
  out.channels = channels;
  std::vector<short> buf(16384);
  for (;;) {
    size_t done = 0;
    const int r = mpg123_read(mh.get(), buf.data(), buf.size() * sizeof(short), &done);
    const size_t got = done / sizeof(short);
    // Samples are interleaved, so stepping by channels keeps the first channel only. They are
    // stored before r is looked at, because a call can deliver data together with a status such as
    // MPG123_DONE.
    for (size_t i = 0; i < got; i += static_cast<size_t>(channels)) out.samples.push_back(buf[i]);
    if (r == MPG123_DONE) break;
    if (r == MPG123_NEW_FORMAT) {
      // The channel count is the stride of the loop above, so it must be refreshed here and must
      // not be zero.
      if (mpg123_getformat(mh.get(), &rate, &channels, &encoding) != MPG123_OK || channels < 1) {
        out.error = path + ": " + mpg123_strerror(mh.get());
        return out;
      }
      continue;
    }
    if (r != MPG123_OK) {
      // Samples decoded before the failure stay in out, so a caller has to check error rather than
      // whether samples is empty.
      out.error = path + ": " + mpg123_strerror(mh.get());
      return out;
    }
  }
  if (out.samples.empty()) out.error = path + ": no audio decoded";
  return out;
}

mp3_info read_mp3_info(const std::string& path) {
  mp3_info info;
  handle_ptr mh = open_mp3(path, info.error);
  if (!mh) return info;
  long rate = 0;
  int channels = 0, encoding = 0;
  mpg123_frameinfo fi{};
  if (mpg123_getformat(mh.get(), &rate, &channels, &encoding) != MPG123_OK ||
      mpg123_info(mh.get(), &fi) != MPG123_OK) {
    info.error = path + ": " + mpg123_strerror(mh.get());
    return info;
  }
  // The values come from the frame header through mpg123_info; the getformat outputs serve only
  // the success check.
  info.rate = static_cast<int>(fi.rate);
  info.mono = fi.mode == MPG123_M_MONO;
  info.bitrate = fi.bitrate;
  return info;
}

id3v1 read_id3v1(const std::string& path) {
  id3v1 tag;
  std::ifstream in(path, std::ios::binary);
  unsigned char b[128];
  // The tag is the last 128 bytes of the file. Seeking fails on a shorter file, which then counts
  // as having no tag.
  if (!in.seekg(-128, std::ios::end) || !in.read(reinterpret_cast<char*>(b), sizeof b)) return tag;
  if (b[0] != 'T' || b[1] != 'A' || b[2] != 'G') return tag;
  tag.present = true;
  tag.title = trimmed(b + 3, 30);
  tag.artist = trimmed(b + 33, 30);
  tag.album = trimmed(b + 63, 30);
  tag.year = trimmed(b + 93, 4);
  // A zero byte followed by a non-zero one at the end of the comment field marks a track number,
  // which shortens the comment from 30 to 28 bytes. A track of 0 therefore means none was given.
  const bool has_track = b[125] == 0 && b[126] != 0;
  tag.comment = trimmed(b + 97, has_track ? 28 : 30);
  tag.track = has_track ? b[126] : 0;
  tag.genre = b[127];
  return tag;
}

namespace {

// Length in bytes of the MPEG-1, -2 or -2.5 Layer III frame whose header
// starts at p; 0 when p holds no such header.
long layer3_frame_length(const unsigned char* p) {
  static const int kbps_mpeg1[16] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0};
  static const int kbps_mpeg2[16] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0};
  static const int rates[4][3] = {{11025, 12000, 8000}, {0, 0, 0}, {22050, 24000, 16000}, {44100, 48000, 32000}};
  // The sync pattern is eleven set bits: all of the first byte and the top three of the second.
  // The caller must have enough bytes left for the header; read_mp3_layout checks for four.
  if (p[0] != 0xFF || (p[1] & 0xE0) != 0xE0) return 0;
  const int version = (p[1] >> 3) & 3;  // 0 MPEG-2.5, 2 MPEG-2, 3 MPEG-1
  const int layer = (p[1] >> 1) & 3;    // 1 Layer III
  const int bitrate = p[2] >> 4, rate = (p[2] >> 2) & 3, padding = (p[2] >> 1) & 1;
  if (version == 1 || layer != 1 || rate == 3) return 0;
  const int kbps = version == 3 ? kbps_mpeg1[bitrate] : kbps_mpeg2[bitrate];
  // Both bitrate tables hold 0 at indexes 0 and 15, so headers without a usable fixed bitrate are
  // rejected here.
  if (kbps == 0) return 0;
  // MPEG-1 frames carry 1152 samples and the others 576, hence the two factors. Bytes FF FB 90
  // mean MPEG-1, 128 kbit/s, 44100 Hz: 144000 * 128 / 44100 truncates to 417, and the padding bit
  // would make it 418.
  return (version == 3 ? 144000L : 72000L) * kbps / rates[version][rate] + padding;
}

}  // namespace

// Walks the file front to back as ID3v2 tags, then Layer III frames, then ID3v1 tags, each
// starting where the last one ended. Anything else stops the walk and is reported with its byte
// offset.
mp3_layout read_mp3_layout(const std::string& path) {
  mp3_layout out;
  std::ifstream in(path, std::ios::binary);
  const std::string b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto* p = reinterpret_cast<const unsigned char*>(b.data());
  const long n = static_cast<long>(b.size());
  long pos = 0;
  while (pos + 10 <= n && b.compare(pos, 3, "ID3") == 0) {
    if (out.v2_tags == 0) out.v2_version = p[pos + 3];
    // The tag size stores seven bits per byte, so 0, 0, 2, 1 means 2 * 128 + 1 = 257. It excludes
    // the 10-byte header and the optional 10-byte footer flagged by 0x10, which the next line
    // adds.
    const long size = (p[pos + 6] & 0x7F) << 21 | (p[pos + 7] & 0x7F) << 14 | (p[pos + 8] & 0x7F) << 7 | (p[pos + 9] & 0x7F);
    pos += 10 + size + ((p[pos + 5] & 0x10) != 0 ? 10 : 0);
    out.v2_tags++;
  }
  // A frame counts only if it fits in the file completely, so a truncated last frame leaves pos
  // short of n and ends in the error below.
  for (long len; pos + 4 <= n && (len = layer3_frame_length(p + pos)) > 0 && pos + len <= n; pos += len) out.frames++;
  while (pos + 128 <= n && b.compare(pos, 3, "TAG") == 0) {
    pos += 128;
    out.v1_tags++;
  }
  if (pos != n) out.error = path + ": neither frame nor tag at byte " + std::to_string(pos) + " of " + std::to_string(n);
  return out;
}

// Splits the recording into tone and silence pieces that together cover it from 0 to n without
// gaps or overlap. Coarse runs are found first, then merged and filtered by min_run, and only then
// given exact edges. An empty recording gives an empty list.
std::vector<segment> segments(const pcm& a, double on_level, long min_run, long ramp) {
  const long n = static_cast<long>(a.samples.size());
  if (n == 0) return {};
  const std::vector<float> env = envelope(a);
  const double loudest = *std::max_element(env.begin(), env.end());

  // Coarse runs with hysteresis, well below half level so that quiet
  // elements are still found; exact edges come afterwards.
  std::vector<run> runs;
  if (loudest > 0) {
    // Two thresholds stop a wavering envelope from splitting a tone: with a loudest value of
    // 10000, a run opens at 3000 and closes only below 1500.
    const double on = 0.3 * loudest, off = 0.15 * loudest;
    bool in_tone = false;
    for (long i = 0; i < n; ++i) {
      if (!in_tone && env[i] >= on) {
        // The end starts out as n, so a tone still sounding at the end of the data needs no
        // closing step.
        runs.push_back({i, n});
        in_tone = true;
      } else if (in_tone && env[i] < off) {
        runs.back().end = i;
        in_tone = false;
      }
    }
  }

  // Joining across short gaps comes before dropping short runs; otherwise a tone broken into brief
  // pieces would lose them all.
  std::vector<run> merged;
  for (const run& r : runs) {
    if (!merged.empty() && r.start - merged.back().end < min_run)
      merged.back().end = r.end;
    else
      merged.push_back(r);
  }
  std::erase_if(merged, [&](const run& r) { return r.end - r.start < min_run; });

  // Edges at on_level of each tone's own peak.
  std::vector<double> starts, ends;
  for (size_t k = 0; k < merged.size(); ++k) {
    // The neighbours' coarse edges bound the outward walk, so two tones cannot claim the same
    // samples.
    const long lo = k == 0 ? 0 : merged[k - 1].end;
    const long hi = k + 1 == merged.size() ? n : merged[k + 1].start;
    const double top = *std::max_element(env.begin() + merged[k].start, env.begin() + merged[k].end);
    const double level = on_level * top;
    // Walk outward from the coarse run while the envelope stays above the
    // level (a slow edge reaches past the run), never past a neighbour, and
    // inward where the run starts or ends below it.
    long first = merged[k].start, last = merged[k].end - 1;
    while (first > lo && env[first - 1] >= level) --first;
    while (first < last && env[first] < level) ++first;
    while (last + 1 < hi && env[last + 1] >= level) ++last;
    while (last > first && env[last] < level) --last;
    const double s = first > 0 ? crossing(env, first - 1, first, level) : 0.0;
    const double e = last + 1 < n ? crossing(env, last + 1, last, level) : static_cast<double>(n);
    // The crossings are taken as the middle of each fade, so half a ramp is added on both sides:
    // crossings at 1000 and 2000 with a ramp of 80 give 960 and 2040.
    starts.push_back(s - ramp / 2.0);
    ends.push_back(e + ramp / 2.0);
  }

  std::vector<segment> out;
  long pos = 0;
  for (size_t k = 0; k < starts.size(); ++k) {
    // Clamping to pos keeps a widened tone from overlapping the one before it. With n = 1000 and
    // edges 200.4 and 599.6, the output is silence 0 to 200, tone 200 to 600, silence 600 to 1000.
    const long s = std::clamp<long>(std::lround(starts[k]), pos, n);
    const long e = std::clamp<long>(std::lround(ends[k]), s, n);
    if (s > pos) out.push_back({false, pos, s - pos});
    if (e > s) out.push_back({true, s, e - s});
    pos = e;
  }
  if (pos < n) out.push_back({false, pos, n - pos});
  return out;
}

// Finds the strongest frequency in Hz by locating the highest FFT bin and then refining between
// its neighbours. Returns 0 when fewer than two samples remain or the rate is not positive.
double tone_frequency(const pcm& a, long start, long length) {
  long s = clip_start(a, start), e = clip_end(a, start, length);
  constexpr long kMaxLen = 1L << 16;  // plenty for 0.1%; keeps long ranges cheap
  if (e - s > kMaxLen) {
    // Keeps the middle of a long range, away from its edges: 100000 samples skip the first 17232.
    s += (e - s - kMaxLen) / 2;
    e = s + kMaxLen;
  }
  const long len = e - s;
  if (len < 2 || a.rate <= 0) return 0.0;

  double mean = 0;
  for (long i = s; i < e; ++i) mean += a.samples[i];
  mean /= static_cast<double>(len);
  std::vector<double> x(len);
  for (long i = 0; i < len; ++i) {
    // Removing the mean and tapering the ends reduce leakage that could hide or shift the peak.
    const double hann = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * (i + 0.5) / static_cast<double>(len));
    x[i] = (a.samples[s + i] - mean) * hann;
  }

  // Zero padding to at least four times the length spaces the bins closely enough that the true
  // peak lies next to the best one; 1000 samples give 4096 points.
  size_t nfft = 1;
  while (nfft < 4 * static_cast<size_t>(len)) nfft <<= 1;
  std::vector<std::complex<double>> v(nfft);
  std::copy(x.begin(), x.end(), v.begin());
  fft(v);
  // Skip the lowest bins, where the window's own leakage of any offset sits.
  const size_t first_bin = std::max<size_t>(2, static_cast<size_t>(20.0 * nfft / a.rate) + 1);
  size_t best = first_bin;
  for (size_t k = first_bin; k < nfft / 2; ++k)
    if (std::norm(v[k]) > std::norm(v[best])) best = k;

  // Golden-section search on the continuous transform around the peak bin.
  const double bin = 1.0 / static_cast<double>(nfft);
  double lo = (static_cast<double>(best) - 1) * bin, hi = (static_cast<double>(best) + 1) * bin;
  // With the golden ratio, one inner point of the old interval is also an inner point of the new
  // one, so each step needs just one new dtft call.
  const double g = (std::sqrt(5.0) - 1) / 2;
  double c = hi - g * (hi - lo), d = lo + g * (hi - lo);
  double fc = std::norm(dtft(x, c)), fd = std::norm(dtft(x, d));
  // Each step keeps about 0.618 of the interval, so the two-bin start shrinks below the limit
  // after about 35 steps; the count of 40 is a backstop.
  for (int it = 0; it < 40 && hi - lo > 1e-7 * bin; ++it) {
    if (fc > fd) {
      hi = d;
      d = c;
      fd = fc;
      c = hi - g * (hi - lo);
      fc = std::norm(dtft(x, c));
    } else {
      lo = c;
      c = d;
      fc = fd;
      d = lo + g * (hi - lo);
      fd = std::norm(dtft(x, d));
    }
  }
  return (lo + hi) / 2 * a.rate;
}

// Least-squares fit of a sine and cosine at the given freq, returning their combined amplitude, so
// the phase of the tone does not matter. An inaccurate freq lowers the result over long ranges as
// the fit drifts out of phase.
double tone_amplitude(const pcm& a, long start, long length, double freq) {
  const long s = clip_start(a, start), e = clip_end(a, start, length);
  if (e <= s || a.rate <= 0) return 0.0;
  // Normal equations of y = p sin + q cos.
  const std::complex<double> step = std::polar(1.0, 2 * std::numbers::pi * freq / a.rate);
  std::complex<double> phasor = 1.0;
  double ss = 0, cc = 0, sc = 0, ys = 0, yc = 0;
  for (long i = s; i < e; ++i) {
    const double sn = phasor.imag(), cs = phasor.real(), y = a.samples[i];
    ss += sn * sn;
    cc += cs * cs;
    sc += sn * cs;
    ys += y * sn;
    yc += y * cs;
    phasor *= step;
    if (((i - s) & 1023) == 1023) phasor /= std::abs(phasor);
  }
  const double det = ss * cc - sc * sc;
  // The two equations have no unique solution when sine and cosine are not independent over the
  // range, for example at freq 0 where every sine term is zero.
  if (det <= 0) return 0.0;
  return std::hypot((ys * cc - yc * sc) / det, (yc * ss - ys * sc) / det);
}

// Averages the power of Hann-windowed blocks that overlap by half, returning bins 0 to size / 2,
// where bin k lies at k * rate / size Hz. The size must be a power of two for fft; a range shorter
// than one block gives an empty result.
std::vector<double> power_spectrum(const pcm& a, long start, long length, long size) {
  const long s = clip_start(a, start), e = clip_end(a, start, length);
  std::vector<double> out;
  if (size < 2 || e - s < size) return out;
  out.assign(size / 2 + 1, 0.0);
  std::vector<double> window(size);
  double norm = 0;
  for (long i = 0; i < size; ++i) {
    window[i] = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * (i + 0.5) / static_cast<double>(size));
    norm += window[i] * window[i];
  }
  std::vector<std::complex<double>> v(size);
  long blocks = 0;
  for (long b = s; b + size <= e; b += size / 2, ++blocks) {
    for (long i = 0; i < size; ++i) v[i] = a.samples[b + i] * window[i];
    fft(v);
    for (long k = 0; k <= size / 2; ++k) out[k] += std::norm(v[k]);
  }
  // Dividing by the window's energy and the block count makes the level independent of both: white
  // noise of variance V averages V per bin. The early return guarantees at least one block.
  for (double& p : out) p /= norm * static_cast<double>(blocks);
  return out;
}

double rms(const pcm& a, long start, long length) {
  const long s = clip_start(a, start), e = clip_end(a, start, length);
  if (e <= s) return 0.0;
  double sum = 0;
  for (long i = s; i < e; ++i) sum += static_cast<double>(a.samples[i]) * a.samples[i];
  return std::sqrt(sum / static_cast<double>(e - s));
}

int peak(const pcm& a, long start, long length) {
  const long s = clip_start(a, start), e = clip_end(a, start, length);
  int best = 0;
  // Widening to int lets -32768 yield 32768, which a short cannot hold.
  for (long i = s; i < e; ++i) best = std::max(best, std::abs(static_cast<int>(a.samples[i])));
  return best;
}

// Shifts freq down to 0 Hz and low-passes the result, leaving one complex value per input sample
// whose magnitude follows the tone's level and whose angle follows its phase. A steady tone of
// amplitude A comes out near A / 2, as the other half lands at -2 * freq and is filtered away.
std::vector<std::complex<double>> baseband(const pcm& a, double freq, double bandwidth) {
  const size_t n = a.samples.size();
  std::vector<std::complex<double>> z(n);
  if (n == 0 || a.rate <= 0) return z;
  const std::complex<double> step = std::polar(1.0, -2 * std::numbers::pi * freq / a.rate);
  std::complex<double> phasor = 1.0;
  for (size_t i = 0; i < n; ++i) {
    z[i] = static_cast<double>(a.samples[i]) * phasor;
    phasor *= step;
    if ((i & 1023) == 1023) phasor /= std::abs(phasor);
  }
  // Second-order Butterworth low pass by the bilinear transform.
  const double k = std::tan(std::numbers::pi * (bandwidth / 2) / a.rate);
  const double q = std::numbers::sqrt2;
  const double norm = 1 / (1 + q * k + k * k);
  const double b0 = k * k * norm, b1 = 2 * b0, b2 = b0;
  const double a1 = 2 * (k * k - 1) * norm, a2 = (1 - q * k + k * k) * norm;
  auto pass = [&](auto begin, auto end) {
    std::complex<double> x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    for (auto it = begin; it != end; ++it) {
      const std::complex<double> x = *it;
      const std::complex<double> y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
      x2 = x1;
      x1 = x;
      y2 = y1;
      y1 = y;
      *it = y;
    }
  };
  // Filtering forwards and then backwards cancels the delay, so features stay at their original
  // sample positions. It also applies the attenuation twice, about 6 dB at the cutoff. Both passes
  // start from zero state, so values near the ends are still settling.
  pass(z.begin(), z.end());
  pass(z.rbegin(), z.rend());
  return z;
}

namespace {

// clang-format off
constexpr struct {
  char c;
  const char* code;
} kReaderTable[] = {
    {'A', ".-"},     {'B', "-..."},   {'C', "-.-."},   {'D', "-.."},    {'E', "."},
    {'F', "..-."},   {'G', "--."},    {'H', "...."},   {'I', ".."},     {'J', ".---"},
    {'K', "-.-"},    {'L', ".-.."},   {'M', "--"},     {'N', "-."},     {'O', "---"},
    {'P', ".--."},   {'Q', "--.-"},   {'R', ".-."},    {'S', "..."},    {'T', "-"},
    {'U', "..-"},    {'V', "...-"},   {'W', ".--"},    {'X', "-..-"},   {'Y', "-.--"},
    {'Z', "--.."},
    {'0', "-----"},  {'1', ".----"},  {'2', "..---"},  {'3', "...--"},  {'4', "....-"},
    {'5', "....."},  {'6', "-...."},  {'7', "--..."},  {'8', "---.."},  {'9', "----."},
    {'.', ".-.-.-"}, {',', "--..--"}, {'?', "..--.."}, {'/', "-..-."},  {'=', "-...-"},
    {'\'', ".----."},{'"', ".-..-."}, {'-', "-....-"}, {':', "---..."}, {';', "-.-.-."},
    {'(', "-.--."},  {')', "-.--.-"}, {'+', ".-.-."},  {'@', ".--.-."}, {'!', "-.-.--"},
};
// clang-format on

char read_code(const std::string& code) {
  for (const auto& row : kReaderTable)
    if (code == row.code) return row.c;
  // An unknown pattern becomes a visible asterisk instead of vanishing from the text.
  return '*';
}

}  // namespace

// Takes the shortest tone as the unit length, so no speed has to be given, but the message must
// contain at least one dot: dashes alone would be read as dots.
std::string read_morse(const pcm& a) {
  const std::vector<segment> runs = segments(a);
  long dit = 0;
  for (const segment& s : runs)
    if (s.tone && (dit == 0 || s.length < dit)) dit = s.length;
  std::string text, code;
  auto end_character = [&] {
    if (!code.empty()) text += read_code(code);
    code.clear();
  };
  for (const segment& s : runs) {
    if (s.tone) {
      // A dot lasts one unit and a dash three, so two units is the dividing line. With a unit of
      // 480 samples, a tone of 1440 passes 960 and reads as a dash.
      code += s.length >= 2 * dit ? '-' : '.';
      continue;
    }
    // Gaps nominally last one unit inside a character, three between characters and seven between
    // words, so the limits 2 and 5 fall midway. The character must be ended before the space is
    // added, or the space would precede it. Leading silence adds nothing because code and text are
    // still empty.
    if (s.length >= 2 * dit) end_character();
    if (s.length >= 5 * dit && !text.empty() && text.back() != ' ') text += ' ';
  }
  // The last character may have no silence after it, so it is flushed here.
  end_character();
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}
