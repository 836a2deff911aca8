// Feeding a processor block by block, the way the engine does.
#ifndef AUDIO_METRICS_LITE_TESTS_SUPPORT_BLOCK_FEEDING_H
#define AUDIO_METRICS_LITE_TESTS_SUPPORT_BLOCK_FEEDING_H

#include <algorithm>
#include <cstdint>
#include <vector>

#include "processor/audio_metric_processor.h"
#include "support/signals.h"

namespace aml_test {

// Fills consecutive blocks of `block` samples per channel (the last one
// shorter) with signal(c, first + t) and calls deliver(channels, n) for
// each; `channels` holds `num_channels` writable pointers and a final null.
// Every block is written fresh, so a callee may overwrite it.
template <typename Deliver>
void for_each_block(int num_channels, int64_t total, int block, const SampleFunction& signal,
                    Deliver&& deliver, int64_t first = 0) {
  std::vector<std::vector<float>> data(num_channels, std::vector<float>(block));
  std::vector<float*> pointers(num_channels + 1, nullptr);
  for (int64_t start = 0; start < total; start += block) {
    const int n = static_cast<int>(std::min<int64_t>(block, total - start));
    for (int c = 0; c < num_channels; ++c) {
      for (int i = 0; i < n; ++i) data[c][i] = signal(c, first + start + i);
      pointers[c] = data[c].data();
    }
    deliver(pointers.data(), n);
  }
}

// Hands `processor` the blocks of for_each_block as AudioBlocks.
template <typename Processor>
void feed(Processor& processor, int num_channels, int64_t total, int block,
          const SampleFunction& signal) {
  for_each_block(num_channels, total, block, signal, [&](float* const* channels, int n) {
    processor.process(NORVA::RadizIzedevuDaza::AudioBlock{num_channels, n, channels});
  });
}

// The samples of planar `channels` as a SampleFunction.
inline SampleFunction planar_signal(const std::vector<std::vector<float>>& channels) {
  return [&channels](int c, int64_t t) { return channels[c][static_cast<size_t>(t)]; };
}

}  // namespace aml_test

#endif  // AUDIO_METRICS_LITE_TESTS_SUPPORT_BLOCK_FEEDING_H
