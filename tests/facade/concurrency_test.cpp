// Threads: release from another thread, and independent engines in
// parallel. Run under ThreadSanitizer by scripts/test-sanitizers.sh.
#include <audio_metrics_lite/RadizIzedevuDaza.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "support/config_documents.h"
#include "support/output_capture.h"

namespace {

using NORVA::RadizIzedevuDaza::RadizIzedevuDaza;
using aml_test::make_config;

// Checks engines across threads in two ways. First, four differently seeded streams are analysed
// one after another and then at once, and the reports must match as text. Second, one engine is
// released while a worker is still feeding it, and the refusal status is what ends the worker's
// loop.
constexpr int kStatusError = NORVA::RadizIzedevuDaza::ERROR_AUDIO_METRICS_LITE_STATUS_ERROR;

// A stereo stream that differs per seed, analysed from start to end.
std::string analyse(int seed, int blocks) {
  RadizIzedevuDaza engine;
  engine.init();
  engine.prepare(make_config(48000, 2, 4096));
  std::vector<float> frames(2 * 4096);
  const float frequency = 0.01f + 0.003f * seed;
  for (int b = 0; b < blocks; ++b) {
    for (int i = 0; i < 4096; ++i) {
      // Counted from the start of the stream, so the phase carries over between blocks; values up
      // to 163840 are exact in a float.
      const float t = static_cast<float>(b * 4096 + i);
      frames[2 * i] = 0.5f * std::sin(frequency * t);
      frames[2 * i + 1] = 0.3f * std::sin(frequency * 1.5f * t + seed);
    }
    engine.process(frames.data(), 4096, 2);
  }
  engine.process_tail();
  return engine.get_result();
}

TEST(Concurrency, ParallelEnginesMatchSerialRuns) {
  constexpr int kEngines = 4;
  constexpr int kBlocks = 40;
  std::vector<std::string> serial(kEngines), parallel(kEngines);
  for (int e = 0; e < kEngines; ++e) serial[e] = analyse(e, kBlocks);
  std::vector<std::thread> threads;
  for (int e = 0; e < kEngines; ++e) {
    // The index is captured by value because the loop variable moves on. Each thread writes only
    // its own element of a vector sized beforehand, so no lock is needed.
    threads.emplace_back([&parallel, e] { parallel[e] = analyse(e, kBlocks); });
  }
  for (auto& thread : threads) thread.join();
  for (int e = 0; e < kEngines; ++e) {
    EXPECT_FALSE(serial[e].empty());
    EXPECT_EQ(parallel[e], serial[e]) << "engine " << e;
  }
}

TEST(Concurrency, ReleaseFromAnotherThreadStopsProcessing) {
  RadizIzedevuDaza engine;
  engine.init();
  ASSERT_EQ(engine.prepare(make_config(48000, 2, 4096)), 0);
  std::vector<float> frames(2 * 4096, 0.25f);
  std::atomic<int> processed{0};
  aml_test::StderrCapture log;  // the refused calls log a line each

  // The worker has no stop flag: it leaves only when process returns a nonzero status.
  std::thread worker([&] {
    while (engine.process(frames.data(), 4096, 2) == 0) ++processed;
  });
  while (processed.load() < 5) std::this_thread::yield();
  engine.release();
  // Joined before the checks below, so the count is final.
  worker.join();

  // Every call that starts after release is refused.
  EXPECT_EQ(engine.process(frames.data(), 4096, 2), kStatusError);
  EXPECT_EQ(engine.get_result(), "");
  EXPECT_GE(processed.load(), 5);
}

}  // namespace
