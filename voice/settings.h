// The voice's settings: the value of option -V, each item changing only
// what it names, so that a later value (or a configuration file's before
// it) keeps the rest.
#ifndef DITSMITH_VOICE_SETTINGS_H_
#define DITSMITH_VOICE_SETTINGS_H_

#include "base/cwparam.h"

// Applies the value of option -V: comma-separated items, each changing only
// what it names: an order (after, before, repeat), a unit (word, sentence),
// on or off, voice=NAME (an espeak-ng voice or language), rate=N (words per
// minute of speech, 80..450), volume=N (speech peak in per cent of the
// tone's, 1..200), pause=N (Morse units, 0..1000). The voice is on unless
// an item says off. Ends the run (status 1) naming the first bad item.
void set_voice(const char* settings, cw_param& cwp);

#endif
