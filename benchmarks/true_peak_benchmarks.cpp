// The true-peak processor on the loudness meter's material, to set its cost
// beside the meter's (meter/...): on programme, where the passes that cannot
// beat the peak so far are skipped, and on a steady tone, where none can be
// skipped and the interpolator runs on every sample.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "bench_material.h"
#include "bench_registry.h"
#include "processor/audio_metric_processor.h"
#include "processor/true_peak_meter.h"

namespace aml_bench {

namespace {

using NORVA::RadizIzedevuDaza::AudioBlock;
using NORVA::RadizIzedevuDaza::ProcessParams;
using NORVA::RadizIzedevuDaza::TruePeakMeter;

constexpr int kToneBlocks = 8;

// A steady -6 dBFS 997 Hz sine in every channel, planar.
std::vector<std::vector<float>> steady_tone(const Format& format) {
  const long frames = static_cast<long>(kToneBlocks) * kBlockFrames;
  std::vector<float> tone(frames);
  for (long i = 0; i < frames; ++i) {
    tone[i] = static_cast<float>(0.5 * std::sin(2.0 * 3.14159265358979323846 * 997.0 * i /
                                                format.sample_rate));
  }
  return std::vector<std::vector<float>>(format.channels, tone);
}

void run_true_peak(benchmark::State& state, const std::vector<std::vector<float>>& planar,
                   const Format& format) {
  TruePeakMeter meter(true);
  ProcessParams params;
  params.sample_rate = format.sample_rate;
  params.num_channels = format.channels;
  params.block_size = kBlockFrames;
  meter.prepare(params);
  const long blocks = static_cast<long>(planar[0].size()) / kBlockFrames;
  std::vector<const float*> channels(format.channels + 1, nullptr);
  AudioBlock block{format.channels, kBlockFrames, channels.data()};
  long position = 0;
  auto next_block = [&] {
    for (int c = 0; c < format.channels; ++c) {
      channels[c] = planar[c].data() + position * kBlockFrames;
    }
    meter.process(block);
    position = (position + 1) % blocks;
    // Each pass over the material is measured as a stream of its own, from
    // its first sample: the passes before its loudest moment count too.
    if (position == 0) meter.reset();
  };
  for (auto _ : state) next_block();
  float peak = meter.true_peak();
  benchmark::DoNotOptimize(peak);
  state.counters[kRealTimeFactor] = benchmark::Counter(
      static_cast<double>(state.iterations()) * kBlockFrames / format.sample_rate,
      benchmark::Counter::kIsRate);
}

void run_on_programme(benchmark::State& state, Format format) {
  run_true_peak(state, programme(format.sample_rate, format.channels).planar, format);
}

void run_on_tone(benchmark::State& state, Format format) {
  run_true_peak(state, steady_tone(format), format);
}

}  // namespace

void register_true_peak_benchmarks() {
  for (const Format& f : throughput_formats()) {
    const std::string suffix = format_suffix(f);
    benchmark::RegisterBenchmark(("true_peak/programme/" + suffix).c_str(), run_on_programme, f)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("true_peak/tone/" + suffix).c_str(), run_on_tone, f)
        ->Unit(benchmark::kMicrosecond);
  }
}

}  // namespace aml_bench
