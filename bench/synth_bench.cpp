// Micro benchmarks of the per-word work: tone building, word rendering and
// the noise path. Run: build/synth_bench (Release build).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

#include "band/noise.h"
#include "morse/makeword.h"
#include "synth/buffers.h"
#include "synth/tones.h"

namespace {

cw_param ready() {
  cw_param cwp;
  init_cwp(cwp);
  cwp.encoder = kEncoderNone;
  buf_alloc(cwp);
  init_cw(cwp);
  return cwp;
}

void BM_InitCw(benchmark::State& state) {
  cw_param cwp = ready();
  for (auto _ : state) {
    init_cw(cwp);
    benchmark::DoNotOptimize(cwp.dah_buf.data());
  }
}
BENCHMARK(BM_InitCw);

void BM_RenderWord(benchmark::State& state) {
  cw_param cwp = ready();
  for (auto _ : state) {
    benchmark::DoNotOptimize(render_word("PARIS ", cwp));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RenderWord);

// The noise path of one word, two word lengths (a short word and one about
// four times as long) at a rate of each filter form (direct form at
// 11025 Hz, sections at 48000 Hz): the cost per word follows the word's
// length, the cost per sample (items) stays.
const char* const kWords[] = {"EE ", "PARIS "};

void BM_AddNoise(benchmark::State& state) {
  cw_param cwp = ready();
  cwp.samplerate = static_cast<int>(state.range(1));
  init_cw(cwp);
  cwp.snr = 0;
  const char* word = kWords[state.range(0)];
  const int n = render_word(word, cwp);
  for (auto _ : state) {
    addnoise(n, cwp);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * n);
  state.SetLabel(std::string(word) + "= " + std::to_string(n) + " samples");
}
BENCHMARK(BM_AddNoise)->ArgsProduct({{0, 1}, {11025, 48000}})->Unit(benchmark::kMicrosecond);

// The floor for the noise path's direct form: its arithmetic in the same
// order over the same word, written as two plain loops with the filter
// state in local arrays (the coefficients of 8000 Hz; their values do not
// change the cost).
void BM_NoiseFloorLoop(benchmark::State& state) {
  cw_param cwp = ready();
  const int n = render_word("PARIS ", cwp);
  const float factor = 0.134f, gain = 188.66408f;
  const float c[6] = {-0.45354593f, 2.537088f, -6.4847846f, 9.514407f, -8.447224f, 4.3051176f};
  float x[7] = {}, y[7] = {};
  for (auto _ : state) {
    short* p = cwp.inpcm.data();
    const short* q = cwp.noisebuf.data();
    for (int i = 0; i < n; i++) p[i] = static_cast<short>(static_cast<int>(static_cast<double>(p[i]) * factor) + q[i]);
    for (int i = 0; i < n; i++) {
      for (int k = 0; k < 6; k++) x[k] = x[k + 1];
      x[6] = static_cast<float>(p[i] / 255.0 / gain);
      for (int k = 0; k < 6; k++) y[k] = y[k + 1];
      double sum = (static_cast<double>(x[6]) - x[0]) + 3.0 * (static_cast<double>(x[2]) - x[4]) +
                   static_cast<double>(c[0]) * y[0] + static_cast<double>(c[1]) * y[1] +
                   static_cast<double>(c[2]) * y[2] + static_cast<double>(c[3]) * y[3] +
                   static_cast<double>(c[4]) * y[4] + static_cast<double>(c[5]) * y[5];
      y[6] = static_cast<float>(sum);
      // Outputs saturate rather than wrap, as in the program.
      p[i] = static_cast<short>(std::min(std::max(static_cast<double>(y[6]) * 255.0, -32768.0), 32767.0));
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_NoiseFloorLoop)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
