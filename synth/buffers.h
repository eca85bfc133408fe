// The sample buffers of a conversion and plain silence. Every word is
// rendered into inpcm from its start and handed to the encoder at once;
// noisebuf holds the noise that the noise path mixes in; mp3buffer receives
// the encoder's bytes. inpcm, noisebuf and mp3buffer start at 1,048,576
// samples, 1,048,576 samples and 1,310,720 bytes and only ever double
// together.
#ifndef DITSMITH_SYNTH_BUFFERS_H_
#define DITSMITH_SYNTH_BUFFERS_H_

#include "base/cwparam.h"

// Allocates the five buffers: inpcm and mp3buffer zeroed, noisebuf filled
// with noise of amplitude 10000, one-sample tones. Ends the run (status 1)
// with "Error: Can't allocate ...!" when memory is short.
void buf_alloc(cw_param& cwp);

// Makes sure inpcm can take, beyond sample pos, at least headroom_len
// samples and the largest run word rendering writes before its next call
// (one element or space symbol, its trailing dit and a character gap).
// Doubles the three capacities as often as needed, refilling noisebuf with
// fresh noise; added inpcm samples are 0. Ends the run (status 1) with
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
