// The sample buffers of a conversion and plain silence. Every word is
// rendered into inpcm from its start and handed to the encoder at once;
// noisebuf holds the noise that the noise path mixes in; mp3buffer receives
// the encoder's bytes. inpcm, noisebuf and mp3buffer start at 1,048,576
// samples, 1,048,576 samples and 1,310,720 bytes and only ever double
// together. Their pages become resident only as the run writes them, and
// noisebuf is filled only when the noise is first mixed in, so a run
// without noise never spends the time.
//
// The noise comes from one stream of rand() values seeded by seed_noise.
// Each filling of a noisebuf (at allocation and at every growth) takes the
// next noisebuf_size values of it, in the order the buffers were sized,
// whether or not that noisebuf is ever used: the noise a run mixes in is
// the same as if every filling had been made at once.
#ifndef DITSMITH_SYNTH_BUFFERS_H_
#define DITSMITH_SYNTH_BUFFERS_H_

#include "base/cwparam.h"

// Allocates the five buffers: inpcm and mp3buffer zeroed, noisebuf to be
// filled with noise of amplitude 10000 at first use, one-sample tones. Ends the run (status 1)
// with "Error: Can't allocate ...!" when memory is short.
void buf_alloc(cw_param& cwp);

// Makes sure inpcm can take, beyond sample pos, at least headroom_len
// samples and the largest run word rendering writes before its next call
// (one element or space symbol, its trailing dit and a character gap).
// Doubles the three capacities as often as needed, refilling noisebuf with
// fresh noise (at once when it is in use, else at first use); added inpcm
// samples are 0. Ends the run (status 1) with
// "Error: Can't realloc ..." when a buffer cannot grow.
void buf_check(int pos, cw_param& cwp);

// The free room buf_check keeps after a word's last sample: the headroom,
// and at least the largest run word rendering writes between two checks
// (a dah or space symbol, the dit of silence after it and a character gap).
// Lengths in samples.
long long write_need(long long dit, long long space, long long charspace, long long headroom);

// Fills count samples with uniform noise from -amplitude to +amplitude,
// drawn from rand() (0..RAND_MAX scaled to the 0..32767 range).
void fillnoisebuffer(short* buf, int count, float amplitude);

// Starts the noise stream: srand(seed), and the next filling of a noisebuf
// takes the stream's first values.
void seed_noise(unsigned seed);

// noisebuf's noisebuf_size samples, filled from the noise stream on the
// first call after an allocation or growth.
const short* noise_samples(cw_param& cwp);

// Encodes ms milliseconds of silence (ms * samplerate / 1000 samples) into
// the current chapter file; no noise is added. Nothing happens for ms <= 0.
void add_silence(int ms, cw_param& cwp);

// Releases the five buffers at the end of a normal run.
void buf_free(cw_param& cwp);

// Two plain operations on samples, for the tones and the voice's speech.

// Multiplies count samples by factor, truncating toward zero; results
// beyond the 16-bit range saturate.
void scalebuffer(short* buf, int count, float factor);

// Adds count samples of source into target; sums beyond the 16-bit range
// saturate.
void addbuffer(short* target, const short* source, int count);

#endif
