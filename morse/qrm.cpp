#include "morse/qrm.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>

#include "base/console.h"
#include "morse/codetable.h"
#include "morse/makeword.h"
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

const char* const kPrefixes[] = {"DL", "DK", "G",  "M",  "F",  "I",  "EA", "ON", "PA", "OK", "SP", "HA",
                                 "OH", "SM", "LA", "OZ", "K",  "W",  "N",  "AA", "VE", "JA", "VK", "ZL",
                                 "UA", "YU", "9A", "S5", "LY", "ES", "YL", "EI", "GM", "CT", "HB", "OE"};
const char* const kNames[] = {"JOHN", "HANS", "ANNA", "PETE", "MARIA", "JAN", "OLE", "TOM", "EVA", "BOB"};
const char* const kPlaces[] = {"BERLIN", "PARIS", "OSLO", "LYON", "TORONTO", "OHIO", "KRAKOW", "BERN", "CORK"};

int below(rng& r, int n) { return static_cast<int>(uniform(r) * n); }

template <typename T, std::size_t N>
const T& pick(rng& r, const T (&list)[N]) {
  return list[below(r, static_cast<int>(N))];
}

std::string call(rng& r) {
  std::string c = pick(r, kPrefixes);
  c += static_cast<char>('0' + below(r, 10));
  const int letters = 1 + below(r, 3);
  for (int i = 0; i < letters; i++) c += static_cast<char>('A' + below(r, 26));
  return c;
}

std::string number(rng& r, int lowest, int highest) { return std::to_string(lowest + below(r, highest - lowest + 1)); }

long long pause_samples(rng& r, int samplerate) {
  return static_cast<long long>((kShortestPause - kMeanPause * std::log(1.0 - uniform(r))) * samplerate);
}

void split(const std::string& message, std::vector<std::string>& words) {
  std::size_t at = 0;
  while (at < message.size()) {
    const std::size_t end = std::min(message.find(' ', at), message.size());
    if (end > at) words.push_back(message.substr(at, end - at));
    at = end + 1;
  }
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
    split(qrm_message(q.random), q.queue);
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

std::string qrm_message(rng& r) {
  const std::string me = call(r), other = call(r);
  switch (below(r, 6)) {
    case 0:
      return "CQ CQ DE " + me + " " + me + " K";
    case 1:
      return "CQ TEST " + me + " " + me + " TEST";
    case 2:
      return other + " 5NN " + number(r, 1, 40);
    case 3:
      return "TU " + me + " TEST";
    case 4:
      return other + " DE " + me + " GM UR RST 5" + number(r, 4, 9) + "9 NAME " + pick(r, kNames) + " QTH " +
             pick(r, kPlaces) + " HW? " + other + " DE " + me + " KN";
    default:
      return "R TNX FER QSO 73 " + other + " DE " + me + " SK";
  }
}

void qrm_add(qrm_station& q, const cw_param& main, const rng& random, float gain, float* mix, int count) {
  if (!q.tx) make_station(q, main, random);
  if (!tune(q, main)) return;
  cw_param& tx = *q.tx;
  int done = 0;
  while (done < count) {
    if (q.sent < q.rendered) {
      const int n = std::min(q.rendered - q.sent, count - done);
      const short* from = tx.inpcm.data() + q.sent;
      for (int i = 0; i < n; i++) mix[done + i] += gain * from[i];
      q.sent += n;
      done += n;
    } else if (q.pause > 0) {
      const int n = static_cast<int>(std::min<long long>(q.pause, count - done));
      q.pause -= n;
      done += n;
    } else {
      if (q.queue.empty()) next_transmission(q);
      const std::string word = q.queue.front() + " ";
      q.queue.erase(q.queue.begin());
      q.rendered = render_word(word.c_str(), tx);
      q.sent = 0;
      if (q.queue.empty()) q.pause = pause_samples(q.random, main.samplerate);
    }
  }
}
