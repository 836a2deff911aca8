// Captures what the library writes to stderr (where the Android logger for
// Linux puts every line) or stdout (where the FIFO and the phase check
// print) while the capture lives.
#ifndef AUDIO_METRICS_LITE_TESTS_SUPPORT_OUTPUT_CAPTURE_H
#define AUDIO_METRICS_LITE_TESTS_SUPPORT_OUTPUT_CAPTURE_H

#include <gtest/gtest.h>

#include <string>

namespace aml_test {

// `Begin` and `End` are gtest's capture functions for one stream; a capture
// not taken is discarded on destruction, so a failed assertion never leaves
// the stream redirected.
template <void (*Begin)(), std::string (*End)()>
class OutputCapture {
 public:
  OutputCapture() { Begin(); }
  ~OutputCapture() {
    if (!taken_) End();
  }
  OutputCapture(const OutputCapture&) = delete;
  OutputCapture& operator=(const OutputCapture&) = delete;

  std::string take() {
    taken_ = true;
    return End();
  }

 private:
  bool taken_ = false;
};

using StderrCapture =
    OutputCapture<testing::internal::CaptureStderr, testing::internal::GetCapturedStderr>;
using StdoutCapture =
    OutputCapture<testing::internal::CaptureStdout, testing::internal::GetCapturedStdout>;

}  // namespace aml_test

#endif  // AUDIO_METRICS_LITE_TESTS_SUPPORT_OUTPUT_CAPTURE_H
