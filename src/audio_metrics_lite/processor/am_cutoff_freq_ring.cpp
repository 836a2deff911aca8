// The analyser's per-channel sample ring.
#include <algorithm>
#include <new>
#include <utility>

#include "processor/am_cutoff_freq.h"

namespace NORVA {
namespace RadizIzedevuDaza {

SampleRing::SampleRing(int capacity)
    : storage_(static_cast<std::size_t>(std::max(capacity, 0)) + 1, 0.0f),
      capacity_(std::max(capacity, 0)) {}

SampleRing::SampleRing(SampleRing&& other) noexcept
    : storage_(std::move(other.storage_)),
      count_(other.count_.load()),
      read_index_(other.read_index_),
      write_index_(other.write_index_),
      capacity_(other.capacity_) {
  other.storage_.assign(1, 0.0f);
  other.count_.store(0);
  other.read_index_ = other.write_index_ = other.capacity_ = 0;
}

SampleRing& SampleRing::operator=(SampleRing&& other) noexcept {
  if (this != &other) {
    storage_ = std::move(other.storage_);
    count_.store(other.count_.load());
    read_index_ = other.read_index_;
    write_index_ = other.write_index_;
    capacity_ = other.capacity_;
    other.storage_.assign(1, 0.0f);
    other.count_.store(0);
    other.read_index_ = other.write_index_ = other.capacity_ = 0;
  }
  return *this;
}

int SampleRing::push(const float* samples, int n) {
  if ((write_index_ + 1) % slots() == read_index_) return 0;
  if (n < 0 || capacity_ - count_.load() < n) return 0;
  const int start = write_index_;
  write_index_ = (write_index_ + n) % slots();
  const int first = std::min(n, slots() - start);
  std::copy(samples, samples + first, storage_.begin() + start);
  std::copy(samples + first, samples + n, storage_.begin());
  count_.fetch_add(n);
  return 1;
}

bool SampleRing::take(float* destination, int length, int advance) {
  if (read_index_ == write_index_ || length > count_.load() || advance < 0 || advance > length) {
    return false;
  }
  const int first = std::min(length, slots() - read_index_);
  std::copy(storage_.begin() + read_index_, storage_.begin() + read_index_ + first, destination);
  std::copy(storage_.begin(), storage_.begin() + (length - first), destination + first);
  read_index_ = (read_index_ + advance) % slots();
  count_.fetch_sub(advance);
  return true;
}

bool SampleRing::grow(int capacity) {
  if (capacity <= capacity_) return true;
  const int held = count_.load();
  std::vector<float> storage;
  try {
    storage.assign(static_cast<std::size_t>(capacity) + 1, 0.0f);
  } catch (const std::bad_alloc&) {
    return false;
  }
  // Unwrapped to the front of the new storage.
  if (held > 0) take(storage.data(), held, 0);
  storage_ = std::move(storage);
  read_index_ = 0;
  write_index_ = held;
  capacity_ = capacity;
  return true;
}

void SampleRing::clear() {
  count_.store(0);
  read_index_ = 0;
  write_index_ = 0;
}

}  // namespace RadizIzedevuDaza
}  // namespace NORVA
