// The SHA-256 of a file, computed on a thread of its own that reads the
// bytes itself (from the page cache, where the decoder's reads just put
// them), so that hashing a file costs its decoder neither a copy nor its
// cache. The thread follows the decoder: it hashes only bytes the decoder
// has already read from the start in order, so a file is fetched from
// storage once, and the rest to the end when asked for the digest.
#ifndef AUDIO_FILE_READER_BACKGROUND_DIGEST_H
#define AUDIO_FILE_READER_BACKGROUND_DIGEST_H

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

typedef struct evp_md_ctx_st EVP_MD_CTX;

namespace audio_metrics_tool {

class BackgroundDigest {
 public:
  // Reads up to `count` bytes at `offset`: the count, 0 at the end, -1 on
  // an error. Called on the digest's thread while the caller reads on.
  using ReadAt = std::function<int64_t(unsigned char* destination, int64_t count,
                                       int64_t offset)>;

  // Null when OpenSSL cannot set up SHA-256. Where no thread can be
  // started, the whole file is hashed by finish() instead.
  static std::unique_ptr<BackgroundDigest> start(ReadAt read_at);
  // Stops and joins the thread, unfinished.
  ~BackgroundDigest();

  BackgroundDigest(const BackgroundDigest&) = delete;
  BackgroundDigest& operator=(const BackgroundDigest&) = delete;

  // The caller has read the bytes [0, end): they may be hashed now.
  void readable_up_to(int64_t end);
  // The lower-case hex SHA-256 of the whole file, to its end as read now,
  // or "" when reading or hashing failed. Call once.
  std::string finish();

 private:
  // A piece read and hashed at a time: it stays in the hashing core's
  // cache between the two.
  static constexpr int64_t kChunkBytes = 128 << 10;
  // How often the thread looks how far the decoder has read. The decoder
  // never wakes it, which would cost the decoder a system call each time.
  static constexpr std::chrono::microseconds kLookEvery{500};

  BackgroundDigest(EVP_MD_CTX* context, ReadAt read_at)
      : context_(context), read_at_(std::move(read_at)) {}
  void follow();
  // Hashes from hashed_ up to `end` (or the end of the file, whichever
  // comes first); false at the end of the file or on a failure.
  bool hash_up_to(int64_t end);
  void stop();

  EVP_MD_CTX* context_;
  ReadAt read_at_;
  // This thread's buffer of its last digest, kept for its next one: a
  // fresh buffer for every file is faulted in page by page.
  static thread_local std::unique_ptr<unsigned char[]> spare_buffer_;
  std::unique_ptr<unsigned char[]> buffer_;

  // Bytes in the digest; the hashing thread's own (the caller's after join).
  int64_t hashed_ = 0;
  bool failed_ = false;
  std::atomic<int64_t> readable_{0};
  std::atomic<bool> dropping_{false};
  bool finishing_ = false;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::thread hasher_;
};

}  // namespace audio_metrics_tool

#endif  // AUDIO_FILE_READER_BACKGROUND_DIGEST_H
