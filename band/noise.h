// Noise: with noise on, every rendered word is scaled down by the factor of
// its signal-to-noise ratio, the next samples of noisebuf are added and the
// sum runs through a band-pass filter. Only the word's own samples are
// touched. The noise continues where the previous word's ended (wrapping at
// the end of noisebuf), and the filter carries on from the previous word's
// last sample, as a receiver's filter would: its state starts at zero and
// lives for the whole run.
//
// Each of the four filters keeps its pass band in hertz at every sample
// rate (600-900, 550-1050, 300-1300 and 200-2300 Hz): a third-order
// Butterworth band-pass with zeros at 0 and at half the rate, gain 1 at the
// centre of the band, designed for the run's rate. At 8000 Hz the listed
// coefficients are used as they are. The noise is scaled with the rate so
// that its power per hertz, and so its power in the band, is that of
// 8000 Hz: a given ratio sounds the same at every rate.
#ifndef DITSMITH_BAND_NOISE_H_
#define DITSMITH_BAND_NOISE_H_

#include "base/cwparam.h"

// Scales, noises and filters the count samples of the word in inpcm in place
// and advances noise_pos by count. snr must lie in -10..10.
void addnoise(int count, cw_param& cwp);

// Signal factor for snr dB, -10..10 (0.134 at 0 dB); other values give the
// factor of the nearer end of the table.
float snramplitude(int snr);

// Factor on the noise of noisebuf at samplerate Hz: sqrt(samplerate / 8000),
// 1 at 8000 Hz, at most 3.2767 so that noise of amplitude 10000 stays
// within 16 bits (above about 85.9 kHz the noise per hertz then falls).
double noiselevel(int samplerate);

// Coefficient set for a bandwidth in Hz: 0 below 500, 1 below 1000, 2 below
// 2100, else 3.
int filterset(int bandwidth);

// Lower and upper -3 dB edge of a set's pass band in Hz.
struct band {
  double low, high;
};
band filterband(int set);

enum { kDirectForm = 0, kSections = 1 };

// One coefficient set realised for one sample rate.
struct bandpass {
  int form;        // kDirectForm or kSections
  float gain;      // direct form: each input is divided by 255 and gain
  float c[6];      // direct form: c[k] multiplies y[n-6+k]
  double scale;    // sections: each input is multiplied by scale
  double a[3][2];  // sections: 1 + a[k][0] z^-1 + a[k][1] z^-2 under 1 - z^-2
};

// History of one filter: the direct form's last seven inputs and outputs in
// single precision (index 6 newest) and the sections' state.
struct bandstate {
  float xv[7];
  float yv[7];
  double s[3][2];
};

// The exact design in double precision: a[0..6] (a[0] = 1) is the
// denominator over the numerator (1 - z^-2)^3, gain the numerator over the
// denominator at the band's centre, (low + high) / 2. False, leaving both
// untouched, when the band's upper edge is not below half the rate.
bool designfilter(int set, double samplerate, double a[7], double& gain);

// The set designed for samplerate in the given form (coefficients of the
// direct form rounded to single precision). form is kDirectForm when the
// band does not fit below half the rate.
bandpass designbandpass(int set, int samplerate, int form);

// The filter the program uses: the listed coefficients at 8000 Hz and for a
// band that does not fit below half the rate (the band is then the listed
// fraction of the rate); the designed direct form from 8001 to 16000 Hz,
// where single precision holds; second-order sections in double precision
// at every other rate.
bandpass filterfor(int set, int samplerate);

// Runs count samples through f in place, continuing state. Outputs are
// truncated toward zero and saturate at the 16-bit range.
void runbandpass(const bandpass& f, bandstate& state, short* buf, int count);

// Filters count samples in place with the run's filter for bandwidth (the
// filters of the last setfilterrate; 8000 Hz before the first), continuing
// the run's filter state.
void filterloop(short* buf, int count, int bandwidth);

// Filters count samples in place, as filterloop does, for a band mix held
// in floating point: outputs are not truncated or saturated. Chooses the
// run's filters for samplerate first when they were made for another rate.
void bandfilter(float* buf, int count, int bandwidth, int samplerate);

// Width in Hz between the -3 dB edges of the band that bandwidth selects,
// at samplerate.
double bandwidth_hz(int bandwidth, int samplerate);

// Adds the next count samples of the noise to mix, as addnoise does (from
// noise_pos on, wrapping, scaled by noiselevel), and advances noise_pos.
void mixnoise(float* mix, int count, cw_param& cwp);

// Chooses the run's filters for samplerate and clears the filter state.
// addnoise calls it when the rate differs from the last one chosen.
void setfilterrate(int samplerate);

// Forgets the filter history, as at process start (for tests).
void resetfilter();

#endif
