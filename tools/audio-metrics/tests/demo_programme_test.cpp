#include "demo_programme.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace audio_metrics_tool {
namespace {

// Reads the whole programme in odd-sized pieces and looks at each passage.
TEST(DemoProgramme, FourPassagesWithTheirFaults) {
  DemoProgramme demo;
  const StreamFormat format = demo.format();
  ASSERT_EQ(format.sample_rate, 48000);
  ASSERT_EQ(format.channels, 2);
  ASSERT_EQ(format.frames, 48000 * 12);
  std::vector<float> all;
  std::vector<float> piece(2 * 1001);
  for (int64_t got; (got = demo.read(piece.data(), 1001)) > 0;) {
    all.insert(all.end(), piece.begin(), piece.begin() + 2 * got);
  }
  ASSERT_EQ(all.size(), static_cast<size_t>(2 * format.frames));

  const size_t passage = 48000 * 3;
  struct Stats {
    float peak = 0;
    size_t at_full_scale = 0;
    double sum_energy = 0;
    double downmix_energy = 0;
  };
  std::vector<Stats> stats(4);
  for (size_t i = 0; i < all.size() / 2; ++i) {
    Stats& s = stats[i / passage];
    const float l = all[2 * i], r = all[2 * i + 1];
    s.peak = std::max({s.peak, std::fabs(l), std::fabs(r)});
    s.at_full_scale += (std::fabs(l) == 1.0f) + (std::fabs(r) == 1.0f);
    s.sum_energy += double(l) * l + double(r) * r;
    s.downmix_energy += (double(l) + r) * (double(l) + r);
  }
  EXPECT_LT(stats[0].peak, 0.5f) << "clean";
  EXPECT_EQ(stats[0].at_full_scale, 0u) << "clean";
  EXPECT_GT(stats[1].at_full_scale, passage / 100) << "hard-clipped";
  EXPECT_LT(stats[2].peak, 0.5f) << "band-limited";
  EXPECT_EQ(stats[3].downmix_energy, 0.0) << "out of phase";
  EXPECT_GT(stats[3].sum_energy, 0.0) << "out of phase";
}

}  // namespace
}  // namespace audio_metrics_tool
