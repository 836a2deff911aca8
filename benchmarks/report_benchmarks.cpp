// What a report costs as the stream grows, what one engine holds on the
// heap after a long stream, and whether a digital silence after loud audio
// (filter states decaying towards subnormal numbers) slows processing down.
#include <audio_metrics_lite/RadizIzedevuDaza.h>
#include <benchmark/benchmark.h>
#include <ebur128.h>

#include <map>
#include <memory>
#include <string>

#include "bench_material.h"
#include "bench_registry.h"
#include "heap_counter.h"

namespace aml_bench {

namespace {

using NORVA::RadizIzedevuDaza::RadizIzedevuDaza;

constexpr Format kReportFormat = {48000, 2};
// The heap benchmark names and the KiB_..._600s counters spell out this length and kReportFormat
// as plain text, so a change to either constant needs those strings changed with it.
constexpr int kHeapStreamSeconds = 600;
// The loud passage before the silence, and how much silence precedes the
// timed blocks: long enough for the K-weighting states to have decayed
// through the whole normal range.
constexpr int kLoudSeconds = 10;
constexpr int kSilenceBeforeTimingSeconds = 10;

// Rounds up, so the blocks cover at least the time asked for. Were a block 4096 frames, 10 s at
// 48000 Hz would be 480000 frames, or 117.19 blocks, and 118 would be fed. The cast widens before
// the multiplication.
long blocks_for(int seconds, int sample_rate) {
  return (static_cast<long>(seconds) * sample_rate + kBlockFrames - 1) / kBlockFrames;
}

// Gives back null if either init or prepare refuses, and prepare runs only once init has
// succeeded. Callers have to test the pointer before feeding.
std::unique_ptr<RadizIzedevuDaza> prepared_engine(const Format& f, const Measurements& on,
                                                  int duration_seconds) {
  auto engine = std::make_unique<RadizIzedevuDaza>();
  if (engine->init() != 0 ||
      engine->prepare(engine_config(f.sample_rate, f.channels, on, duration_seconds)) != 0) {
    return nullptr;
  }
  return engine;
}

// The cursor is taken by reference, so a later feed or a timed loop goes on from the block where
// this one stopped.
void feed(RadizIzedevuDaza& engine, BlockCursor& cursor, long blocks, int channels) {
  for (long b = 0; b < blocks; ++b) {
    engine.process(const_cast<float*>(cursor.next()), kBlockFrames, channels);
  }
}

// An engine that has analysed the given material for the given time; built
// once per benchmark name, since feeding an hour takes a while.
RadizIzedevuDaza* fed_engine(const std::string& key, const Material& material, int seconds) {
  // The benchmark library may call a benchmark function several times while it settles on an
  // iteration count; the static map lets those calls share one fed engine. On a hit the material
  // and seconds are ignored, so a key must stand for exactly one pair of them. The engines live
  // until the program ends.
  static std::map<std::string, std::unique_ptr<RadizIzedevuDaza>> engines;
  auto& slot = engines[key];
  // A failed prepare leaves the slot null, so the next call with the same key tries again.
  if (!slot) {
    slot = prepared_engine({material.sample_rate, material.channels}, Measurements{}, seconds);
    if (!slot) return nullptr;
    BlockCursor cursor(material);
    feed(*slot, cursor, blocks_for(seconds, material.sample_rate), material.channels);
  }
  return slot.get();
}

void run_get_result(benchmark::State& state, std::string key, const Material* material,
                    int seconds) {
  // Feeding happens before the timed loop, and nothing is fed inside it, so each iteration asks
  // for a report on the same stream.
  RadizIzedevuDaza* engine = fed_engine(key, *material, seconds);
  if (engine == nullptr) {
    state.SkipWithError("prepare failed");
    return;
  }
  std::size_t report_bytes = 0;
  for (auto _ : state) {
    std::string report = engine->get_result();
    report_bytes = report.size();
    benchmark::DoNotOptimize(report);
  }
  // The size is that of the last report; zero means the engine gave an empty string, whose timing
  // would say nothing about a real report.
  if (report_bytes == 0) state.SkipWithError("empty report");
  state.counters["report_bytes"] = static_cast<double>(report_bytes);
  state.counters["stream_s"] = seconds;
}

// Heap held by one engine after a 600 s stream: counted around its whole
// life, so it includes the FFT libraries' own allocations.
void run_engine_heap(benchmark::State& state) {
  // Fetched before the baselines are read, so the material's own memory stays out of the
  // differences.
  const Material& material = programme(kReportFormat.sample_rate, kReportFormat.channels);
  int64_t after_prepare = 0, after_stream = 0, after_report = 0, new_after_stream = 0;
  for (auto _ : state) {
    const int64_t base = malloc_live_bytes();
    const int64_t new_base = new_live_bytes();
    {
      // The inner scope destroys the engine before the next iteration reads its baseline;
      // otherwise that baseline would already contain an engine.
      auto engine = prepared_engine(kReportFormat, Measurements{}, kHeapStreamSeconds);
      if (!engine) {
        state.SkipWithError("prepare failed");
        return;
      }
      after_prepare = malloc_live_bytes() - base;
      BlockCursor cursor(material);
      feed(*engine, cursor, blocks_for(kHeapStreamSeconds, kReportFormat.sample_rate),
           kReportFormat.channels);
      after_stream = malloc_live_bytes() - base;
      new_after_stream = new_live_bytes() - new_base;
      // The returned string is gone by the end of this statement, so the next reading shows what
      // the engine itself still holds after reporting, not the report text.
      benchmark::DoNotOptimize(engine->get_result());
      after_report = malloc_live_bytes() - base;
    }
  }
  state.counters["KiB_after_prepare"] = static_cast<double>(after_prepare) / 1024.0;
  state.counters["KiB_after_600s"] = static_cast<double>(after_stream) / 1024.0;
  state.counters["KiB_after_report"] = static_cast<double>(after_report) / 1024.0;
  state.counters["KiB_by_new_600s"] = static_cast<double>(new_after_stream) / 1024.0;
}

// The same for libebur128, for comparison.
void run_peer_heap(benchmark::State& state) {
  const Material& material = programme(kReportFormat.sample_rate, kReportFormat.channels);
  int64_t after_stream = 0;
  for (auto _ : state) {
    const int64_t base = malloc_live_bytes();
    // Without the histogram mode libebur128 keeps a list of block energies, so its heap grows with
    // the stream length.
    ebur128_state* meter =
        ebur128_init(kReportFormat.channels, kReportFormat.sample_rate,
                     EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_M | EBUR128_MODE_S);
    BlockCursor cursor(material);
    for (long b = 0; b < blocks_for(kHeapStreamSeconds, kReportFormat.sample_rate); ++b) {
      ebur128_add_frames_float(meter, cursor.next(), kBlockFrames);
    }
    // Has to be read before ebur128_destroy, which frees what is being counted.
    after_stream = malloc_live_bytes() - base;
    ebur128_destroy(&meter);
  }
  state.counters["KiB_after_600s"] = static_cast<double>(after_stream) / 1024.0;
}

// Per-block time of loud audio, and of silence that follows loud audio.
void run_denormal(benchmark::State& state, Format f, Measurements on, bool silent) {
  const Material& loud = programme(f.sample_rate, f.channels);
  const Material& quiet = silence(f.sample_rate, f.channels);
  // The 600 here is only the duration announced in the configuration; how much is really fed
  // depends on the iteration count.
  auto engine = prepared_engine(f, on, 600);
  if (!engine) {
    state.SkipWithError("prepare failed");
    return;
  }
  BlockCursor loud_cursor(loud);
  BlockCursor quiet_cursor(quiet);
  // Both variants hear the loud passage first and outside the timing, so they differ only in what
  // follows it.
  feed(*engine, loud_cursor, blocks_for(kLoudSeconds, f.sample_rate), f.channels);
  if (silent) {
    feed(*engine, quiet_cursor, blocks_for(kSilenceBeforeTimingSeconds, f.sample_rate),
         f.channels);
  }
  // Either way the timed blocks continue the stream already fed, with no jump back to the start of
  // the material.
  BlockCursor& cursor = silent ? quiet_cursor : loud_cursor;
  for (auto _ : state) {
    engine->process(const_cast<float*>(cursor.next()), kBlockFrames, f.channels);
  }
  // The value is the seconds of audio processed, and kIsRate divides it by the elapsed time: 100 s
  // of audio in 0.5 s shows as 200.
  state.counters[kRealTimeFactor] = benchmark::Counter(
      static_cast<double>(state.iterations()) * kBlockFrames / f.sample_rate,
      benchmark::Counter::kIsRate);
}

}  // namespace

// The material is passed on by address and read only when the benchmarks run, so it must outlive
// this function. Each get_result name also serves as the key of the engine cache, so it has to
// carry both the material and the length.
void register_report_benchmarks() {
  const Material& material = programme(kReportFormat.sample_rate, kReportFormat.channels);
  for (int seconds : {10, 60, 600, 3600}) {
    const std::string name = "get_result/programme/" + std::to_string(seconds) + "s";
    benchmark::RegisterBenchmark(name.c_str(), run_get_result, name, &material, seconds)
        ->Unit(benchmark::kMicrosecond);
  }
  const Material& square = clipped_square(kReportFormat.sample_rate, kReportFormat.channels);
  for (int seconds : {60, 600}) {
    const std::string name = "get_result/clipped_square/" + std::to_string(seconds) + "s";
    benchmark::RegisterBenchmark(name.c_str(), run_get_result, name, &square, seconds)
        ->Unit(benchmark::kMicrosecond);
  }

  // One iteration is enough, since the result is a byte count and not a time, and each iteration
  // feeds the whole 600 s again.
  benchmark::RegisterBenchmark("heap/engine/600s/48000/2", run_engine_heap)
      ->Iterations(1)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("heap/libebur128/600s/48000/2", run_peer_heap)
      ->Iterations(1)
      ->Unit(benchmark::kMillisecond);

  struct Selection {
    const char* name;
    Measurements on;
  };
  // The flags are set by position: reordering the fields of Measurements would change what runs
  // under the "loudness" label without a compile error.
  const Selection selections[] = {{"all", Measurements{}},
                                  {"loudness", Measurements{false, true, false, false, false}}};
  // Two formats, two selections and loud or silent give eight benchmarks; each loud one is the
  // reference for the silent one with the same format and selection.
  for (const Format& f : {Format{48000, 2}, Format{44100, 1}}) {
    for (const Selection& s : selections) {
      for (bool silent : {false, true}) {
        const std::string name = std::string("denormal/") + s.name + "/" +
                                 (silent ? "silence_after_loud/" : "loud/") + format_suffix(f);
        benchmark::RegisterBenchmark(name.c_str(), run_denormal, f, s.on, silent)
            ->Unit(benchmark::kMicrosecond);
      }
    }
  }
}

}  // namespace aml_bench
