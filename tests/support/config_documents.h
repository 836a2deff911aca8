// Configuration documents for prepare, built with the JSON library.
#ifndef AUDIO_METRICS_LITE_TESTS_SUPPORT_CONFIG_DOCUMENTS_H
#define AUDIO_METRICS_LITE_TESTS_SUPPORT_CONFIG_DOCUMENTS_H

#include <string>

#include <nlohmann/json.hpp>

namespace aml_test {

// A configuration document with the given "alg_param" members beside the
// three required ones, and the given "business_param" members.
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

#endif  // AUDIO_METRICS_LITE_TESTS_SUPPORT_CONFIG_DOCUMENTS_H
