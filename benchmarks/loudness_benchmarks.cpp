// Loudness three ways on the same samples: libebur128 with integrated
// loudness, range, momentary and short-term on; our loudness meter as the
// processor the engine drives; and the bound below both, the two K-weighting
// biquads alone on our IIR engine, run in one pass as the meter runs them
// (the one part of loudness that is serial from sample to sample).
#include <benchmark/benchmark.h>
#include <ebur128.h>

#include <string>
#include <vector>

#include "bench_material.h"
#include "bench_registry.h"
#include "dravik/iir.h"
#include "dravik/second_order_iir_filter.h"
#include "processor/audio_metric_processor.h"
#include "processor/loudness_meter.h"

namespace aml_bench {

namespace {

using NORVA::RadizIzedevuDaza::AudioBlock;
using NORVA::RadizIzedevuDaza::LoudnessMeter;
using NORVA::RadizIzedevuDaza::ProcessParams;

// K-weighting at 48 kHz after ITU-R BS.1770: high-shelf pre-filter and
// high-pass, re-designed for other rates by SecondOrderIIRFilter.
constexpr double kPreFilter[5] = {1.53512485958697, -2.69169618940638, 1.19839281085285,
                                  -1.69065929318241, 0.73248077421585};
constexpr double kHighPass[5] = {1.0, -2.0, 1.0, -1.99004745483398, 0.99007225036621};

// The short hop at 44.1 kHz, as the engine scales it.
constexpr int kHopShortAt44k1 = 1024;

void add_rate_counter(benchmark::State& state, const Format& format) {
  state.counters[kRealTimeFactor] = benchmark::Counter(
      static_cast<double>(state.iterations()) * kBlockFrames / format.sample_rate,
      benchmark::Counter::kIsRate);
}

void run_libebur128(benchmark::State& state, Format format) {
  const Material& material = programme(format.sample_rate, format.channels);
  ebur128_state* meter =
      ebur128_init(static_cast<unsigned>(format.channels), static_cast<unsigned long>(format.sample_rate),
                   EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_M | EBUR128_MODE_S);
  if (meter == nullptr) {
    state.SkipWithError("ebur128_init failed");
    return;
  }
  BlockCursor cursor(material);
  for (long b = 0; b < material.blocks(); ++b) {
    ebur128_add_frames_float(meter, cursor.next(), kBlockFrames);
  }
  for (auto _ : state) {
    if (ebur128_add_frames_float(meter, cursor.next(), kBlockFrames) != EBUR128_SUCCESS) {
      state.SkipWithError("ebur128_add_frames_float failed");
      break;
    }
  }
  double integrated = 0;
  ebur128_loudness_global(meter, &integrated);
  benchmark::DoNotOptimize(integrated);
  ebur128_destroy(&meter);
  add_rate_counter(state, format);
}

// Channel pointers into the planar material, one block at a time.
class PlanarCursor {
 public:
  explicit PlanarCursor(const Material& material)
      : material_(material), pointers_(material.channels + 1, nullptr) {}
  const float* const* next() {
    for (int c = 0; c < material_.channels; ++c) {
      pointers_[c] = material_.planar[c].data() + position_ * kBlockFrames;
    }
    position_ = (position_ + 1) % material_.blocks();
    return pointers_.data();
  }

 private:
  const Material& material_;
  std::vector<const float*> pointers_;
  long position_ = 0;
};

void run_meter(benchmark::State& state, Format format) {
  const Material& material = programme(format.sample_rate, format.channels);
  LoudnessMeter meter(true);
  ProcessParams params;
  params.sample_rate = format.sample_rate;
  params.num_channels = format.channels;
  params.block_size = static_cast<int>(static_cast<long long>(kHopShortAt44k1) *
                                       format.sample_rate / 44100);
  params.max_samples = 600 * format.sample_rate;
  meter.prepare(params);
  PlanarCursor cursor(material);
  AudioBlock block;
  block.num_channels = format.channels;
  block.num_samples = kBlockFrames;
  for (long b = 0; b < material.blocks(); ++b) {
    block.channels = cursor.next();
    meter.process(block);
  }
  for (auto _ : state) {
    block.channels = cursor.next();
    meter.process(block);
  }
  float integrated = meter.integrated_loudness();
  benchmark::DoNotOptimize(integrated);
  add_rate_counter(state, format);
}

std::vector<float> engine_coefficients(const dravik::SecondOrderIIRFilter& stage, float form) {
  const dravik::BiquadCoefficients& c = stage.coefficients();
  return {form,
          static_cast<float>(c.b0),
          static_cast<float>(c.b1),
          static_cast<float>(c.b2),
          1.0f,
          static_cast<float>(c.a1),
          static_cast<float>(c.a2)};
}

void run_limit(benchmark::State& state, Format format) {
  const Material& material = programme(format.sample_rate, format.channels);
  dravik::SecondOrderIIRFilter pre_filter(kPreFilter[0], kPreFilter[1], kPreFilter[2],
                                          kPreFilter[3], kPreFilter[4]);
  dravik::SecondOrderIIRFilter high_pass(kHighPass[0], kHighPass[1], kHighPass[2],
                                         kHighPass[3], kHighPass[4]);
  pre_filter.design(format.sample_rate, format.channels);
  high_pass.design(format.sample_rate, format.channels);
  // One channel on the engine's mono form, two as the lanes of its stereo
  // form, exactly as the loudness analyser runs them.
  const float form = format.channels == 1 ? 1.0f : 2.0f;
  dravik::IIR<float> stage1;
  dravik::IIR<float> stage2;
  stage1.set_coefficients(engine_coefficients(pre_filter, form));
  stage2.set_coefficients(engine_coefficients(high_pass, form));

  std::vector<std::vector<float>> output(format.channels, std::vector<float>(kBlockFrames));
  std::vector<float*> inputs(format.channels);
  std::vector<float*> outputs(format.channels);
  for (int c = 0; c < format.channels; ++c) outputs[c] = output[c].data();
  PlanarCursor cursor(material);
  auto filter_block = [&] {
    const float* const* block = cursor.next();
    for (int c = 0; c < format.channels; ++c) inputs[c] = const_cast<float*>(block[c]);
    dravik::IIR<float>::process_cascade(stage1, stage2, inputs, outputs, kBlockFrames);
  };
  for (long b = 0; b < material.blocks(); ++b) filter_block();
  for (auto _ : state) {
    filter_block();
    benchmark::DoNotOptimize(output[0][kBlockFrames - 1]);
  }
  add_rate_counter(state, format);
}

}  // namespace

void register_loudness_benchmarks() {
  for (const Format& f : throughput_formats()) {
    const std::string suffix = format_suffix(f);
    benchmark::RegisterBenchmark(("peer/libebur128/" + suffix).c_str(), run_libebur128, f)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("meter/" + suffix).c_str(), run_meter, f)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("limit/" + suffix).c_str(), run_limit, f)
        ->Unit(benchmark::kMicrosecond);
  }
}

}  // namespace aml_bench
