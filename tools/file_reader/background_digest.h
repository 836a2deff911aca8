// The SHA-256 of a stream of bytes, computed on a thread of its own so that
// hashing a file costs its decoder no more than a copy of what it read.
// Bytes are copied into a few reusable buffers and hashed in order; the
// caller waits only when all of them are still queued.
#ifndef AUDIO_FILE_READER_BACKGROUND_DIGEST_H
#define AUDIO_FILE_READER_BACKGROUND_DIGEST_H

#include <array>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

typedef struct evp_md_ctx_st EVP_MD_CTX;

namespace audio_metrics_tool {

class BackgroundDigest {
 public:
  // Null when OpenSSL cannot set up SHA-256. Where no thread can be
  // started, the bytes are hashed on the caller's thread instead.
  static std::unique_ptr<BackgroundDigest> start();
  // Stops and joins the thread; bytes still queued are dropped unhashed.
  ~BackgroundDigest();

  BackgroundDigest(const BackgroundDigest&) = delete;
  BackgroundDigest& operator=(const BackgroundDigest&) = delete;

  // Appends `count` bytes to the stream (copied; `bytes` may be reused).
  void add(const unsigned char* bytes, size_t count);
  // The lower-case hex SHA-256 of everything added, or "" when hashing
  // failed. Call once; nothing may be added afterwards.
  std::string finish();

 private:
  // 4 x 256 KiB: waking the hasher costs the decoder more than the copy
  // (smaller buffers measured slower), while the last buffer, hashed after
  // the decoder is done, stays a fraction of a millisecond.
  static constexpr size_t kBuffers = 4;
  static constexpr size_t kBufferBytes = 256 << 10;

  explicit BackgroundDigest(EVP_MD_CTX* context) : context_(context) {}
  void hash_queued();
  // Queues the buffer being filled and waits for a free one.
  void queue_filled();
  void stop();

  EVP_MD_CTX* context_;
  using Buffers = std::array<std::unique_ptr<unsigned char[]>, kBuffers>;
  // The buffers of this thread's last digest, kept for its next one: a
  // fresh megabyte for every file is faulted in page by page, which cost
  // the decoding thread more than the copies into it.
  static thread_local Buffers spare_buffers_;

  // A ring: buffers [head_, head_ + queued_) wait for the hasher, the one
  // after them is being filled by the caller.
  Buffers buffers_;
  std::array<size_t, kBuffers> filled_{};
  size_t head_ = 0;
  size_t queued_ = 0;
  size_t filling_ = 0;
  bool closing_ = false;
  bool dropping_ = false;
  bool failed_ = false;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::thread hasher_;
};

}  // namespace audio_metrics_tool

#endif  // AUDIO_FILE_READER_BACKGROUND_DIGEST_H
