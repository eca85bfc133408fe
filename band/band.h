// The band as a listener hears it on the air. A rendered word of the main
// signal passes its path's fading (QSB and flutter, as complex gains), a
// second station (QRM) joins it, the mix is scaled to the level of the
// band, static crashes (QRN) and the noise of -N are added, and the sum
// passes the receiver's band filter (whenever noise, QRN or QRM is on).
// Without noise the band keeps the tone at kBandScale of full scale, so the
// up-fades (to kFadeCap times the mean) and the other signals fit without
// clipping; with noise the tone has the scale its ratio gives, as before.
// Hand-sent timing and the chirp act earlier, when the word is rendered and
// the tones are built.
#ifndef DITSMITH_BAND_BAND_H_
#define DITSMITH_BAND_BAND_H_

#include <cstdint>
#include <vector>

#include "band/crashes.h"
#include "band/fading.h"
#include "base/cwparam.h"
#include "morse/fist.h"
#include "morse/qrm.h"

// The tone's level in the band without noise: a full-scale tone peaks at
// 8000, so its strongest up-fade (kFadeCap times) stays within 16 bits.
inline constexpr float kBandScale = 0.4f;

// Stream numbers of the conditions' generators under the run's seed (and
// of the drills' text, text/drill.h).
enum : std::uint64_t {
  kQsbStream = 1,
  kFlutterStream = 2,
  kQrnStream = 3,
  kQrmStream = 4,
  kFistStream = 5,
  kDriftStream = 6,
  kDrillStream = 7,
};

struct air_state {
  fading qsb, flutter;
  fade_history quadrature;
  crashes qrn;
  qrm_station qrm;
  fist_state fist;
  std::vector<float> mix;
  std::vector<float> gain_re, gain_im;  // the path's complex gain per sample
};

// The record's condition state, made on first use.
air_state& air_of(cw_param& cwp);

// Whether a condition of the band is on: QSB, flutter, QRN or QRM.
bool band_on(const cw_param& cwp);

// Puts the count samples of the word in inpcm on the air, in place, as
// described above; advances the noise as addnoise does when noise is on.
void on_air(int count, cw_param& cwp);

#endif
