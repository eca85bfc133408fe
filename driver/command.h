// In-text commands: a word of the text that begins with "|", a letter and a
// whole number changes speed (w), effective speed (e), tone (f), waveform
// (T), word spacing (W), noise (N), volume (v) or the voice (V1 on, V0
// off) from that point on, or writes a pause (S). Command words are never
// rendered, spoken or counted.
#ifndef DITSMITH_DRIVER_COMMAND_H_
#define DITSMITH_DRIVER_COMMAND_H_

#include "base/cwparam.h"

// Carries out the command word (as collected, with its ending blank or line
// feed). A bad command is reported on standard error ("Invalid ...
// Ignored.") or dropped silently, and changes nothing.
void command(const char* word, cw_param& cwp);

#endif
