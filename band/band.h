// The band: the stage between the keyer and the encoder, as a listener
// hears it on the air. The keyer renders a word of the main signal into
// inpcm and hands it here; the band mixes it and hands it to the encoder.
// A rendered word passes its path's fading (QSB and flutter, as complex
// gains), a second station (QRM) joins it, the mix is scaled to the level
// of the band, static crashes (QRN) and the noise of -N are added, and the
// sum passes the receiver's band filter (whenever noise, QRN or QRM is on).
// With noise and no condition the word takes the noise path of
// band/noise.h. Without noise the band keeps the tone at kBandScale of full
// scale, so the up-fades (to kFadeCap times the mean) and the other signals
// fit without clipping; with noise the tone has the scale its ratio gives.
// Hand-sent timing and the chirp act earlier, when the word is rendered and
// the tones are built.
// The band renders no words: the second station is keyed above it. Before
// each block the keyer asks how many of the station's samples the band
// still needs (band_needs) and hands them over (band_hear).
#ifndef DITSMITH_BAND_BAND_H_
#define DITSMITH_BAND_BAND_H_

#include "base/cwparam.h"

// The tone's level in the band without noise: a full-scale tone peaks at
// 8000, so its strongest up-fade (kFadeCap times) stays within 16 bits.
inline constexpr float kBandScale = 0.4f;

// Samples of the second station the band still needs before it can put n
// samples on the air: while the station is on (qrm_on), n less those
// handed and not yet mixed; otherwise 0.
int band_needs(int n, const cw_param& cwp);

// Hands the band the second station's next count samples, after those
// handed before; null samples stand for count samples of silence. The
// station's samples join the mix at its level (qrm_level dB against the
// main signal).
void band_hear(const short* samples, int count, cw_param& cwp);

// Puts the n samples of inpcm on the band, in place: on the air as
// described above when a condition is on (with the first n station samples
// handed, silence where none were; the rest are dropped), else through the
// noise path (addnoise) when noise is on; unchanged otherwise.
void band_mix(int n, cw_param& cwp);

// band_mix, then the n samples go to the encoder.
void band_send(int n, cw_param& cwp);

#endif
