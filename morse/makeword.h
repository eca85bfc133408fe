// The keyer: one word of text becomes Morse audio. Every character is
// looked up in the code tables, its elements are copied from the prepared
// tones into inpcm with the element, character and word gaps, and the word
// is handed to the band (band/band.h), which puts it on the air and hands
// it to the encoder in one call. A character without a code that has a
// plain form (curly quotes, dashes, the ellipsis, no-break and zero-width
// spaces) is sent as that form, silently. The keyer also keys the second
// station (morse/qrm.h) when the band asks for its samples.
#ifndef DITSMITH_MORSE_MAKEWORD_H_
#define DITSMITH_MORSE_MAKEWORD_H_

#include "base/cwparam.h"

// Renders word into inpcm from its start without noise or encoding; returns
// the number of samples it takes. Updates linecount and linepos (a character
// sent as its plain form counts its own bytes) and reports characters with
// neither a code nor a plain form.
int render_word(const char* word, cw_param& cwp);

// Puts the n samples of inpcm on the band as every word is (band_mix):
// first keys the second station's samples the band needs and hands them
// over.
void put_band(int n, cw_param& cwp);

// Sends the n samples of a word rendered into inpcm: as put_band, then the
// encoder (band_send). Returns their duration in whole milliseconds.
int encode_word(int n, cw_param& cwp);

// Renders and encodes word (a terminated byte string that keeps its ending
// blank or line feed) and returns its duration in whole milliseconds.
// Characters with neither a code nor a plain form are reported on standard
// error with their line and byte and sent as a space symbol. Updates
// linecount and linepos.
int makeword(const char* word, cw_param& cwp);

#endif
