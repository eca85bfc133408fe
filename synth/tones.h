// Element timing and the prepared dit and dah tones. Word rendering copies
// dit_buf and dah_buf whole for every element, so these are the only places
// where tone samples are made.
#ifndef DITSMITH_SYNTH_TONES_H_
#define DITSMITH_SYNTH_TONES_H_

#include "base/cwparam.h"

// Rebuilds dit_buf (dit_len samples) and dah_buf (3 * dit_len samples) at
// full scale from wpm, freq, waveform, rt, ft and samplerate, and sets
// dit_len, farnsworth_len, headroom_len, space_len and charspace_len. An
// effective speed above wpm is lowered to wpm with a warning. Needs
// buf_alloc first, wpm > 0 and samplerate > 0; ends the run (status 1) when
// a tone buffer cannot be enlarged.
void init_cw(cw_param& cwp);

#endif
