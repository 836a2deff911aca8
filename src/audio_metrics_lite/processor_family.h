// The per-channel FIFOs of one processor family, cut into blocks of the
// family's hop.
#ifndef AUDIO_METRICS_LITE_PROCESSOR_FAMILY_H
#define AUDIO_METRICS_LITE_PROCESSOR_FAMILY_H

#include <array>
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

  // Appends `n` samples of every channel. All FIFOs take the samples or none
  // does (false), so the channels stay level.
  bool append(const float* const* data, uint32_t n);

  // Hands every whole hop buffered in the FIFOs to `deliver` as one block.
  template <typename Deliver>
  void deliver_hops(BlockScratch& scratch, Deliver&& deliver) {
    while (!fifos_.empty() && fifos_[0]->count() >= static_cast<uint32_t>(hop_)) {
      deliver_block(scratch, static_cast<uint32_t>(hop_), deliver);
    }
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

  std::vector<std::unique_ptr<CycleFifoBufferX>> fifos_;
  int32_t hop_ = 0;
};

}  // namespace RadizIzedevuDaza
}  // namespace NORVA

#endif  // AUDIO_METRICS_LITE_PROCESSOR_FAMILY_H
