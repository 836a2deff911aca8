/*
 * Measures the synthetic demo passages and checks that each faulty one really shows its fault
 * while the clean one does not. Every passage is read to its end through the same loop, which
 * gathers peak, full-scale count and energies, and then a spectrum is taken from its middle. The
 * thresholds are compared across passages, so the clean one serves as the reference for the highs.
 */
#include "demo_programme.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>

namespace audio_metrics_tool {
namespace {

// Peak, count and energy cover both channels together, while high_share looks at the left one.
struct PassageStats {
  float peak = 0;
  size_t at_full_scale = 0;
  double energy = 0;
  double downmix_energy = 0;
  // Share of the left channel's energy above 6 kHz in a frame mid-passage.
  double high_share = 0;
};

// Sums a plain DFT over 2048 samples starting at the middle, so the input needs at least 4095
// samples. Silence would divide zero by zero.
double high_share(const std::vector<float>& left) {
  constexpr size_t kFrame = 2048;
  // 2048 * 6000 / 48000 = 256, the bin that lies exactly at 6 kHz.
  constexpr size_t kFirstHighBin = kFrame * 6000 / 48000;
  const size_t start = left.size() / 2;
  double high = 0, total = 0;
  // Starting at bin 1 keeps a constant offset out of the total.
  for (size_t k = 1; k <= kFrame / 2; ++k) {
    std::complex<double> bin = 0;
    for (size_t n = 0; n < kFrame; ++n) {
      bin += double(left[start + n]) * std::polar(1.0, -2 * M_PI * double(k * n) / kFrame);
    }
    total += std::norm(bin);
    if (k >= kFirstHighBin) high += std::norm(bin);
  }
  return high / total;
}

// Reads a whole passage in odd-sized pieces.
PassageStats measure(DemoPassage passage) {
  DemoProgramme demo(passage);
  PassageStats s;
  std::vector<float> piece(2 * 1001);
  std::vector<float> left;
  int64_t frames = 0;
  // 1001 does not divide the 144000 frames, so the last piece is a short one of 857 and the loop
  // must use the returned count.
  for (int64_t got; (got = demo.read(piece.data(), 1001)) > 0; frames += got) {
    for (int64_t i = 0; i < got; ++i) {
      const float l = piece[2 * i], r = piece[2 * i + 1];
      s.peak = std::max({s.peak, std::fabs(l), std::fabs(r)});
      s.at_full_scale += (std::fabs(l) == 1.0f) + (std::fabs(r) == 1.0f);
      s.energy += double(l) * l + double(r) * r;
      s.downmix_energy += (double(l) + r) * (double(l) + r);
      left.push_back(l);
    }
  }
  EXPECT_EQ(frames, demo.format().frames) << DemoProgramme::name(passage);
  s.high_share = high_share(left);
  return s;
}

TEST(DemoProgramme, EachPassageHasItsFault) {
  const PassageStats clean = measure(DemoPassage::kClean);
  const PassageStats clipped = measure(DemoPassage::kClipped);
  const PassageStats band_limited = measure(DemoPassage::kBandLimited);
  const PassageStats out_of_phase = measure(DemoPassage::kOutOfPhase);

  EXPECT_LT(clean.peak, 0.5f);
  EXPECT_EQ(clean.at_full_scale, 0u);
  // The passage has 2 * 144000 = 288000 samples, so the bound is 288.
  EXPECT_GT(clipped.at_full_scale, 2u * 48000 * 3 / 1000) << "at least 0.1% of the samples";
  EXPECT_GT(clean.high_share, 1e-3);
  EXPECT_LT(band_limited.high_share, 1e-3 * clean.high_share) << "the highs are gone";
  // Exact zero is a fair demand: the sum of squares vanishes only if each right sample is the
  // exact negative of the left one.
  EXPECT_EQ(out_of_phase.downmix_energy, 0.0);
  EXPECT_GT(out_of_phase.energy, 0.0);
}

TEST(DemoProgramme, FormatAndNames) {
  const char* const names[] = {"demo:clean", "demo:clipped", "demo:band-limited",
                               "demo:out-of-phase"};
  // The names are matched by index, so kPassages must keep this order.
  for (size_t i = 0; i < 4; ++i) {
    const DemoPassage passage = DemoProgramme::kPassages[i];
    EXPECT_STREQ(DemoProgramme::name(passage), names[i]);
    DemoProgramme demo(passage);
    EXPECT_EQ(demo.format().sample_rate, 48000) << names[i];
    EXPECT_EQ(demo.format().channels, 2) << names[i];
    EXPECT_EQ(demo.format().frames, 48000 * 3) << names[i];
  }
}

}  // namespace
}  // namespace audio_metrics_tool
