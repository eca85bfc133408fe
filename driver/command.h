// In-text commands: a word of the text that begins with "|", a letter and a
// whole number changes speed (w), effective speed (e), tone (f), waveform
// (T), word spacing (W), noise (N), volume (v) or the voice (V1 on, V0
// off) from that point on, or writes a pause (S); the on-the-air conditions
// go on, off, up and down with the letters of their options: QSB rate in
// hundredths of a hertz (A), flutter spread in hertz (H), static crashes per
// minute (z), the second station's strength in per cent of the main
// signal's (I), the fist's spread in per cent (J), the chirp in hertz (Y);
// 0 switches one off. Command words are never rendered, spoken or counted.
// The voice switch only sets cwp.voice_on: the read loop hands the command
// on to the voice stage, which starts the speech (voice/voice.h).
#ifndef DITSMITH_DRIVER_COMMAND_H_
#define DITSMITH_DRIVER_COMMAND_H_

#include "base/cwparam.h"

// Carries out the command word (as collected, with its ending blank or line
// feed). A bad command is reported on standard error ("Invalid ...
// Ignored.") or dropped silently, and changes nothing.
void command(const char* word, cw_param& cwp);

#endif
