// The per-channel FIFOs of one processor family, cut into blocks of the
// family's hop.
#ifndef AUDIO_METRICS_LITE_PROCESSOR_FAMILY_H
#define AUDIO_METRICS_LITE_PROCESSOR_FAMILY_H

#include <algorithm>
#include <array>
#include <cassert>
#include <cstdint>
#include <memory>
#include <vector>

#include "cycle_fifo_buffer.h"
#include "engine_config.h"
#include "processor/audio_metric_processor.h"

namespace NORVA {
namespace RadizIzedevuDaza {

// Where a block is assembled: one scratch vector per channel (shared by both
// families) and the channel pointer list of the AudioBlock, in fixed storage
// so that delivering a block allocates nothing.
struct BlockScratch {
  std::vector<std::vector<float>> channels;
  std::array<const float*, kMaxChannels + 1> pointers{};
};

class ProcessorFamily {
 public:
  // Replaces the FIFOs by `num_channels` new ones, each reserving room for
  // `fifo_hint` samples. Returns false when a reservation failed.
  bool rebuild(int32_t num_channels, int32_t hop, uint32_t fifo_hint);

  // Makes room for `n` more samples in every FIFO; false, with no sample
  // taken, when one of them cannot grow.
  bool make_room(uint32_t n);

  // Takes `n` new samples of every channel (after make_room(n)) and hands
  // every whole hop of the buffered and new samples to `deliver`, one block
  // each, in order; less than a hop stays buffered. A hop that lies wholly
  // within the new samples is handed over where the caller holds it; the
  // samples that complete the buffered hop are copied once, beside it, and
  // only those left over pass through the FIFOs.
  template <typename Deliver>
  void deliver_through(const float* const* data, uint32_t n, BlockScratch& scratch,
                       Deliver&& deliver) {
    if (fifos_.empty()) return;
    const auto hop = static_cast<uint32_t>(hop_);
    const uint32_t held = fifos_[0]->count();
    uint32_t taken = 0;
    // Every call ends with less than a hop buffered.
    assert(held < hop);
    if (held > 0 && n >= hop - held) {
      // The buffered samples and the first new ones meet in the scratch
      // vectors, so the new ones are copied once, not into the FIFO and out.
      taken = hop - held;
      deliver_joined(data, held, taken, scratch, deliver);
    } else if (held > 0) {
      // Not enough to complete the hop: all of it waits in the FIFOs.
      taken = n;
      write(data, 0, taken);
    }
    const auto num_channels = static_cast<int32_t>(fifos_.size());
    for (; n - taken >= hop && hop > 0; taken += hop) {
      for (int32_t c = 0; c < num_channels; ++c) scratch.pointers[c] = data[c] + taken;
      scratch.pointers[num_channels] = nullptr;
      deliver(AudioBlock{num_channels, hop_, scratch.pointers.data()});
    }
    write(data, taken, n - taken);
  }

  // Hands what is left (less than a hop) to `deliver` as one shorter block;
  // nothing when the FIFOs are empty.
  template <typename Deliver>
  void deliver_rest(BlockScratch& scratch, Deliver&& deliver) {
    if (fifos_.empty() || fifos_[0]->count() == 0) return;
    deliver_block(scratch, fifos_[0]->count(), deliver);
  }

 private:
  template <typename Deliver>
  void deliver_block(BlockScratch& scratch, uint32_t length, Deliver& deliver) {
    const int32_t num_channels = static_cast<int32_t>(fifos_.size());
    for (int32_t c = 0; c < num_channels; ++c) {
      float* destination = scratch.channels[c].data();
      fifos_[c]->read(destination, length);
      scratch.pointers[c] = destination;
    }
    scratch.pointers[num_channels] = nullptr;
    const AudioBlock block{num_channels, static_cast<int32_t>(length),
                           scratch.pointers.data()};
    deliver(block);
  }

  // The `held` buffered samples of every channel followed by its first
  // `fresh` new samples, handed to `deliver` as one block.
  template <typename Deliver>
  void deliver_joined(const float* const* data, uint32_t held, uint32_t fresh,
                      BlockScratch& scratch, Deliver& deliver) {
    const int32_t num_channels = static_cast<int32_t>(fifos_.size());
    for (int32_t c = 0; c < num_channels; ++c) {
      float* destination = scratch.channels[c].data();
      fifos_[c]->read(destination, held);
      std::copy(data[c], data[c] + fresh, destination + held);
      scratch.pointers[c] = destination;
    }
    scratch.pointers[num_channels] = nullptr;
    const AudioBlock block{num_channels, static_cast<int32_t>(held + fresh),
                           scratch.pointers.data()};
    deliver(block);
  }

  // Samples first .. first + n - 1 of every channel into its FIFO.
  void write(const float* const* data, uint32_t first, uint32_t n);

  std::vector<std::unique_ptr<CycleFifoBufferX>> fifos_;
  int32_t hop_ = 0;
};

}  // namespace RadizIzedevuDaza
}  // namespace NORVA

#endif  // AUDIO_METRICS_LITE_PROCESSOR_FAMILY_H
