#include "synth/random.h"

#include <cmath>
#include <numbers>

namespace {

std::uint64_t splitmix(std::uint64_t& x) {
  std::uint64_t z = (x += 0x9E3779B97F4A7C15ULL);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

std::uint64_t rotl(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

}  // namespace

rng make_rng(std::uint64_t seed, std::uint64_t stream) {
  // The stream number goes through its own mixing first, so neighbouring
  // seeds and streams give unrelated states.
  std::uint64_t x = seed ^ splitmix(stream);
  rng r{};
  for (auto& word : r.s) word = splitmix(x);
  r.has_spare = false;
  return r;
}

std::uint64_t next_bits(rng& r) {
  const std::uint64_t result = rotl(r.s[1] * 5, 7) * 9;
  const std::uint64_t t = r.s[1] << 17;
  r.s[2] ^= r.s[0];
  r.s[3] ^= r.s[1];
  r.s[1] ^= r.s[2];
  r.s[0] ^= r.s[3];
  r.s[2] ^= t;
  r.s[3] = rotl(r.s[3], 45);
  return result;
}

double uniform(rng& r) { return static_cast<double>(next_bits(r) >> 11) * 0x1.0p-53; }

double gaussian(rng& r) {
  if (r.has_spare) {
    r.has_spare = false;
    return r.spare;
  }
  // 1 - uniform lies in (0, 1], so the logarithm is finite.
  const double radius = std::sqrt(-2.0 * std::log(1.0 - uniform(r)));
  const double angle = 2.0 * std::numbers::pi * uniform(r);
  r.spare = radius * std::sin(angle);
  r.has_spare = true;
  return radius * std::cos(angle);
}
