#include "driver/command.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "base/console.h"
#include "driver/options.h"
#include "synth/buffers.h"
#include "synth/tones.h"

namespace {

void invalid(const char* fmt, const char* word) {
  console_pause();
  std::fprintf(stderr, fmt, word);
}

// Applies a new value to a setting the tones depend on, unless one element
// or gap would then need more samples than one write may have; then the
// old value stays and message is printed with the word.
template <typename T>
void apply_if_fits(T& setting, T value, cw_param& cwp, const char* message, const char* word) {
  const T old = setting;
  setting = value;
  if (tones_oversize(cwp) != oversize::none) {
    setting = old;
    invalid(message, word);
    return;
  }
  init_cw(cwp);
}

}  // namespace

void command(const char* word, cw_param& cwp) {
  if (word[0] != '|' || word[1] == '\0') {
    // A word cut to "|" alone has no letter to dispatch on.
    invalid("Invalid command %s. Ignored.\n", word);
    return;
  }
  const char letter = word[1];
  const int number = lenient_int(word + 2);

  switch (letter) {
    case 'w':
    case 'e':
      if (number < 2) {
        invalid("Invalid speed: %s. Ignored.\n", word);
        return;
      }
      apply_if_fits(letter == 'w' ? cwp.wpm : cwp.farnsworth, number, cwp, "Invalid speed: %s. Ignored.\n", word);
      break;
    case 'f':
      if (number <= 100 || number >= cwp.samplerate / 2) {
        invalid("Invalid frequency: %s. Ignored.\n", word);
        return;
      }
      cwp.freq = number;
      init_cw(cwp);
      break;
    case 'T':
      if (number < 0 || number > 2) {
        console_pause();
        std::fprintf(stderr, "Invalid waveform: %d. Ignored.\n", number);
        return;
      }
      cwp.waveform = number;
      init_cw(cwp);
      break;
    case 'W':
      if (number < 0 || number > 40) return;
      apply_if_fits(cwp.ews, static_cast<float>(number), cwp, "Invalid word space: %s. Ignored.\n", word);
      break;
    case 'N':
      // The signal factors cover -10..10 dB only; like the option, a ratio
      // outside them leaves noise off.
      if (number < -10 || number > 10) {
        console_pause();
        std::fprintf(stderr, "Warning: SNR %ddB not implemented. Noise disabled.\n\n", number);
        cwp.noise_on = 0;
        cwp.snr = 0;
        return;
      }
      cwp.noise_on = 1;
      cwp.snr = number;
      break;
    case 'S':
      if (number < 1 || number > 20000) return;
      add_silence(number, cwp);
      break;
    case 'v':
      init_cw(cwp);
      scale_tones(cwp, static_cast<float>(number / 100.0));
      break;
    // The conditions: 0 switches one off, a number in range sets its main
    // value and switches it on; its other settings stay as set.
    case 'A':
      if (number < 0 || number > 500) return invalid("Invalid QSB: %s. Ignored.\n", word);
      cwp.qsb_rate = number / 100.0;
      break;
    case 'H':
      if (number < 0 || number > 50) return invalid("Invalid flutter: %s. Ignored.\n", word);
      cwp.flutter_rate = number;
      break;
    case 'z':
      if (number < 0 || number > 600) return invalid("Invalid QRN: %s. Ignored.\n", word);
      cwp.qrn_rate = number;
      break;
    case 'I':
      if (number < 0 || number > 200) return invalid("Invalid QRM: %s. Ignored.\n", word);
      cwp.qrm_on = number > 0;
      if (number > 0) cwp.qrm_level = 20.0 * std::log10(number / 100.0);
      break;
    case 'J':
      if (number < 0 || number > 30) return invalid("Invalid fist: %s. Ignored.\n", word);
      cwp.fist_on = number > 0;
      if (number > 0) cwp.fist_spread = number;
      break;
    case 'Y':
      if (number < -200 || number > 200) return invalid("Invalid chirp: %s. Ignored.\n", word);
      cwp.chirp_hz = number;
      init_cw(cwp);
      break;
    case 'V':
      if (number != 0 && number != 1) return invalid("Invalid voice switch: %s. Ignored.\n", word);
      // The voice stage acts on the switch: it starts the speech, or warns
      // and switches it off again when it cannot.
      cwp.voice_on = number;
      break;
    default:
      invalid("Invalid command %s. Ignored.\n", word);
      break;
  }
}
