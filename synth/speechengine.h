// The speech engine: libespeak-ng and libsoxr behind a table of functions,
// built as the module ditsmith-voice.so so that only a run that speaks loads
// them (and what they load in turn: libpulse, libasound, libsystemd,
// libgomp). synth/speech.h is the program's side, and its contracts are the
// table's: the program calls the table only through it.
#ifndef DITSMITH_SYNTH_SPEECHENGINE_H_
#define DITSMITH_SYNTH_SPEECHENGINE_H_

#include <string>
#include <vector>

// Each entry as the function of synth/speech.h with the same name.
struct speech_engine {
  std::string (*libraries)();
  bool (*start)(int samplerate, std::string& error);
  bool (*started)();
  bool (*voice)(const std::string& name, std::string& language);
  int (*engine_rate)();
  std::vector<short> (*synthesise)(const std::string& text, int rate);
  std::vector<short> (*resample)(const std::vector<short>& in);
  void (*stop)();
};

// The module's entry point: the engine's table, one for the process.
extern "C" const speech_engine* ditsmith_speech_engine();

#endif
