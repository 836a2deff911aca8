#include "background_digest.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstring>
#include <system_error>

namespace audio_metrics_tool {

thread_local BackgroundDigest::Buffers BackgroundDigest::spare_buffers_;

std::unique_ptr<BackgroundDigest> BackgroundDigest::start() {
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  if (context == nullptr) return nullptr;
  if (EVP_DigestInit_ex(context, EVP_sha256(), nullptr) != 1) {
    EVP_MD_CTX_free(context);
    return nullptr;
  }
  std::unique_ptr<BackgroundDigest> digest(new BackgroundDigest(context));
  digest->buffers_.swap(spare_buffers_);
  try {
    digest->hasher_ = std::thread(&BackgroundDigest::hash_queued, digest.get());
  } catch (const std::system_error&) {
    // No thread to spare: add() hashes in place.
  }
  return digest;
}

BackgroundDigest::~BackgroundDigest() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    dropping_ = true;
  }
  stop();
  EVP_MD_CTX_free(context_);
  spare_buffers_.swap(buffers_);
}

void BackgroundDigest::add(const unsigned char* bytes, size_t count) {
  if (!hasher_.joinable()) {
    if (count > 0 && EVP_DigestUpdate(context_, bytes, count) != 1) failed_ = true;
    return;
  }
  while (count > 0) {
    std::unique_ptr<unsigned char[]>& buffer = buffers_[filling_];
    // Allocated on first use only (or kept from this thread's last
    // digest); after that the buffers go round.
    if (buffer == nullptr) buffer.reset(new unsigned char[kBufferBytes]);
    const size_t taken = std::min(count, kBufferBytes - filled_[filling_]);
    std::memcpy(buffer.get() + filled_[filling_], bytes, taken);
    filled_[filling_] += taken;
    bytes += taken;
    count -= taken;
    if (filled_[filling_] == kBufferBytes) queue_filled();
  }
}

void BackgroundDigest::queue_filled() {
  std::unique_lock<std::mutex> lock(mutex_);
  ++queued_;
  changed_.notify_all();
  changed_.wait(lock, [this] { return queued_ < kBuffers; });
  filling_ = (head_ + queued_) % kBuffers;
  filled_[filling_] = 0;
}

void BackgroundDigest::hash_queued() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (true) {
    changed_.wait(lock, [this] { return queued_ > 0 || closing_ || dropping_; });
    if (dropping_ || queued_ == 0) return;
    const size_t index = head_;
    // The caller never touches a queued buffer, so it is hashed unlocked.
    lock.unlock();
    const bool hashed = EVP_DigestUpdate(context_, buffers_[index].get(), filled_[index]) == 1;
    lock.lock();
    if (!hashed) failed_ = true;
    head_ = (head_ + 1) % kBuffers;
    --queued_;
    changed_.notify_all();
  }
}

void BackgroundDigest::stop() {
  if (!hasher_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    closing_ = true;
  }
  changed_.notify_all();
  hasher_.join();
}

std::string BackgroundDigest::finish() {
  if (hasher_.joinable() && filled_[filling_] > 0) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Always room: the buffer being filled is not among the queued ones.
    ++queued_;
  }
  // The hasher empties the queue before it leaves.
  stop();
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
