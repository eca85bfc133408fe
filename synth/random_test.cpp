#include "synth/random.h"

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

namespace {

std::vector<double> draw(rng r, int n) {
  std::vector<double> out;
  for (int i = 0; i < n; i++) out.push_back(uniform(r));
  return out;
}

}  // namespace

// A seed and stream give one sequence; another seed or stream another.
TEST(RandomTest, SeedAndStreamFixTheSequence) {
  const std::vector<double> base = draw(make_rng(42, 1), 64);
  EXPECT_EQ(draw(make_rng(42, 1), 64), base);
  EXPECT_NE(draw(make_rng(42, 2), 64), base);
  EXPECT_NE(draw(make_rng(43, 1), 64), base);
  EXPECT_NE(draw(make_rng(0, 0), 64), draw(make_rng(0, 1), 64));
}

// Uniform values lie in [0, 1) with mean 1/2 and variance 1/12; normal
// values have mean 0, variance 1 and the normal share beyond 2 sd.
TEST(RandomTest, Distributions) {
  rng r = make_rng(7, 3);
  const int n = 200000;
  double su = 0, suu = 0, sg = 0, sgg = 0;
  int outside = 0;
  for (int i = 0; i < n; i++) {
    const double u = uniform(r);
    ASSERT_GE(u, 0.0);
    ASSERT_LT(u, 1.0);
    su += u;
    suu += u * u;
    const double g = gaussian(r);
    sg += g;
    sgg += g * g;
    outside += std::abs(g) > 2;
  }
  EXPECT_NEAR(su / n, 0.5, 0.003);
  EXPECT_NEAR(suu / n - 0.25, 1.0 / 12, 0.002);
  EXPECT_NEAR(sg / n, 0.0, 0.01);
  EXPECT_NEAR(sgg / n, 1.0, 0.01);
  EXPECT_NEAR(static_cast<double>(outside) / n, 0.0455, 0.002);
}
