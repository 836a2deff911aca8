// The spectral analyser's per-channel sample ring.
#ifndef AUDIO_METRICS_LITE_PROCESSOR_AM_CUTOFF_FREQ_RING_H
#define AUDIO_METRICS_LITE_PROCESSOR_AM_CUTOFF_FREQ_RING_H

#include <vector>

namespace NORVA {
namespace RadizIzedevuDaza {

// The samples between one block and the frames cut from it, first in,
// first out, at most capacity() of them. They always lie in one piece: a
// push that would run past the end of the storage first moves the held
// samples to its start (between blocks they are less than a frame), so
// frames can be read where they are held.
class SampleRing {
 public:
  static constexpr int kDefaultCapacity = 16000;

  explicit SampleRing(int capacity = kDefaultCapacity);
  SampleRing(SampleRing&& other) noexcept;
  SampleRing& operator=(SampleRing&& other) noexcept;

  // Stores all n samples, or stores nothing and returns false when they do
  // not fit.
  bool push(const float* samples, int n);

  // Copies `length` samples from the front to `destination` and drops the
  // first `advance` (<= length) of them; the rest are read again next
  // time. Does nothing and returns false unless the ring holds `length`.
  bool take(float* destination, int length, int advance);

  // The first `length` samples held, where they lie, or null when fewer are
  // held. Valid until the next change of the ring.
  const float* front(int length) const;
  // Drops the first `count` samples held; false (and nothing dropped) when
  // fewer are held.
  bool drop(int count);

  // Makes room for `capacity` samples, keeping those held; false when the
  // memory cannot be had (the ring is unchanged then).
  bool grow(int capacity);

  void clear();
  int count() const { return count_; }
  int capacity() const { return capacity_; }

 private:
  std::vector<float> storage_;
  int count_ = 0;
  int read_index_ = 0;
  int capacity_ = 0;
};

}  // namespace RadizIzedevuDaza
}  // namespace NORVA

#endif  // AUDIO_METRICS_LITE_PROCESSOR_AM_CUTOFF_FREQ_RING_H
