/*
 * Keeps one FIFO per channel in step: rebuild replaces the set, make_room grows every FIFO, and
 * write then appends the same run to each.
 */
#include "processor_family.h"

namespace NORVA {
namespace RadizIzedevuDaza {

bool ProcessorFamily::rebuild(int32_t num_channels, int32_t hop, uint32_t fifo_hint) {
  std::vector<std::unique_ptr<CycleFifoBufferX>> fifos;
  fifos.reserve(num_channels);
  bool reserved = true;
  for (int32_t c = 0; c < num_channels; ++c) {
    fifos.push_back(std::make_unique<CycleFifoBufferX>(fifo_hint));
    reserved = reserved && fifos.back()->capacity() >= fifo_hint;
  }
  fifos_ = std::move(fifos);
  hop_ = hop;
  return reserved;
}

bool ProcessorFamily::make_room(uint32_t n) {
  for (const auto& fifo : fifos_) {
    // The sum is taken in 64 bits because 32 would wrap: a count of 4294967290 plus 10 would come
    // out as 4 and pass the limit.
    if (uint64_t{fifo->count()} + n > CycleFifoBufferX::kMaxCapacity ||
        !fifo->reallocMem(fifo->count() + n)) {
      return false;
    }
  }
  return true;
}

void ProcessorFamily::write(const float* const* data, uint32_t first, uint32_t n) {
  if (n == 0) return;
  for (size_t c = 0; c < fifos_.size(); ++c) fifos_[c]->write(data[c] + first, n);
}

}  // namespace RadizIzedevuDaza
}  // namespace NORVA
