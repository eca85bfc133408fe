// Where the voice's time goes: every word of a word list (one a line)
// spoken as the voice speaks it, with the synthesis, the resampling to the
// run's rate and the trimming and scaling timed apart. Prints one line per
// step for bench/voice.sh. Times are processor time of the thread, so a
// busy machine does not inflate them. Run: build/voice_split words.txt [rate]
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "synth/speech.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: voice_split words.txt [samplerate]\n");
    return 2;
  }
  const int rate = argc > 2 ? std::atoi(argv[2]) : 11025;
  std::ifstream in(argv[1]);
  std::vector<std::string> words;
  for (std::string w; std::getline(in, w);)
    if (!w.empty()) words.push_back(w);
  std::string error, language;
  if (!speech_start(rate, error) || !speech_voice("en", language)) {
    std::fprintf(stderr, "voice_split: %s\n", error.c_str());
    return 1;
  }
  auto now = [] {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + t.tv_nsec * 1e-9;
  };
  double synth = 0, resample = 0, shape = 0;
  long long samples = 0;
  for (const std::string& w : words) {
    const double t0 = now();
    const std::vector<short> raw = speech_synthesise(w, 175);
    const double t1 = now();
    const std::vector<short> resampled = speech_resample(raw);
    const double t2 = now();
    const std::vector<short> said = shape_speech(resampled, rate, 20000);
    const double t3 = now();
    synth += t1 - t0;
    resample += t2 - t1;
    shape += t3 - t2;
    samples += static_cast<long long>(said.size());
  }
  speech_stop();
  std::printf("words %zu\n", words.size());
  std::printf("speech_seconds %.1f\n", static_cast<double>(samples) / rate);
  std::printf("synthesis %.3f\n", synth);
  std::printf("resampling %.3f\n", resample);
  std::printf("shaping %.3f\n", shape);
  return 0;
}
