#include "synth/speech.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#ifdef DITSMITH_VOICE
#include "base/module.h"
#include "synth/speechengine.h"

// Linked in by the tests, fuzz targets and benchmarks; the program itself
// loads it from the module, when a run first speaks.
extern "C" const speech_engine* ditsmith_speech_engine() __attribute__((weak));
#endif

namespace {

// Margin kept around what is heard, and the length of the fades over it.
constexpr int kEdgeMs = 5;

int output_rate = 0;  // the run's rate once the engine has started

#ifdef DITSMITH_VOICE
const speech_engine* engine = nullptr;  // once loaded

// The engine, loaded once; nullptr with the loader's reason in error.
const speech_engine* load(std::string& error) {
  if (engine != nullptr) return engine;
  if (ditsmith_speech_engine != nullptr) return engine = ditsmith_speech_engine();
  void* entry = module_entry("ditsmith-voice.so", "ditsmith_speech_engine", error);
  if (entry != nullptr) engine = reinterpret_cast<const speech_engine* (*)()>(entry)();
  return engine;
}
#endif

}  // namespace

bool speech_built_in() {
#ifdef DITSMITH_VOICE
  return true;
#else
  return false;
#endif
}

#ifdef DITSMITH_VOICE

// Without its module a build with the voice still tells what else it has.
std::string speech_libraries() {
  std::string error;
  return load(error) != nullptr ? engine->libraries() : "";
}

bool speech_start(int samplerate, std::string& error) {
  if (speech_started()) return true;
  std::string reason;
  if (load(reason) == nullptr) {
    error = "its module cannot be loaded (" + reason + ")";
    return false;
  }
  if (!engine->start(samplerate, error)) return false;
  output_rate = samplerate;
  return true;
}

bool speech_started() { return engine != nullptr && engine->started(); }

bool speech_voice(const std::string& name, std::string& language) {
  return engine != nullptr && engine->voice(name, language);
}

int speech_engine_rate() { return engine != nullptr ? engine->engine_rate() : 0; }

std::vector<short> speech_synthesise(const std::string& text, int rate) {
  return engine != nullptr ? engine->synthesise(text, rate) : std::vector<short>();
}

std::vector<short> speech_resample(const std::vector<short>& in) {
  return engine != nullptr ? engine->resample(in) : in;
}

void speech_stop() {
  if (engine != nullptr) engine->stop();
  output_rate = 0;
}

#else

std::string speech_libraries() { return ""; }
bool speech_start(int, std::string& error) {
  error = "ditsmith was compiled without voice support";
  return false;
}
bool speech_started() { return false; }
bool speech_voice(const std::string&, std::string&) { return false; }
int speech_engine_rate() { return 0; }
std::vector<short> speech_synthesise(const std::string&, int) { return {}; }
std::vector<short> speech_resample(const std::vector<short>& in) { return in; }
void speech_stop() {}

#endif

std::vector<short> shape_speech(const std::vector<short>& in, int samplerate, int peak) {
  int loudest = 0;
  for (short s : in) loudest = std::max(loudest, std::abs(static_cast<int>(s)));
  if (loudest == 0) return {};
  const int threshold = std::max(1, loudest / 100);
  long first = -1, last = -1;
  for (long i = 0; i < static_cast<long>(in.size()); i++) {
    if (std::abs(static_cast<int>(in[i])) >= threshold) {
      if (first < 0) first = i;
      last = i;
    }
  }
  const long edge = std::max(1L, static_cast<long>(samplerate) * kEdgeMs / 1000);
  const long begin = std::max(0L, first - edge);
  const long end = std::min(static_cast<long>(in.size()), last + 1 + edge);
  std::vector<short> out(in.begin() + begin, in.begin() + end);

  const long n = static_cast<long>(out.size());
  const long fade = std::min(edge, n / 2);
  const double gain = static_cast<double>(std::clamp(peak, 0, 32767)) / loudest;
  for (long i = 0; i < n; i++) {
    double w = gain;
    // sin^2 ramps: 0 at the outermost sample, full after fade samples.
    if (i < fade) w *= std::pow(std::sin(M_PI / 2 * i / fade), 2);
    if (n - 1 - i < fade) w *= std::pow(std::sin(M_PI / 2 * (n - 1 - i) / fade), 2);
    out[i] = static_cast<short>(std::lround(std::clamp(out[i] * w, -32767.0, 32767.0)));
  }
  return out;
}

std::vector<short> speak(const std::string& text, int rate, int peak) {
  return shape_speech(speech_resample(speech_synthesise(text, rate)), output_rate, peak);
}
