// The facade as an application drives it: 4096-frame interleaved blocks,
// all measurements on, and each measurement alone.
#include <audio_metrics_lite/RadizIzedevuDaza.h>
#include <benchmark/benchmark.h>

#include <string>

#include "bench_material.h"
#include "bench_registry.h"
#include "heap_counter.h"

namespace aml_bench {

namespace {

using NORVA::RadizIzedevuDaza::RadizIzedevuDaza;

struct Selection {
  const char* name;
  Measurements on;
  bool needs_stereo;
};

Measurements only(bool Measurements::*switch_on) {
  Measurements m{false, false, false, false, false, false};
  m.*switch_on = true;
  return m;
}

// Whether the report of a short stream with this configuration carries the
// true peak (builds without it ignore the key).
bool reports_true_peak(Format format, const Measurements& on) {
  RadizIzedevuDaza engine;
  if (engine.init() != 0 ||
      engine.prepare(engine_config(format.sample_rate, format.channels, on)) != 0) {
    return false;
  }
  BlockCursor cursor(programme(format.sample_rate, format.channels));
  engine.process(const_cast<float*>(cursor.next()), kBlockFrames, format.channels);
  return engine.get_result().find("\"true_peak\"") != std::string::npos;
}

void run_pipeline(benchmark::State& state, Format format, Measurements on) {
  const Material& material = programme(format.sample_rate, format.channels);
  RadizIzedevuDaza engine;
  if (engine.init() != 0 ||
      engine.prepare(engine_config(format.sample_rate, format.channels, on)) != 0) {
    state.SkipWithError("prepare failed");
    return;
  }
  if (on.true_peak && !reports_true_peak(format, on)) {
    state.SkipWithError("this build has no true peak");
    return;
  }
  BlockCursor cursor(material);
  const uint64_t calls_before = new_calls();
  // One pass over the material first: the loudness windows fill and the
  // histograms meet the material's levels, as in a stream under way.
  for (long b = 0; b < material.blocks(); ++b) {
    engine.process(const_cast<float*>(cursor.next()), kBlockFrames, format.channels);
  }
  for (auto _ : state) {
    if (engine.process(const_cast<float*>(cursor.next()), kBlockFrames, format.channels) != 0) {
      state.SkipWithError("process failed");
      break;
    }
  }
  // Read before the counters below allocate their own entries. Counted from
  // the first block after prepare, the warm-up pass included.
  const uint64_t allocations = new_calls() - calls_before;
  const double blocks = static_cast<double>(state.iterations());
  const double fed = blocks + static_cast<double>(material.blocks());
  state.counters[kRealTimeFactor] = benchmark::Counter(
      blocks * kBlockFrames / format.sample_rate, benchmark::Counter::kIsRate);
  state.counters["allocs_per_call"] =
      static_cast<double>(allocations) / fed;
}

}  // namespace

const std::vector<Format>& throughput_formats() {
  static const std::vector<Format> formats = {{44100, 1}, {44100, 2}, {48000, 1}, {48000, 2}};
  return formats;
}

std::string format_suffix(const Format& format) {
  return std::to_string(format.sample_rate) + "/" + std::to_string(format.channels);
}

void register_pipeline_benchmarks() {
  const Selection selections[] = {
      {"all", Measurements{}, false},
      {"all_true_peak", Measurements{true, true, true, true, true, true}, false},
      {"clipping", only(&Measurements::clipping), false},
      {"loudness", only(&Measurements::loudness), false},
      {"phase_check", only(&Measurements::phase_check), true},
      {"rms_stats", only(&Measurements::rms_stats), false},
      {"cutoff_freq", only(&Measurements::cutoff_freq), false},
  };
  for (const Selection& s : selections) {
    for (const Format& f : throughput_formats()) {
      if (s.needs_stereo && f.channels < 2) continue;
      const std::string name = std::string("pipeline/") + s.name + "/" + format_suffix(f);
      benchmark::RegisterBenchmark(name.c_str(), run_pipeline, f, s.on)
          ->Unit(benchmark::kMicrosecond);
    }
  }
}

}  // namespace aml_bench
