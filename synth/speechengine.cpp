#include "synth/speechengine.h"

#include <pthread.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstddef>
#include <numeric>

#include <espeak-ng/speak_lib.h>
#include <soxr.h>

#include "base/fatal.h"

namespace {

// espeak-ng 1.51 cannot be set up again after espeak_Terminate (the next
// espeak_Terminate then hangs), so the engine, once up, stays up for the
// process; speech_stop only ends the run's use of it.
int engine_up = 0;        // the engine's rate once it is set up
int engine_rate = 0;      // 0 until speech_start, and again after speech_stop
int current_rate = -1;    // speech rate last given to the engine
std::string selected;     // the name of the voice chosen last

// Gives the engine a voice by name, else by language tag (matched to the
// nearest language it has: "de-AT" to German; tags are case-insensitive).
bool select(const std::string& name) {
  if (espeak_SetVoiceByName(name.c_str()) == EE_OK) return true;
  std::string tag = name;
  for (char& c : tag) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  espeak_VOICE wanted = {};
  wanted.languages = tag.c_str();
  return espeak_SetVoiceByProperties(&wanted) == EE_OK;
}
// The resampler runs as one stream for the whole run and is never cleared:
// a cleared one makes its filters anew at its next input and does not
// check that it got the memory for them (a run short of memory would end
// by a signal). Each text goes in followed by silence, at least kPad
// samples and up to a whole number of the rates' common periods, which
// carries the text's last samples out of the filter and gives the next
// text the silent past a fresh resampler has; the text's output is the
// part of the stream its input spans.
soxr_t resampler = nullptr;
constexpr std::size_t kBlock = 4096;  // samples handed to or taken from the resampler at once
constexpr std::size_t kPad = 4096;    // silence after each text, engine samples
long long period_in = 1;   // the engine's rate over the run's, in lowest terms: engine samples
long long period_out = 1;  // and the run's samples in the same time
long long stream_in = 0;   // samples given to the resampler, a whole number of period_in
long long stream_out = 0;  // samples it has given back

std::vector<short> resample(const std::vector<short>& in);
// Samples the engine hands to the callback during one synthesis; the
// engine calls back on the caller's thread, inside espeak_Synth.
std::vector<short>* collecting = nullptr;

int collect(short* wav, int count, espeak_EVENT*) {
  if (wav != nullptr && count > 0 && collecting != nullptr) collecting->insert(collecting->end(), wav, wav + count);
  return 0;
}


int output_rate = 0;  // the run's rate once the engine has started

std::string libraries() {
  // libsoxr says "libsoxr-0.1.3": the version follows the last "-".
  const std::string soxr = soxr_version();
  return std::string("libespeak-ng ") + espeak_Info(nullptr) + "\nlibsoxr " + soxr.substr(soxr.rfind('-') + 1) + "\n";
}

bool start(int samplerate, std::string& error) {
  if (engine_rate > 0) return true;
  if (!engine_up) {
    // The engine starts a thread of its own and ends the process (an
    // assertion) when it cannot: with too little memory for one, the run
    // ends here instead.
    pthread_t probe;
    if (pthread_create(&probe, nullptr, [](void*) -> void* { return nullptr; }, nullptr) != 0)
      fatal("Error: Out of memory. Exit.\n");
    pthread_join(probe, nullptr);
    // espeakINITIALIZE_DONT_EXIT: missing voice data is reported here
    // rather than ending the process inside the library.
    const int rate = espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 0, nullptr, espeakINITIALIZE_DONT_EXIT);
    if (rate <= 0) {
      error = "the speech engine found no voice data";
      return false;
    }
    espeak_SetSynthCallback(collect);
    // The list of voices, which the first choice of a voice reads, is read
    // now, while the run has not yet taken its memory.
    espeak_ListVoices(nullptr);
    engine_up = rate;
  }
  if (engine_up != samplerate) {
    soxr_error_t failed = nullptr;
    const soxr_io_spec_t io = soxr_io_spec(SOXR_INT16_I, SOXR_INT16_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    // One thread: the resampler runs on the caller's thread, like the rest
    // of the speech.
    const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
    resampler = soxr_create(engine_up, samplerate, 1, &failed, &io, &quality, &runtime);
    if (resampler == nullptr || failed != nullptr) {
      error = std::string("the resampler cannot start: ") + (failed != nullptr ? failed : "unknown error");
      if (resampler != nullptr) soxr_delete(resampler);
      resampler = nullptr;
      return false;
    }
    const long long common = std::gcd(engine_up, samplerate);
    period_in = engine_up / common;
    period_out = samplerate / common;
    stream_in = 0;
    stream_out = 0;
  }
  engine_rate = engine_up;
  output_rate = samplerate;
  current_rate = -1;
  // The filters are made, and the resampler's buffers grown to what a
  // block takes, at the first input: now, on silence, while the run has not
  // yet taken its memory.
  if (resampler != nullptr) resample(std::vector<short>(2 * kBlock, 0));
  return true;
}

bool started() { return engine_rate > 0; }

bool choose_voice(const std::string& name, std::string& language) {
  if (engine_rate <= 0 || name.empty()) return false;
  // A new voice, or the old one again, starts from its own settings: the
  // rate is given again.
  current_rate = -1;
  if (!select(name)) {
    // A failed choice may have changed the engine's voice half-way.
    if (!selected.empty()) select(selected);
    return false;
  }
  selected = name;
  // languages is a list of a priority byte and a language, each; the first
  // language is the voice's own.
  const espeak_VOICE* voice = espeak_GetCurrentVoice();
  language = voice != nullptr && voice->languages != nullptr && voice->languages[0] != '\0' ? voice->languages + 1 : "";
  return true;
}

int sample_rate() { return engine_rate; }

std::vector<short> synthesise(const std::string& text, int rate) {
  std::vector<short> out;
  if (engine_rate <= 0 || text.empty()) return out;
  if (rate != current_rate) {
    espeak_SetParameter(espeakRATE, rate, 0);
    current_rate = rate;
  }
  collecting = &out;
  espeak_Synth(text.c_str(), text.size() + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8, nullptr, nullptr);
  collecting = nullptr;
  return out;
}

std::vector<short> resample(const std::vector<short>& in) {
  if (resampler == nullptr || in.empty()) return in;
  static const short kSilence[kBlock] = {};
  // stream_in is a whole number of periods, so the text's first output
  // sample falls on a whole sample of the stream.
  const long long first = stream_in / period_in * period_out;
  const long long count = std::llround(static_cast<double>(in.size()) * period_out / period_in);
  std::vector<short> out;
  out.reserve(static_cast<std::size_t>(count));
  std::size_t total = in.size() + kPad;
  while (total % period_in != 0) total++;
  short block[kBlock];
  std::size_t fed = 0;
  while (fed < total || static_cast<long long>(out.size()) < count) {
    // More silence, a whole number of periods, should the filter hold more
    // of the text than kPad carried out.
    if (fed == total) total += static_cast<std::size_t>(period_in * ((kBlock + period_in - 1) / period_in));
    const bool text = fed < in.size();
    const std::size_t n = std::min(kBlock, (text ? in.size() : total) - fed);
    std::size_t in_done = 0, out_done = 0;
    soxr_process(resampler, text ? in.data() + fed : kSilence, n, &in_done, block, kBlock, &out_done);
    fed += in_done;
    for (std::size_t k = 0; k < out_done; k++) {
      const long long at = stream_out + static_cast<long long>(k);
      if (at >= first && at < first + count) out.push_back(block[k]);
    }
    stream_out += static_cast<long long>(out_done);
  }
  stream_in += static_cast<long long>(total);
  return out;
}

void stop() {
  if (resampler != nullptr) soxr_delete(resampler);
  resampler = nullptr;
  engine_rate = 0;
  output_rate = 0;
}


}  // namespace

extern "C" const speech_engine* ditsmith_speech_engine() {
  static const speech_engine table = {libraries, start, started, choose_voice, sample_rate, synthesise, resample, stop};
  return &table;
}
