// Level of long audio, minute by minute, from raw signed 16-bit mono samples
// on standard input (mpg123 -s): whether the level grows and whether any
// sample reaches full scale. Used by bench/compare.sh on an hour of noise.
// Run: mpg123 -q -s file.mp3 | build/levels RATE
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char** argv) {
  const long rate = argc > 1 ? std::atol(argv[1]) : 0;
  if (rate <= 0) {
    std::fprintf(stderr, "usage: levels RATE < samples.raw\n");
    return 2;
  }
  const long minute = 60 * rate;
  std::vector<double> rms;
  std::vector<short> buf(65536);
  double sum = 0;
  long in_minute = 0, full_scale = 0;
  int peak = 0;
  size_t got;
  while ((got = std::fread(buf.data(), sizeof(short), buf.size(), stdin)) > 0)
    for (size_t i = 0; i < got; i++) {
      const int s = buf[i];
      sum += static_cast<double>(s) * s;
      peak = std::max(peak, std::abs(s));
      full_scale += s == 32767 || s == -32768;
      if (++in_minute == minute) {
        rms.push_back(std::sqrt(sum / static_cast<double>(minute)));
        sum = 0;
        in_minute = 0;
      }
    }
  if (rms.empty()) {
    std::fprintf(stderr, "levels: less than a minute of audio\n");
    return 1;
  }
  const auto [lo, hi] = std::minmax_element(rms.begin(), rms.end());
  std::printf("%zu whole minutes; rms per minute %.0f to %.0f (first %.0f, last %.0f); peak %d; %ld samples at full scale\n",
              rms.size(), *lo, *hi, rms.front(), rms.back(), peak, full_scale);
  return 0;
}
