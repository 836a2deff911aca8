// Single-channel sample FIFO on a growing power-of-two ring.
#ifndef AUDIO_METRICS_LITE_CYCLE_FIFO_BUFFER_H
#define AUDIO_METRICS_LITE_CYCLE_FIFO_BUFFER_H

#include <cstdint>

namespace NORVA {
namespace RadizIzedevuDaza {

class CycleFifoBufferX {
 public:
  // Largest ring the FIFO grows to, in samples.
  static constexpr uint32_t kMaxCapacity = 1u << 28;

  // Starts empty and reserves room for `size_hint` samples (a failure to
  // reserve leaves an empty ring that grows on the first write).
  explicit CycleFifoBufferX(uint32_t size_hint);
  ~CycleFifoBufferX();

  CycleFifoBufferX(const CycleFifoBufferX&) = delete;
  CycleFifoBufferX& operator=(const CycleFifoBufferX&) = delete;

  // Makes room for at least `required` samples; false when the ring would
  // exceed kMaxCapacity or the allocation fails (it is unchanged then).
  bool reallocMem(uint32_t required);

  // Appends `len` samples; false when the ring cannot grow (nothing is
  // stored then). A null `src` or `len` 0 does nothing.
  bool write(const float* src, uint32_t len);

  // Moves up to `n` of the oldest samples to `dst`; returns how many.
  uint32_t read(float* dst, uint32_t n);

  uint32_t count() const { return count_; }
  uint32_t capacity() const { return capacity_; }

 private:
  // Positions run freely modulo 2^32; masking with capacity - 1 stays
  // correct across the wrap because the capacity is a power of two.
  uint32_t read_pos_ = 0;
  uint32_t write_pos_ = 0;
  float* buffer_ = nullptr;
  uint32_t capacity_ = 0;
  uint32_t count_ = 0;
};

}  // namespace RadizIzedevuDaza
}  // namespace NORVA

#endif  // AUDIO_METRICS_LITE_CYCLE_FIFO_BUFFER_H
