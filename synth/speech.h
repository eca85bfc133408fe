// Speech: text spoken by libespeak-ng and resampled to the run's rate with
// libsoxr, all in memory (no audio device, no temporary files). The two
// live in a module (synth/speechengine.h) loaded when the engine first
// starts, so a run that never speaks does not load them. The engine
// and the resampler are set up once per run. Each text comes out trimmed to
// what is heard, with faded ends and scaled to a chosen peak, ready to stand
// between two words of Morse. Nothing here knows Morse.
#ifndef DITSMITH_SYNTH_SPEECH_H_
#define DITSMITH_SYNTH_SPEECH_H_

#include <string>
#include <vector>

// Whether this build speaks (it has libespeak-ng and libsoxr).
bool speech_built_in();

// A line for each speech library built in, with the version of the one
// loaded ("libespeak-ng 1.51\nlibsoxr 0.1.3\n"); empty without the voice
// or its module.
std::string speech_libraries();

// Starts the engine (synchronous, no audio device) and a resampler from its
// rate to samplerate Hz. Once per run: later calls return true at once.
// False, with the reason in error, when the build has no voice, its module
// cannot be loaded, or the engine finds no voice data. The engine itself is
// set up once per process and kept (with the voice chosen last) after
// speech_stop; it reads its list of voices at once. Ends the run (status 1)
// with "Error: Out of memory. Exit." when no thread can start (the engine
// would end the process).
bool speech_start(int samplerate, std::string& error);

// Whether speech_start has succeeded.
bool speech_started();

// Chooses the voice: an espeak-ng voice name ("en-us", "en+f3") or a
// language tag ("de-AT", matched to the nearest language). Sets language to
// the chosen voice's language ("en-gb"). False, keeping the voice before,
// when there is no such voice or the engine is not started.
bool speech_voice(const std::string& name, std::string& language);

// The engine's own sample rate in Hz (0 before speech_start).
int speech_engine_rate();

// The speech of text (UTF-8) at rate words per minute (80..450), at the
// engine's rate, as the engine gives it (leading and trailing silence
// included). Empty when the engine is not started or says nothing.
std::vector<short> speech_synthesise(const std::string& text, int rate);

// in, at the engine's rate, at the samplerate of speech_start.
std::vector<short> speech_resample(const std::vector<short>& in);

// The part of in that is heard: from 5 ms before the first sample of at
// least 1 % of the peak to 5 ms after the last, faded in and out over 5 ms
// (the outermost samples are 0, so the speech starts and ends without a
// click) and scaled so its peak is peak (0..32767). Empty when in is silent.
std::vector<short> shape_speech(const std::vector<short>& in, int samplerate, int peak);

// synthesise, resample and shape in one: text spoken at rate words per
// minute, at the run's rate, its peak at peak.
std::vector<short> speak(const std::string& text, int rate, int peak);

// Releases the resampler at the end of the run; speech_started is false
// until the next speech_start.
void speech_stop();

#endif
