/*
 * Queues float samples in a flat buffer that never wraps: the held ones start at read_index_ and
 * run for count_, and push appends behind them. take copies from the front and leaves the
 * consuming to drop, while front lends a pointer for reading in place, to be followed by drop.
 */
#include "processor/am_cutoff_freq_ring.h"

#include <algorithm>
#include <new>
#include <utility>

namespace NORVA {
namespace RadizIzedevuDaza {

SampleRing::SampleRing(int capacity)
    : storage_(static_cast<std::size_t>(std::max(capacity, 0)), 0.0f),
      capacity_(std::max(capacity, 0)) {}

SampleRing::SampleRing(SampleRing&& other) noexcept
    : storage_(std::move(other.storage_)),
      count_(std::exchange(other.count_, 0)),
      read_index_(std::exchange(other.read_index_, 0)),
      capacity_(std::exchange(other.capacity_, 0)) {
  // Leaves the source with storage that matches its zero capacity, so a later push on it is
  // refused until grow.
  other.storage_.clear();
}

SampleRing& SampleRing::operator=(SampleRing&& other) noexcept {
  if (this != &other) {
    storage_ = std::move(other.storage_);
    other.storage_.clear();
    count_ = std::exchange(other.count_, 0);
    read_index_ = std::exchange(other.read_index_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
  }
  return *this;
}

bool SampleRing::push(const float* samples, int n) {
  // A full ring refuses even an empty push.
  if (n < 0 || count_ == capacity_ || capacity_ - count_ < n) return false;
  // With capacity 10, read_index_ 6 and count_ 3, pushing 2 would end at 11, so the 3 move to
  // index 0 and the new ones land at 3 and 4. The forward copy tolerates overlap because it moves
  // data downwards.
  if (read_index_ + count_ + n > capacity_) {
    std::copy_n(storage_.begin() + read_index_, count_, storage_.begin());
    read_index_ = 0;
  }
  std::copy_n(samples, n, storage_.begin() + read_index_ + count_);
  count_ += n;
  return true;
}

bool SampleRing::take(float* destination, int length, int advance) {
  if (count_ == 0 || length > count_ || advance < 0 || advance > length) return false;
  std::copy_n(storage_.begin() + read_index_, length, destination);
  return drop(advance);
}

const float* SampleRing::front(int length) const {
  if (length < 0 || length > count_) return nullptr;
  return storage_.data() + read_index_;
}

bool SampleRing::drop(int count) {
  if (count < 0 || count > count_) return false;
  count_ -= count;
  // Rewinding an emptied ring spares the next push a move.
  read_index_ = count_ == 0 ? 0 : read_index_ + count;
  return true;
}

bool SampleRing::grow(int capacity) {
  if (capacity <= capacity_) return true;
  std::vector<float> storage;
  try {
    storage.assign(static_cast<std::size_t>(capacity), 0.0f);
  } catch (const std::bad_alloc&) {
    return false;
  }
  std::copy_n(storage_.begin() + read_index_, count_, storage.begin());
  storage_ = std::move(storage);
  read_index_ = 0;
  capacity_ = capacity;
  return true;
}

void SampleRing::clear() {
  count_ = 0;
  read_index_ = 0;
}

}  // namespace RadizIzedevuDaza
}  // namespace NORVA
