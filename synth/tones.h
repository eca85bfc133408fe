// Element timing and the prepared dit and dah tones. Word rendering copies
// dit_buf and dah_buf whole for every element, so these are the only places
// where tone samples are made.
#ifndef DITSMITH_SYNTH_TONES_H_
#define DITSMITH_SYNTH_TONES_H_

#include "base/cwparam.h"

// The most samples one write into inpcm may need: one element or space
// symbol with the silence after it, or the headroom kept before each symbol.
// 67,108,864 samples are 101 minutes at 11025 Hz and 23 minutes at 48000 Hz;
// settings that need more are refused before anything is allocated, rather
// than growing the buffers through gigabytes.
inline constexpr long long kMaxWriteSamples = 1LL << 26;

// The lengths init_cw derives from the settings, in samples, computed in 64
// bits so that absurd settings show as they are rather than saturated.
struct tone_lengths {
  long long dit;        // dit_len
  long long unit;       // farnsworth_len under Farnsworth timing, else dit
  long long space;      // space_len
  long long charspace;  // charspace_len
  long long headroom;   // headroom_len
};

// The lengths of the current settings, with an effective speed above wpm
// taken as wpm (as init_cw lowers it). Needs wpm > 0 and samplerate > 0.
tone_lengths tone_timing(const cw_param& cwp);

// Which setting makes one write longer than kMaxWriteSamples: none, the
// extra word spaces, the effective speed, or the speed at this sample rate.
enum class oversize { none, word_space, effective_speed, speed };

// Whether the current settings fit kMaxWriteSamples. The setting blamed is
// the first whose plain value (no extra word spaces, no Farnsworth timing)
// would make them fit.
oversize tones_oversize(const cw_param& cwp);

// Rebuilds dit_buf (dit_len samples) and dah_buf (3 * dit_len samples) at
// full scale from wpm, freq, waveform, rt, ft, the chirp and samplerate
// (volume back to 1, key_buf emptied), and sets
// dit_len, farnsworth_len, headroom_len, space_len and charspace_len. An
// effective speed above wpm is lowered to wpm with a warning. Needs
// buf_alloc first, wpm > 0 and samplerate > 0; ends the run (status 1) when
// a tone buffer cannot be enlarged.
void init_cw(cw_param& cwp);

// Writes one element of length samples, keyed as the tone buffers are (the
// same waveform, chirp, rise, fall and volume): an element of dit_len
// samples equals dit_buf, one of 3 * dit_len equals dah_buf. Used for
// hand-sent timing, whose elements have any length; the part before the
// fall is copied from key_buf, which grows as needed.
void keyed_element(cw_param& cwp, int length, short* out);

// Scales the tones by factor (the in-text volume, relative to full scale),
// as scalebuffer does, for every element made until the next init_cw.
void scale_tones(cw_param& cwp, float factor);

#endif
