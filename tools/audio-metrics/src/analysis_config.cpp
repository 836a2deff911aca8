/*
 * Makes the JSON configuration the library is prepared with, by one of two routes. Without a
 * user's document, default_config builds it from the stream's format. With one, load_user_config
 * parses it and copies the three stream values into UserConfig, check_against_stream compares two
 * of them with each opened stream, and user_config_text gives the text to hand over. Both routes
 * set the measurement switches through the same helpers, so --only and the opt-ins mean the same
 * on each. user_config_text relies on an earlier load_user_config that returned "".
 */
#include "analysis_config.h"

#include <cmath>
#include <fstream>
#include <sstream>

#include "command_line.h"
#include "stream_duration.h"

namespace audio_metrics_tool {
namespace {

// Every quality check of the scoring; the three bookkeeping switches keep
// the library's defaults.
constexpr const char* kCheckSwitches[] = {
    "enable_fake_stereo", "enable_cutoff_frequency", "enable_clipping",
    "enable_pure_silence", "enable_silence", "enable_dc_offset", "enable_too_loud",
    "enable_dynamic_range", "enable_peak_gt3", "enable_snr_lte0", "enable_phase",
    "enable_noise"};
// Blocks larger than this are refused by the program anyway.
constexpr double kMaxDocumentBlockSize = 1 << 30;

// The parameter object of `type` the library would use: the last element
// that is an object with that "type" and a "param" member. Top-level
// objects count by their member values.
nlohmann::json* find_parameter_object(nlohmann::json& document, const char* type) {
  // Later matches overwrite earlier ones: of two "alg_param" objects, the second is the one
  // checked and edited.
  nlohmann::json* found = nullptr;
  if (!document.is_array() && !document.is_object()) return nullptr;
  for (auto& element : document) {
    if (element.is_object() && element.contains("param")) {
      const auto kind = element.find("type");
      if (kind != element.end() && kind->is_string() && *kind == type) found = &element;
    }
  }
  return found;
}

// Left out unless asked for, so that the document and its report stay
// what they were before the keys existed.
void set_opt_ins(nlohmann::json& param, const MeasurementChoice& choice) {
  // The keys are set to true or left alone, so a user's document that already asks for the true
  // peak keeps it without the option.
  if (choice.true_peak) param["true_peak"] = true;
  if (choice.current_loudness) param["current_loudness"] = true;
}

// Writes every measurement switch, replacing what the object held: with --only loudness,
// "loudness" becomes true and the other four false; without --only all five become true.
void set_measurements(nlohmann::json& param, const MeasurementChoice& choice) {
  for (const auto& name : measurement_names()) {
    bool on = true;
    if (choice.only) {
      on = false;
      for (const auto& wanted : *choice.only) on = on || wanted == name;
    }
    param[name] = on;
  }
  set_opt_ins(param, choice);
}

// Reads a number the way the library does: integral values as they are,
// fractional ones truncated toward zero.
bool read_stream_integer(const nlohmann::json& param, const char* key, double low, double high,
                         int& value) {
  const auto it = param.find(key);
  if (it == param.end() || !it->is_number()) return false;
  // 44100.9 counts as 44100, while 0.5 becomes 0 and fails a lower bound of 1.
  const double number = std::trunc(it->get<double>());
  // The callers' upper bounds, 1e9 at most here, fit an int, so the cast below cannot overflow. On
  // failure `value` keeps what it had.
  if (!(number >= low && number <= high)) return false;
  value = static_cast<int>(number);
  return true;
}

}  // namespace

nlohmann::json default_config(const StreamFormat& format, int max_block_size,
                              const MeasurementChoice& choice) {
  nlohmann::json alg = {{"sample_rate", format.sample_rate},
                        {"num_channel", format.channels},
                        {"max_block_size", max_block_size}};
  set_measurements(alg, choice);
  // A stream of unknown length gets no "duration" key, rather than a made-up number.
  if (format.frames != kUnknownLength) {
    alg["duration"] = announced_duration(format.frames, format.sample_rate);
  }
  nlohmann::json business = nlohmann::json::object();
  for (const char* key : kCheckSwitches) business[key] = true;
  // Inner brace lists whose items are pairs with a string first become JSON objects; the outer
  // list is made an array explicitly.
  return nlohmann::json::array({{{"type", "alg_param"}, {"param", alg}},
                                {{"type", "business_param"}, {"param", business}}});
}

std::string load_user_config(const std::string& path, UserConfig& config) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "cannot be read";
  std::ostringstream text;
  text << in.rdbuf();
  config.path = path;
  config.text = text.str();
  // With exceptions off, malformed text gives a discarded value, which the next line turns into an
  // error clause.
  config.document = nlohmann::json::parse(config.text, nullptr, /*allow_exceptions=*/false);
  if (config.document.is_discarded()) return "is not a JSON document";
  const nlohmann::json* alg = find_parameter_object(config.document, "alg_param");
  if (alg == nullptr) return "has no \"alg_param\" object with a \"param\" member";
  const nlohmann::json& param = (*alg)["param"];
  if (!param.is_object()) return "its \"alg_param\" \"param\" is not an object";
  if (!read_stream_integer(param, "sample_rate", 1, 1e9, config.sample_rate)) {
    return "its \"alg_param\" needs a positive number \"sample_rate\"";
  }
  if (!read_stream_integer(param, "num_channel", 1, 2, config.num_channels)) {
    return "its \"alg_param\" needs \"num_channel\" 1 or 2";
  }
  if (!read_stream_integer(param, "max_block_size", 1, kMaxDocumentBlockSize,
                           config.max_block_size)) {
    return "its \"alg_param\" needs a positive number \"max_block_size\"";
  }
  return "";
}

std::string check_against_stream(const UserConfig& config, const StreamFormat& format) {
  if (config.sample_rate != format.sample_rate) {
    return "sample rate is " + std::to_string(format.sample_rate) + " Hz but " + config.path +
           " says \"sample_rate\" " + std::to_string(config.sample_rate);
  }
  if (config.num_channels != format.channels) {
    return "has " + std::to_string(format.channels) + " channel(s) but " + config.path +
           " says \"num_channel\" " + std::to_string(config.num_channels);
  }
  return "";
}

std::string user_config_text(const UserConfig& config, const MeasurementChoice& choice) {
  // Returning the text as read keeps its layout and key order; a dump would write it compactly
  // with sorted keys.
  if (!choice.only && !choice.true_peak && !choice.current_loudness) return config.text;
  // The edit works on a copy, because one UserConfig serves every file, possibly from several
  // threads at once.
  nlohmann::json document = config.document;
  // The search result is used without a null test: load_user_config has already found this object
  // and its "param".
  nlohmann::json& param = (*find_parameter_object(document, "alg_param"))["param"];
  if (choice.only) {
    set_measurements(param, choice);
  } else {
    // set_measurements would switch on all five measurements here and override the user's own
    // choice.
    set_opt_ins(param, choice);
  }
  return document.dump();
}

}  // namespace audio_metrics_tool
