// No process call allocates, from the first block on: every buffer is sized
// by prepare. Counted by replacing the global allocation functions of this
// test program, which the shared library's calls resolve to.
#include <audio_metrics_lite/RadizIzedevuDaza.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "support/config_documents.h"


namespace {
// Runs a prepared engine over 20 seconds of generated audio per stream shape and adds up the heap
// requests made inside process. Both forms of operator new go through one function, which counts
// only while a flag is raised. The test raises that flag just around each process call, so its own
// signal generation, configuration and assertions stay out of the sum. The engine must be
// initialised and prepared before the counted loop starts.
std::atomic<long> g_allocations{0};
std::atomic<bool> g_counting{false};

// A request for zero bytes becomes one byte, because malloc(0) may return null and that would
// wrongly end in bad_alloc.
void* counted_allocation(std::size_t size) {
  if (g_counting.load(std::memory_order_relaxed)) g_allocations.fetch_add(1);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
}  // namespace

void* operator new(std::size_t size) { return counted_allocation(size); }
void* operator new[](std::size_t size) { return counted_allocation(size); }
// Memory now comes from malloc, so the deletes must be replaced too and end in free.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

using NORVA::RadizIzedevuDaza::RadizIzedevuDaza;

struct Stream {
  int sample_rate;
  int channels;
  int block_frames;
  bool true_peak = false;
};

class SteadyState : public testing::TestWithParam<Stream> {};

TEST_P(SteadyState, ProcessAllocatesNothing) {
  const Stream s = GetParam();
  RadizIzedevuDaza engine;
  ASSERT_EQ(engine.init(), 0);
  const std::string config =
      aml_test::make_config(s.sample_rate, s.channels, 4096,
                            {{"duration", 60}, {"true_peak", s.true_peak}});
  ASSERT_EQ(engine.prepare(config), 0);

  // A tone that neither clips nor goes silent, its level sweeping over
  // 40 dB every few seconds, so that the loudness histograms meet hundreds
  // of bins.
  std::vector<float> frames(static_cast<size_t>(s.block_frames) * s.channels);
  // Runs on across blocks, so tone and level continue over each block boundary.
  long position = 0;
  auto next_block = [&] {
    for (int i = 0; i < s.block_frames; ++i, ++position) {
      const double seconds = static_cast<double>(position) / s.sample_rate;
      // Level is 0.005 at 0 s, 0.05 at 3.5 s and nearly 0.5 just before 7 s, then starts over.
      const float level = static_cast<float>(0.005 * std::pow(100.0, std::fmod(seconds, 7.0) / 7.0));
      for (int c = 0; c < s.channels; ++c) {
        frames[static_cast<size_t>(i) * s.channels + c] =
            level * std::sin(0.05f * static_cast<float>(position % 100000) + c);
      }
    }
  };

  long calls = 0;
  long allocations = 0;
  // At 48000 Hz with 4096 frames this makes 235 calls, the last one passing the 20 second mark.
  for (long fed = 0; fed < 20L * s.sample_rate; fed += s.block_frames) {
    next_block();
    g_allocations = 0;
    g_counting = true;
    const int result = engine.process(frames.data(), s.block_frames, s.channels);
    // Lowered before the assertion, whose own allocations would otherwise count.
    g_counting = false;
    ASSERT_EQ(result, 0);
    allocations += g_allocations.load();
    ++calls;
  }
  EXPECT_EQ(allocations, 0) << "in " << calls << " process calls";
  EXPECT_FALSE(engine.get_result().empty());
}

INSTANTIATE_TEST_SUITE_P(Streams, SteadyState,
                         testing::Values(Stream{48000, 2, 4096}, Stream{44100, 1, 4096},
                                         Stream{44100, 2, 1000}, Stream{96000, 2, 333},
                                         Stream{44100, 2, 1000, true}),
                         [](const testing::TestParamInfo<Stream>& info) {
                           // Test names must be unique: two streams are 44100 Hz, 2 channels, 1000
                           // frames, and only the suffix separates them.
                           return std::to_string(info.param.sample_rate) + "Hz_" +
                                  std::to_string(info.param.channels) + "ch_" +
                                  std::to_string(info.param.block_frames) +
                                  (info.param.true_peak ? "_true_peak" : "");
                         });

}  // namespace
