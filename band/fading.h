// Fading: the gain of a radio path whose signal arrives by many routes at
// once. The gain is a complex Gaussian process (its amplitude Rayleigh
// distributed), optionally with a steady part (Rician: K is the steady
// part's power against the scattered part's), of mean power 1.
//
// Its Doppler spectrum is Gaussian, S(f) ~ exp(-f^2 / (2 sigma^2)), and the
// rate given is the spread 2 sigma, as an HF channel model states it
// (0.1 Hz: slow QSB, 1 Hz: fast QSB, 10-30 Hz: auroral flutter). The
// scattered part's autocorrelation is then exp(-2 pi^2 sigma^2 tau^2), and
// 95 % of its power lies within +-rate of the carrier. The process is
// complex white Gaussian noise at about 20 samples per hertz of spread
// through a Gaussian FIR filter (+-4 standard deviations), interpolated
// linearly to the audio rate.
#ifndef DITSMITH_BAND_FADING_H_
#define DITSMITH_BAND_FADING_H_

#include <complex>
#include <cstddef>
#include <vector>

#include "synth/random.h"

// Largest amplitude a channel passes, 12 dB over the mean power: a Rayleigh
// gain exceeds it a fraction e^-16 of the time.
inline constexpr double kFadeCap = 4.0;

struct fading {
  bool made = false;
  double rate = 0.0;  // spread in Hz it was made for
  double k = 0.0;
  int samplerate = 0;
  int step = 1;       // audio samples per process sample
  int phase = 0;      // audio samples since `from`
  double steady = 0.0, scatter = 1.0;  // amplitudes of the two parts
  std::vector<double> taps;             // unit power
  std::vector<std::complex<double>> ring;  // the last taps.size() white samples
  std::size_t head = 0;
  std::complex<double> from, to;  // process samples around the audio sample
  rng random;
};

// Makes f a process of spread rate Hz (> 0) and steady-to-scattered power k
// (>= 0) at samplerate Hz (> 0), stationary from its first sample. A process
// made before keeps drawing from its own generator (random is used only the
// first time); nothing changes when the settings are those it has.
void fading_set(fading& f, double rate, double k, int samplerate, const rng& random);

// The process's next gain, one audio sample on.
std::complex<double> fading_next(fading& f);

// Multiplies the complex gains (re[i], im[i]), i < count, by the process's
// next count gains; with first, stores them instead.
void fading_apply(fading& f, float* re, float* im, int count, bool first);

// Moves the process count audio samples on and returns the gain there.
std::complex<double> fading_advance(fading& f, long long count);

// Quadrature history of fade_signal: the last samples of the previous call.
struct fade_history {
  std::vector<float> tail;
  std::vector<float> work;  // the block with the tail before it
};

// Passes count samples s of a keyed tone of freq Hz at samplerate Hz through
// the complex gains g = (re, im) (each held to kFadeCap), writing out:
// out = level (Re(g) s(t) - Im(g) s(t - T/4)), T the tone's period. A narrow-band
// signal a quarter period earlier is its quadrature (exact for a sine, for
// the other waveforms exact for their fundamental), so this is the real
// signal that a complex path gain makes.
void fade_signal(const float* re, const float* im, const short* s, int count, double freq, int samplerate,
                 float level, fade_history& history, float* out);

#endif
