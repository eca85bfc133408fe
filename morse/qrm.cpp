#include "morse/qrm.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <utility>

#include "base/console.h"
#include "morse/codetable.h"
#include "morse/traffic.h"
#include "synth/tones.h"

namespace {

constexpr int kBufferSamples = 65536;  // grows like inpcm when a word needs it
constexpr std::size_t kLongestWord = 32;

// Pauses between transmissions: at least this long, plus an exponential
// wait of the mean, in seconds.
constexpr double kShortestPause = 0.5;
constexpr double kMeanPause = 2.5;

// Words of a transmission taken from the user's text.
constexpr int kFewestWords = 4;
constexpr int kMostWords = 16;

int below(rng& r, int n) { return static_cast<int>(uniform(r) * n); }

long long pause_samples(rng& r, int samplerate) {
  return static_cast<long long>((kShortestPause - kMeanPause * std::log(1.0 - uniform(r))) * samplerate);
}

void make_station(qrm_station& q, const cw_param& main, const rng& random) {
  q.random = random;
  q.tx = std::make_unique<cw_param>();
  cw_param& tx = *q.tx;
  init_cwp(tx);
  tx.encoder = kEncoderNone;
  tx.paragraph_bt = 0;
  tx.inpcm.assign(kBufferSamples, 0);
  tx.inpcm_size = kBufferSamples;
  // The station never adds noise or encodes: its noise and encoder buffers
  // stay empty until a growth of inpcm sizes them along.
  tx.noisebuf_size = 0;
  tx.mp3buffer_size = 0;
  tx.dit_buf.assign(1, 0);
  tx.dah_buf.assign(1, 0);
  q.text = qrm_words(main.qrm_text, nullptr);
  q.pause = static_cast<long long>(uniform(q.random) * 3.0 * main.samplerate);
}

// Brings the station's tones in line with the main signal's settings;
// false when its pitch lies outside the band.
bool tune(qrm_station& q, const cw_param& main) {
  cw_param& tx = *q.tx;
  // In 64 bits: a tone of -f may lie anywhere in the int range.
  const long long pitch = static_cast<long long>(main.freq) + main.qrm_offset;
  if (pitch <= 100 || pitch >= main.samplerate / 2) {
    if (!q.warned) {
      console_pause();
      std::fprintf(stderr, "Warning: QRM pitch %lld Hz lies outside 101 to %d Hz. QRM silent.\n", pitch,
                   main.samplerate / 2 - 1);
      q.warned = true;
    }
    return false;
  }
  q.warned = false;
  const int wpm = main.qrm_wpm > 0 ? main.qrm_wpm : (main.start_wpm > 0 ? main.start_wpm : main.wpm);
  if (tx.dit_len == 0 || tx.freq != static_cast<int>(pitch) || tx.wpm != wpm || tx.samplerate != main.samplerate ||
      tx.waveform != main.waveform || tx.rt != main.rt || tx.ft != main.ft) {
    tx.freq = static_cast<int>(pitch);
    tx.wpm = wpm;
    tx.samplerate = main.samplerate;
    tx.waveform = main.waveform;
    tx.rt = main.rt;
    tx.ft = main.ft;
    init_cw(tx);
  }
  return true;
}

void next_transmission(qrm_station& q) {
  if (q.text.empty()) {
    for (traffic_word& w : band_transmission(q.random)) q.queue.push_back(std::move(w.text));
    return;
  }
  const int n = kFewestWords + below(q.random, kMostWords - kFewestWords + 1);
  for (int i = 0; i < n; i++) {
    q.queue.push_back(q.text[q.next_word]);
    q.next_word = (q.next_word + 1) % q.text.size();
  }
}

}  // namespace

std::vector<std::string> qrm_words(const std::string& text, int* count_dropped) {
  std::vector<std::string> words;
  std::string word;
  int dropped = 0;
  auto finish = [&] {
    if (!word.empty()) words.push_back(word);
    word.clear();
  };
  for (unsigned char c : text) {
    const int upper = c < 0x80 ? std::toupper(c) : c;
    if (c < 0x80 && c != ' ' && c != '<' && c != '>' && isocode(upper) != nullptr) {
      word += static_cast<char>(upper);
      if (word.size() == kLongestWord) finish();
      continue;
    }
    if (c != ' ' && c != '\n' && c != '\r' && c != '\t') dropped++;
    finish();
  }
  finish();
  if (count_dropped != nullptr) *count_dropped = dropped;
  return words;
}

bool qrm_tune(qrm_station& q, const cw_param& main) {
  if (!q.tx) make_station(q, main, make_rng(main.seed, kQrmStream));
  return tune(q, main);
}

std::string qrm_next_word(qrm_station& q, int samplerate) {
  if (q.queue.empty()) next_transmission(q);
  const std::string word = q.queue.front() + " ";
  q.queue.erase(q.queue.begin());
  if (q.queue.empty()) q.pause = pause_samples(q.random, samplerate);
  return word;
}
