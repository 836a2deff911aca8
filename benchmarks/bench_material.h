// The material every benchmark feeds: the same samples go to our engine, to
// libebur128 and to the bare K-weighting filters, so their timings compare.
#ifndef AML_BENCHMARKS_BENCH_MATERIAL_H
#define AML_BENCHMARKS_BENCH_MATERIAL_H

#include <cstddef>
#include <string>
#include <vector>

namespace aml_bench {

// Frames per process call, as an application on a phone would deliver them.
constexpr int kBlockFrames = 4096;

// A stretch of audio, interleaved and planar.
struct Material {
  int sample_rate = 0;
  int channels = 0;
  std::vector<float> interleaved;
  std::vector<std::vector<float>> planar;

  long frames() const { return static_cast<long>(planar.empty() ? 0 : planar[0].size()); }
  long blocks() const { return frames() / kBlockFrames; }
  const float* interleaved_block(long block) const {
    return interleaved.data() + static_cast<std::size_t>(block) * kBlockFrames * channels;
  }
};

// About 32 s of programme-like audio (a whole number of blocks): phrases of
// a few harmonic partials over coloured noise whose level moves over 25 dB,
// the right channel partly decorrelated from the left. Built once per
// format and kept.
const Material& programme(int sample_rate, int channels);

// A full-scale square wave that sits on the clip level, three samples up
// and three down: a clipping event every few samples.
const Material& clipped_square(int sample_rate, int channels);

// Digital silence, one block's worth is enough since it repeats.
const Material& silence(int sample_rate, int channels);

// Walks a material block by block, starting over at its end.
class BlockCursor {
 public:
  explicit BlockCursor(const Material& material) : material_(material) {}
  const float* next() {
    const float* block = material_.interleaved_block(position_);
    position_ = (position_ + 1) % material_.blocks();
    return block;
  }

 private:
  const Material& material_;
  long position_ = 0;
};

// Which measurements a configuration turns on.
struct Measurements {
  bool clipping = true;
  bool loudness = true;
  bool phase_check = true;
  bool rms_stats = true;
  bool cutoff_freq = true;
  // The opt-in "true_peak" key of the loudness section.
  bool true_peak = false;
};

// The configuration document for a stream of the given format, blocks of
// kBlockFrames and an expected duration in seconds.
std::string engine_config(int sample_rate, int channels, const Measurements& on,
                          int duration_seconds = 600);

}  // namespace aml_bench

#endif  // AML_BENCHMARKS_BENCH_MATERIAL_H
