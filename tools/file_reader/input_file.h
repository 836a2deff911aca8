// The bytes of one input, a file or standard input, read by whichever
// decoder opens it, with the SHA-256 of the whole file computed on the way:
// a thread beside the decoder's hashes the bytes as the decoder first reads
// them in order, and whatever it skips or never reaches at the end, so the
// digest is always that of the complete file.
#ifndef AUDIO_FILE_READER_INPUT_FILE_H
#define AUDIO_FILE_READER_INPUT_FILE_H

#include <cstdint>
#include <memory>
#include <string>

namespace audio_metrics_tool {

class BackgroundDigest;

class InputFile {
 public:
  // Opens `path` ("-" for standard input, which stays open afterwards). On
  // failure returns null and sets `error` to a clause ("no such file").
  static std::unique_ptr<InputFile> open(const std::string& path, std::string& error);
  // Bytes in memory, read as a file (not copied: they must outlive it).
  static std::unique_ptr<InputFile> in_memory(const void* bytes, size_t size);
  ~InputFile();

  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  // Reads up to `bytes` at the current position; returns the count, 0 at
  // the end, -1 on an error (errno set).
  int64_t read(void* destination, int64_t bytes);
  // lseek semantics; -1 when the input is a pipe or the offset is invalid.
  int64_t seek(int64_t offset, int whence);
  int64_t position() const { return position_; }
  // Bytes in the file, or -1 for a pipe.
  int64_t size() const { return size_; }
  bool seekable() const { return size_ >= 0; }
  // -1 for bytes in memory.
  int descriptor() const { return descriptor_; }
  bool standard_input() const { return !owned_; }

  // Starts hashing, with a thread of its own; call before the first read.
  void hash_contents();
  // The lower-case hex SHA-256 of the whole file: the bytes not hashed yet
  // are hashed now. "" when hashing was not asked for, for a pipe, or when
  // the file could not be read. Ends the hashing thread.
  std::string sha256();

 private:
  InputFile(int descriptor, bool owned, int64_t size);
  // Bytes from `at`; the count, or -1 on an error. Safe beside read().
  int64_t read_at(void* destination, int64_t bytes, int64_t at) const;

  int descriptor_;
  bool owned_;
  // Set for bytes in memory, which stand in for the descriptor.
  const unsigned char* memory_ = nullptr;
  int64_t size_;
  int64_t position_ = 0;
  // Bytes from the start of the file the decoder has read in order.
  int64_t read_in_order_ = 0;
  std::unique_ptr<BackgroundDigest> digest_;
  std::string sha256_;
};

}  // namespace audio_metrics_tool

#endif  // AUDIO_FILE_READER_INPUT_FILE_H
