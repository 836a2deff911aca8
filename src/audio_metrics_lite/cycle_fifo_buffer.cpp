/*
 * Queues float samples in a circular buffer that grows on demand: a write first makes room and
 * then copies in, and a read copies the oldest samples out. Growth drains the old ring through the
 * same read, so samples keep their order across a resize. The methods share the positions,
 * capacity and count without locking.
 */
#include "cycle_fifo_buffer.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace NORVA {
namespace RadizIzedevuDaza {

CycleFifoBufferX::CycleFifoBufferX(uint32_t size_hint) { reallocMem(size_hint); }

CycleFifoBufferX::~CycleFifoBufferX() {
  count_ = 0;
  read_pos_ = 0;
  write_pos_ = 0;
  // The caller's audio does not stay behind in freed memory.
  if (buffer_ != nullptr) {
    std::memset(buffer_, 0, sizeof(float) * capacity_);
    std::free(buffer_);
  }
}

bool CycleFifoBufferX::reallocMem(uint32_t required) {
  // The ring does not shrink. A request for 0 succeeds here even before storage exists, so a size
  // hint of 0 allocates nothing.
  if (capacity_ >= required) return true;

  int top_bit = -1;
  for (int bit = 31; bit >= 0; --bit) {
    if ((required >> bit) & 1u) {
      top_bit = bit;
      break;
    }
  }
  if (top_bit < 0) {
    std::printf("CycleFifoBufferX reallocMem wrong realLen size, realLen %zu.", size_t{0});
    return false;
  }
  // Computed in 64 bits so that a request above 2^31 is refused rather than
  // wrapped to 0.
  uint64_t real_len = uint64_t{1} << top_bit;
  // Rounds up to a power of two: 5 has top bit 2, giving 4, which doubles to 8, while 8 stays 8.
  if (real_len < required) real_len <<= 1;
  if (real_len == 0 || real_len > kMaxCapacity) {
    std::printf("CycleFifoBufferX reallocMem wrong realLen size, realLen %zu.",
                static_cast<size_t>(real_len));
    return false;
  }

  float* storage = static_cast<float*>(std::calloc(real_len, sizeof(float)));
  if (storage == nullptr) {
    std::printf("CycleFifoBufferX reallocMem alloc mem failed.");
    return false;
  }
  // Must run before the old buffer is freed and capacity_ changes, since read unwraps the samples
  // with the old mask. They land from index 0, so the positions restart at 0 and moved.
  const uint32_t moved = count_ > 0 ? read(storage, count_) : 0;
  std::free(buffer_);
  read_pos_ = 0;
  write_pos_ = moved;
  buffer_ = storage;
  capacity_ = static_cast<uint32_t>(real_len);
  count_ = write_pos_ - read_pos_;
  return true;
}

bool CycleFifoBufferX::write(const float* src, uint32_t len) {
  if (src == nullptr || len == 0) return true;
  // count_ + len is formed in 64 bits: a sum past 2^32 must fail, not wrap.
  const uint64_t required = uint64_t{count_} + len;
  if (required > kMaxCapacity) {
    std::printf("CycleFifoBufferX reallocMem wrong realLen size, realLen %zu.",
                static_cast<size_t>(required));
    return false;
  }
  if (!reallocMem(static_cast<uint32_t>(required))) return false;

  const uint32_t mask = capacity_ - 1;
  const uint32_t start = write_pos_ & mask;
  // Splits the copy at the ring's end: with capacity 8, start 6 and len 5, two samples go to 6 and
  // 7 and three to 0 to 2.
  const uint32_t first = std::min(len, capacity_ - start);
  std::memcpy(buffer_ + start, src, sizeof(float) * first);
  std::memcpy(buffer_, src + first, sizeof(float) * (len - first));
  write_pos_ += len;
  count_ = write_pos_ - read_pos_;
  return true;
}

uint32_t CycleFifoBufferX::read(float* dst, uint32_t n) {
  if (dst == nullptr || n == 0) return 0;
  // An empty ring returns below, before a capacity of 0 could produce a bad mask or a null buffer
  // could be read.
  n = std::min(n, count_);
  if (n == 0) return 0;

  const uint32_t mask = capacity_ - 1;
  const uint32_t start = read_pos_ & mask;
  const uint32_t first = std::min(n, capacity_ - start);
  std::memcpy(dst, buffer_ + start, sizeof(float) * first);
  std::memcpy(dst + first, buffer_, sizeof(float) * (n - first));
  read_pos_ += n;
  count_ = write_pos_ - read_pos_;
  return n;
}

}  // namespace RadizIzedevuDaza
}  // namespace NORVA
