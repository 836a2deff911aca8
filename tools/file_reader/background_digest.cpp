/*
 * Computes a file's SHA-256 on a second thread while the file is being read elsewhere. start()
 * launches follow(), which hashes up to the position last given to readable_up_to(); finish() has
 * it hash the rest, joins it and returns the hex text. The context, buffer and position belong to
 * that thread until it is joined, and only then to the caller.
 */
#include "background_digest.h"

#include <openssl/evp.h>

#include <algorithm>
#include <limits>
#include <system_error>

namespace audio_metrics_tool {
namespace {

constexpr int64_t kToTheEnd = std::numeric_limits<int64_t>::max();

}  // namespace

// Each thread keeps one buffer from a destroyed digest, so the next start() on it need not
// allocate.
thread_local std::unique_ptr<unsigned char[]> BackgroundDigest::spare_buffer_;

std::unique_ptr<BackgroundDigest> BackgroundDigest::start(ReadAt read_at) {
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  if (context == nullptr) return nullptr;
  if (EVP_DigestInit_ex(context, EVP_sha256(), nullptr) != 1) {
    EVP_MD_CTX_free(context);
    return nullptr;
  }
  std::unique_ptr<BackgroundDigest> digest(new BackgroundDigest(context, std::move(read_at)));
  digest->buffer_ = std::move(spare_buffer_);
  if (digest->buffer_ == nullptr) digest->buffer_.reset(new unsigned char[kChunkBytes]);
  try {
    digest->hasher_ = std::thread(&BackgroundDigest::follow, digest.get());
  } catch (const std::system_error&) {
    // No thread to spare: finish() hashes the whole file.
  }
  return digest;
}

BackgroundDigest::~BackgroundDigest() {
  // Set before stop(), so that hashing ends at the next chunk instead of running on. The context
  // may be freed only after the join.
  dropping_ = true;
  stop();
  EVP_MD_CTX_free(context_);
  spare_buffer_ = std::move(buffer_);
}

void BackgroundDigest::readable_up_to(int64_t end) {
  // Relaxed order is enough: the number is only a hint and publishes no other data. Nobody is
  // notified; follow() looks again every kLookEvery.
  readable_.store(end, std::memory_order_relaxed);
}

void BackgroundDigest::follow() {
  std::unique_lock<std::mutex> lock(mutex_);
  bool more = true;
  while (!dropping_) {
    const bool to_the_end = finishing_;
    if (to_the_end || more) {
      // Hashing runs unlocked, so finish() can set its flag without waiting for it.
      lock.unlock();
      if (to_the_end) {
        if (more) hash_up_to(kToTheEnd);
        return;
      }
      // False means the end, a failure or a drop; nothing more is read after that.
      more = hash_up_to(readable_.load(std::memory_order_relaxed));
      lock.lock();
    }
    changed_.wait_for(lock, kLookEvery, [this] { return finishing_ || dropping_; });
  }
}

bool BackgroundDigest::hash_up_to(int64_t end) {
  while (hashed_ < end) {
    if (dropping_.load(std::memory_order_relaxed)) return false;
    // With 60 bytes hashed and `end` at 100, this asks for at most 40 from offset 60; a short read
    // just loops again.
    const int64_t got = read_at_(buffer_.get(), std::min(kChunkBytes, end - hashed_), hashed_);
    if (got == 0) return false;
    if (got < 0 || EVP_DigestUpdate(context_, buffer_.get(), static_cast<size_t>(got)) != 1) {
      failed_ = true;
      return false;
    }
    hashed_ += got;
  }
  return true;
}

void BackgroundDigest::stop() {
  if (!hasher_.joinable()) return;
  { std::lock_guard<std::mutex> lock(mutex_); }
  changed_.notify_one();
  hasher_.join();
}

// Call it once, as the final step closes the context. A read or digest failure gives "".
std::string BackgroundDigest::finish() {
  if (hasher_.joinable()) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      finishing_ = true;
    }
    stop();
  } else {
    // Without a thread, the whole file is hashed here, on the caller's thread.
    hash_up_to(kToTheEnd);
  }
  unsigned char value[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (failed_ || EVP_DigestFinal_ex(context_, value, &length) != 1) return "";
  static const char kHex[] = "0123456789abcdef";
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) {
    hex += kHex[value[i] >> 4];
    hex += kHex[value[i] & 15];
  }
  return hex;
}

}  // namespace audio_metrics_tool
