// The second station (QRM): another operator near the frequency, at a pitch
// offset from the tone, at a speed and level of its own, sending calls, CQs
// and contest or ragchew exchanges made up by morse/traffic.h (or the words
// of a text the user gives, in order) in transmissions that start and stop
// at random.
// Its Morse is rendered by the same word rendering, code tables and tones as
// the main signal's, with exact timing: the keyer (morse/makeword.h) keys
// the words this file chooses and hands their samples to the band.
#ifndef DITSMITH_MORSE_QRM_H_
#define DITSMITH_MORSE_QRM_H_

#include <memory>
#include <string>
#include <vector>

#include "base/cwparam.h"
#include "synth/random.h"

struct qrm_station {
  std::unique_ptr<cw_param> tx;     // its own settings, tones and buffer
  std::vector<std::string> text;    // the user's words; empty: made-up messages
  std::size_t next_word = 0;
  std::vector<std::string> queue;   // words of the current transmission still to send
  int sent = 0;                     // samples of tx->inpcm already mixed
  int rendered = 0;                 // samples rendered in tx->inpcm
  long long pause = 0;              // samples of silence before the next word
  bool warned = false;              // its pitch fell outside the band
  rng random;
};

// The words of a text for the station: ASCII letters (upper-cased),
// figures and the punctuation that has a code; every other byte separates
// words, and a word is cut after 32 characters. count_dropped, when given,
// receives the number of bytes other than blanks and line ends left out.
std::vector<std::string> qrm_words(const std::string& text, int* count_dropped);

// Readies the station to send: it takes its pitch (tone + qrm_offset),
// speed, waveform, rise and fall from main; it is made on the first call,
// drawing from the run's seed. False while its pitch lies outside 101 Hz to
// below half the rate: the station is silent, with one warning.
bool qrm_tune(qrm_station& q, const cw_param& main);

// The station's next word with its ending blank, from a new transmission
// when the last one has ended; after a transmission's last word, pause
// holds the silence before the next (samplerate in Hz).
std::string qrm_next_word(qrm_station& q, int samplerate);

#endif
