/*
 * Gives the decoder one way to read a file, standard input or a block of memory, and feeds the
 * background hash of the contents. read() and seek() move a single position, while read_at() takes
 * its offset as an argument, which lets the digest's thread read beside them. As read() advances
 * through the bytes in order, it tells the digest how far it may follow; sha256() then collects
 * the result.
 */
#include "input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

#include "background_digest.h"

namespace audio_metrics_tool {
namespace {

std::string system_reason(int error_number) {
  if (error_number == ENOENT) return "no such file";
  std::string text = std::strerror(error_number);
  if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  return text;
}

}  // namespace

// `owned` decides whether the destructor closes the descriptor; standard input and memory are not
// owned.
InputFile::InputFile(int descriptor, bool owned, int64_t size)
    : descriptor_(descriptor), owned_(owned), size_(size) {}

std::unique_ptr<InputFile> InputFile::open(const std::string& path, std::string& error) {
  const bool standard_input = path == "-";
  const int descriptor =
      standard_input ? STDIN_FILENO : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) {
    error = system_reason(errno);
    return nullptr;
  }
  struct stat status {};
  if (::fstat(descriptor, &status) != 0) {
    error = system_reason(errno);
    if (!standard_input) ::close(descriptor);
    return nullptr;
  }
  // Only a regular file has a size; -1 marks pipes and devices.
  const int64_t size = S_ISREG(status.st_mode) ? static_cast<int64_t>(status.st_size) : -1;
  std::unique_ptr<InputFile> file(new InputFile(descriptor, !standard_input, size));
  // A redirected file on standard input may start anywhere.
  if (standard_input && size >= 0) file->position_ = ::lseek(descriptor, 0, SEEK_CUR);
  return file;
}

// The bytes are not copied, so they must outlive the object.
std::unique_ptr<InputFile> InputFile::in_memory(const void* bytes, size_t size) {
  std::unique_ptr<InputFile> file(new InputFile(-1, false, static_cast<int64_t>(size)));
  file->memory_ = static_cast<const unsigned char*>(bytes);
  return file;
}

// pread leaves the descriptor's own offset alone, so this cannot disturb read(). In memory the
// count is clamped: of 100 bytes, 20 asked at 90 gives 10, and at 120 gives 0.
int64_t InputFile::read_at(void* destination, int64_t bytes, int64_t at) const {
  if (memory_ != nullptr) {
    const int64_t count = std::max<int64_t>(0, std::min(bytes, size_ - at));
    if (count > 0) std::memcpy(destination, memory_ + at, static_cast<size_t>(count));
    return count;
  }
  while (true) {
    const ssize_t n = ::pread(descriptor_, destination, static_cast<size_t>(bytes), at);
    if (n < 0 && errno == EINTR) continue;
    return n;
  }
}

InputFile::~InputFile() {
  // The digest's thread calls read_at() on this object, so it must be joined before the descriptor
  // closes.
  digest_.reset();
  if (owned_) ::close(descriptor_);
}

// Retries after a signal and fills the whole request from a file. An error after some bytes
// returns those bytes; -1 is returned only when none came.
int64_t InputFile::read(void* destination, int64_t bytes) {
  int64_t got = 0;
  if (memory_ != nullptr) {
    got = read_at(destination, bytes, position_);
  } else {
    while (got < bytes) {
      const ssize_t n = ::read(descriptor_, static_cast<char*>(destination) + got,
                               static_cast<size_t>(bytes - got));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && got == 0) return -1;
      if (n <= 0) break;
      got += n;
      // A pipe delivers what it has; the decoder asks again.
      if (!seekable()) break;
    }
  }
  // Only a read that touches or overlaps the prefix extends it: with 1000 bytes read in order, 400
  // at 800 make it 1200, while a jump to 5000 leaves it.
  if (digest_ != nullptr && position_ <= read_in_order_ && position_ + got > read_in_order_) {
    read_in_order_ = position_ + got;
    digest_->readable_up_to(read_in_order_);
  }
  position_ += got;
  return got;
}

int64_t InputFile::seek(int64_t offset, int whence) {
  if (!seekable()) return -1;
  if (memory_ != nullptr) {
    const int64_t at = whence == SEEK_SET ? offset
                       : whence == SEEK_CUR ? position_ + offset
                       : whence == SEEK_END ? size_ + offset
                                            : -1;
    // A position past the end is accepted; the next read there returns 0.
    if (at < 0) return -1;
    position_ = at;
    return at;
  }
  const off_t at = ::lseek(descriptor_, offset, whence);
  if (at < 0) return -1;
  position_ = at;
  return at;
}

void InputFile::hash_contents() {
  if (digest_ != nullptr || !seekable()) return;
  digest_ = BackgroundDigest::start([this](unsigned char* destination, int64_t count,
                                           int64_t offset) {
    return read_at(destination, count, offset);
  });
}

std::string InputFile::sha256() {
  // finish() may run only once, so its result is kept and the digest dropped; after a failure
  // later calls return the empty string again.
  if (!sha256_.empty() || digest_ == nullptr) return sha256_;
  sha256_ = digest_->finish();
  digest_.reset();
  return sha256_;
}

}  // namespace audio_metrics_tool
