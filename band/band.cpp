#include "band/band.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "band/crashes.h"
#include "band/fading.h"
#include "band/noise.h"
#include "output/encoder.h"
#include "synth/random.h"

// The record's condition state (base/cwparam.h), made on first use.
struct air_state {
  fading qsb, flutter;
  fade_history quadrature;
  crashes qrn;
  std::vector<short> station;  // the second station's samples handed for the next block
  int heard = 0;               // of them, those handed so far
  std::vector<float> mix;
  std::vector<float> gain_re, gain_im;  // the path's complex gain per sample
};

namespace {

air_state& air_of(cw_param& cwp) {
  if (!cwp.air) cwp.air = std::make_shared<air_state>();
  return *cwp.air;
}

// Whether a condition of the band is on: QSB, flutter, QRN or QRM.
bool band_on(const cw_param& cwp) {
  return cwp.qsb_rate > 0.0 || cwp.flutter_rate > 0.0 || cwp.qrn_rate > 0.0 || cwp.qrm_on != 0;
}

// Puts the count samples of the word in inpcm on the air, in place;
// advances the noise as addnoise does when noise is on.
void on_air(int count, cw_param& cwp) {
  if (count <= 0) return;
  air_state& a = air_of(cwp);
  if (static_cast<int>(a.mix.size()) < count) a.mix.resize(count);
  float* mix = a.mix.data();
  short* pcm = cwp.inpcm.data();
  const int rate = cwp.samplerate;

  // The main signal at the band's level, through its path's fading.
  const float scale = cwp.noise_on ? snramplitude(cwp.snr) : kBandScale;
  if (cwp.qsb_rate > 0.0 || cwp.flutter_rate > 0.0) {
    if (static_cast<int>(a.gain_re.size()) < count) {
      a.gain_re.resize(count);
      a.gain_im.resize(count);
    }
    bool first = true;
    if (cwp.qsb_rate > 0.0) {
      fading_set(a.qsb, cwp.qsb_rate, cwp.qsb_k, rate, make_rng(cwp.seed, kQsbStream));
      fading_apply(a.qsb, a.gain_re.data(), a.gain_im.data(), count, first);
      first = false;
    }
    if (cwp.flutter_rate > 0.0) {
      fading_set(a.flutter, cwp.flutter_rate, cwp.flutter_k, rate, make_rng(cwp.seed, kFlutterStream));
      fading_apply(a.flutter, a.gain_re.data(), a.gain_im.data(), count, first);
    }
    fade_signal(a.gain_re.data(), a.gain_im.data(), pcm, count, cwp.freq, rate, scale, a.quadrature, mix);
  } else {
    for (int i = 0; i < count; i++) mix[i] = pcm[i] * scale;
  }

  if (cwp.qrm_on != 0) {
    const float gain = static_cast<float>(std::pow(10.0, cwp.qrm_level / 20.0)) * scale;
    const short* from = a.station.data();
    const int n = std::min(a.heard, count);
    for (int i = 0; i < n; i++) mix[i] += gain * from[i];
  }

  if (cwp.qrn_rate > 0.0) {
    const crash_settings s{cwp.qrn_rate, cwp.qrn_level, cwp.qrn_decay, rate, bandwidth_hz(cwp.bandpass_bw, rate),
                           20000.0 * scale};
    add_crashes(a.qrn, s, make_rng(cwp.seed, kQrnStream), mix, count);
  }
  if (cwp.noise_on) mixnoise(mix, count, cwp);
  if (cwp.noise_on || cwp.qrn_rate > 0.0 || cwp.qrm_on != 0) bandfilter(mix, count, cwp.bandpass_bw, rate);

  // Truncated toward zero and saturated, as every sample is made.
  for (int i = 0; i < count; i++) pcm[i] = static_cast<short>(std::clamp(mix[i], -32768.0f, 32767.0f));
}

}  // namespace

int band_needs(int n, const cw_param& cwp) {
  if (cwp.qrm_on == 0 || n <= 0) return 0;
  const int heard = cwp.air ? cwp.air->heard : 0;
  return std::max(0, n - heard);
}

void band_hear(const short* samples, int count, cw_param& cwp) {
  if (count <= 0) return;
  air_state& a = air_of(cwp);
  if (static_cast<int>(a.station.size()) < a.heard + count) a.station.resize(a.heard + count);
  short* to = a.station.data() + a.heard;
  if (samples != nullptr)
    std::memcpy(to, samples, count * sizeof(short));
  else
    std::memset(to, 0, count * sizeof(short));
  a.heard += count;
}

void band_mix(int n, cw_param& cwp) {
  if (band_on(cwp))
    on_air(n, cwp);
  else if (cwp.noise_on)
    addnoise(n, cwp);
  if (cwp.air) cwp.air->heard = 0;
}

void band_send(int n, cw_param& cwp) {
  band_mix(n, cwp);
  encode_buffer(n, cwp);
}
