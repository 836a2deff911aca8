// Helpers shared by the facade tests.
#ifndef AUDIO_METRICS_LITE_TESTS_FACADE_TEST_SUPPORT_H
#define AUDIO_METRICS_LITE_TESTS_FACADE_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

namespace aml_test {

// Captures what the library writes to stderr (where the Android logger for
// Linux puts every line) during its lifetime.
class StderrCapture {
 public:
  StderrCapture() { testing::internal::CaptureStderr(); }
  ~StderrCapture() {
    if (!taken_) testing::internal::GetCapturedStderr();
  }
  std::string take() {
    taken_ = true;
    return testing::internal::GetCapturedStderr();
  }

 private:
  bool taken_ = false;
};

// The same for stdout, where the FIFO and the phase check print.
class StdoutCapture {
 public:
  StdoutCapture() { testing::internal::CaptureStdout(); }
  ~StdoutCapture() {
    if (!taken_) testing::internal::GetCapturedStdout();
  }
  std::string take() {
    taken_ = true;
    return testing::internal::GetCapturedStdout();
  }

 private:
  bool taken_ = false;
};

// A configuration document with the given "alg_param" members; the
// business parameters are all defaults.
inline std::string make_config(int sample_rate, int num_channels, int max_block_size,
                               const nlohmann::json& extra_alg = nlohmann::json::object(),
                               const nlohmann::json& business = nlohmann::json::object()) {
  nlohmann::json param = extra_alg;
  param["sample_rate"] = sample_rate;
  param["num_channel"] = num_channels;
  param["max_block_size"] = max_block_size;
  nlohmann::json document = nlohmann::json::array();
  document.push_back({{"type", "alg_param"}, {"param", param}});
  document.push_back({{"type", "business_param"}, {"param", business}});
  return document.dump();
}

// All five measurements switched off.
inline nlohmann::json all_measurements_off() {
  return {{"clipping", false}, {"loudness", false}, {"phase_check", false},
          {"rms_stats", false}, {"cutoff_freq", false}};
}

}  // namespace aml_test

#endif  // AUDIO_METRICS_LITE_TESTS_FACADE_TEST_SUPPORT_H
