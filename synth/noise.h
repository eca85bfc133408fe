// Noise: with noise on, every rendered word is scaled down by the factor of
// its signal-to-noise ratio, the noise of noisebuf is added, and the sum runs
// through a band-pass filter whose state lives for the whole run. The whole
// capacity of inpcm is processed for every word, so the filter state a word
// starts from, and the samples after the word, depend on every earlier word.
#ifndef DITSMITH_SYNTH_NOISE_H_
#define DITSMITH_SYNTH_NOISE_H_

#include "base/cwparam.h"

// Scales, noises and filters all inpcm_size samples of inpcm in place. count
// (the word's own samples) is not used. snr must lie in -10..10.
void addnoise(int count, cw_param& cwp);

// Signal factor for snr dB, -10..10 (0.134 at 0 dB); other values give the
// factor of the nearer end of the table.
float snramplitude(int snr);

// Band-pass filters count samples in place, continuing the run's filter
// state. bandwidth selects the coefficient set: < 500, < 1000, < 2100, more.
void filterloop(short* buf, int count, int bandwidth);

// Coefficient set filterloop uses for a bandwidth in Hz: 0 to 3.
int filterset(int bandwidth);

// Forgets the filter history, as at process start (for tests).
void resetfilter();

// Multiplies count samples by factor, truncating toward zero; results
// beyond the 16-bit range saturate.
void scalebuffer(short* buf, int count, float factor);

// Adds count samples of source into target; sums beyond the 16-bit range
// saturate.
void addbuffer(short* target, const short* source, int count);

#endif
