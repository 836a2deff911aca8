/*
 * Turns the JSON text given to prepare into an EngineConfig, or logs the reason and refuses it.
 * parse_engine_config parses the text, picks out the two parameter objects, reads the stream
 * settings from one and the score switches from the other, and hands over the result only when the
 * first was accepted. The two halves treat bad input differently: a bad value in "alg_param"
 * refuses the whole document, while a bad one in "business_param" leaves a default in place. No
 * state is kept between calls.
 */
#include "engine_config.h"

#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include "cycle_fifo_buffer.h"
#include "log_print.h"

namespace NORVA {
namespace RadizIzedevuDaza {
namespace {

using nlohmann::json;

constexpr float kDefaultDurationSeconds = 600.0f;

// Outcome of reading one key. The readers write to their output only when they return kRead, so a
// default stored there beforehand survives the other three results.
enum class ReadResult { kAbsent, kRead, kWrongType, kOutOfRange };

// A parameter object is an object with "type" naming `type` and a "param".
bool qualifies(const json& element, const char* type) {
  if (!element.is_object()) return false;
  const auto type_it = element.find("type");
  if (type_it == element.end() || !type_it->is_string()) return false;
  // get_ref throws when the value is not a string, so the type test above has to come first.
  if (type_it->get_ref<const json::string_t&>() != type) return false;
  return element.contains("param");
}

// The last qualifying object of each type wins; an object at the top level
// stands for the array of its member values in key order.
void find_parameter_objects(const json& document, const json** alg_param,
                            const json** business_param) {
  // A bare number, string or null leaves both pointers null, which algorithm_config_parse then
  // refuses.
  if (!document.is_array() && !document.is_object()) return;
  for (const json& element : document) {
    // A lone {"type":"alg_param","param":{...}} at the top level is not found: its member values
    // are a string and an object without "type", and neither qualifies.
    if (qualifies(element, "alg_param")) *alg_param = &element;
    if (qualifies(element, "business_param")) *business_param = &element;
  }
}

// A number key takes any JSON number (floating-point values truncated
// toward zero) and also a boolean as 0 or 1.
ReadResult read_int(const json& param, const char* key, int32_t& value) {
  const auto it = param.find(key);
  if (it == param.end()) return ReadResult::kAbsent;
  double number = 0.0;
  if (it->is_boolean()) {
    number = it->get<bool>() ? 1.0 : 0.0;
  } else if (it->is_number_integer() && !it->is_number_unsigned()) {
    // The parser stores non-negative integers as unsigned, so this branch gets the negative ones.
    // Unsigned values take the double path below, because 18446744073709551615 read as int64_t
    // would wrap to -1 and pass the range test.
    const int64_t integer = it->get<int64_t>();
    if (integer < std::numeric_limits<int32_t>::min() ||
        integer > std::numeric_limits<int32_t>::max()) {
      return ReadResult::kOutOfRange;
    }
    value = static_cast<int32_t>(integer);
    return ReadResult::kRead;
  } else if (it->is_number()) {
    // Truncation comes before the range test, so 2147483647.9 is accepted as 2147483647, and -0.5
    // becomes 0.
    number = std::trunc(it->get<double>());
  } else {
    return ReadResult::kWrongType;
  }
  // Converting a double outside the int32_t range is undefined behaviour, so the test must precede
  // the cast. The negated form would also turn away a NaN.
  if (!(number >= std::numeric_limits<int32_t>::min() &&
        number <= std::numeric_limits<int32_t>::max())) {
    return ReadResult::kOutOfRange;
  }
  value = static_cast<int32_t>(number);
  return ReadResult::kRead;
}

ReadResult read_float(const json& param, const char* key, float& value) {
  const auto it = param.find(key);
  if (it == param.end()) return ReadResult::kAbsent;
  if (it->is_boolean()) {
    value = it->get<bool>() ? 1.0f : 0.0f;
    return ReadResult::kRead;
  }
  if (!it->is_number()) return ReadResult::kWrongType;
  const double number = it->get<double>();
  // A value such as 1e39 fits a double but exceeds the largest float, about 3.4e38, and is refused
  // before the narrowing cast.
  if (!(std::fabs(number) <= std::numeric_limits<float>::max())) {
    return ReadResult::kOutOfRange;
  }
  value = static_cast<float>(number);
  return ReadResult::kRead;
}

ReadResult read_bool(const json& param, const char* key, bool& value) {
  const auto it = param.find(key);
  if (it == param.end()) return ReadResult::kAbsent;
  // Unlike the number readers, this one converts nothing: 0 and 1 count as a wrong type.
  if (!it->is_boolean()) return ReadResult::kWrongType;
  value = it->get<bool>();
  return ReadResult::kRead;
}

// Logs a key that cannot be used; returns whether the read may go on.
bool accept(ReadResult result, const char* key) {
  // An absent key passes because its default stands. Required keys therefore need their own
  // presence test before they are read.
  switch (result) {
    case ReadResult::kAbsent:
    case ReadResult::kRead:
      return true;
    case ReadResult::kWrongType:
      NORVA_LOG(kLogError, "algorithm_config_parse", "param %s has a wrong type", key);
      return false;
    case ReadResult::kOutOfRange:
      NORVA_LOG(kLogError, "algorithm_config_parse", "param %s is out of range", key);
      return false;
  }
  return false;
}

bool refuse_range(const char* key, int32_t value) {
  NORVA_LOG(kLogError, "algorithm_config_parse", "param %s:%d is out of range", key, value);
  return false;
}

// Reads "alg_param"; false after logging the reason.
bool algorithm_config_parse(const json* alg_param, EngineConfig& config) {
  if (alg_param == nullptr) {
    NORVA_LOG(kLogError, "algorithm_config_parse", "alg_param_obj is null");
    return false;
  }
  // at cannot throw here, since qualifies only lets through objects that have "param".
  const json& param = alg_param->at("param");
  if (!param.is_object() || !param.contains("sample_rate") ||
      !param.contains("num_channel") || !param.contains("max_block_size")) {
    NORVA_LOG(kLogError, "algorithm_config_parse",
              "prepare param need sample_rate and num_channel");
    return false;
  }
  if (!accept(read_int(param, "sample_rate", config.sample_rate), "sample_rate") ||
      !accept(read_int(param, "num_channel", config.num_channels), "num_channel") ||
      !accept(read_int(param, "max_block_size", config.max_block_size), "max_block_size")) {
    return false;
  }

  ProcessorSwitches& switches = config.switches;
  if (!accept(read_bool(param, "clipping", switches.clipping), "clipping") ||
      !accept(read_bool(param, "loudness", switches.loudness), "loudness")) {
    return false;
  }
  // In mono the key is not even read, so a wrong type in it goes unnoticed. A count of 0 or less
  // also comes this way and is refused by the range test further down.
  if (config.num_channels <= 1) {
    switches.phase_check = false;
  } else if (!accept(read_bool(param, "phase_check", switches.phase_check), "phase_check")) {
    return false;
  }
  if (!accept(read_bool(param, "rms_stats", switches.rms_stats), "rms_stats") ||
      !accept(read_bool(param, "cutoff_freq", switches.cutoff_freq), "cutoff_freq") ||
      !accept(read_bool(param, "true_peak", switches.true_peak), "true_peak")) {
    return false;
  }
  LoudnessOptions& loudness = config.loudness;
  if (!accept(read_bool(param, "zero_padded_gating", loudness.zero_padded_gating),
              "zero_padded_gating") ||
      !accept(read_bool(param, "current_loudness", loudness.current_loudness),
              "current_loudness")) {
    return false;
  }

  float duration = kDefaultDurationSeconds;
  bool online = true;
  if (!accept(read_float(param, "duration", duration), "duration") ||
      !accept(read_bool(param, "online", online), "online")) {
    return false;
  }
  // With "online" false, a duration of 0 or less is kept and makes max_samples 0 or negative.
  if (duration <= 0.0f && online) duration = kDefaultDurationSeconds;

  // The hop lengths must not be 0 (the block loop would never end), the
  // report covers one or two channels, and a caller's block plus the
  // remainder of a hop must fit the FIFO.
  config.hop_long = scaled_hop(kHopLongAt44k1, config.sample_rate);
  config.hop_short = scaled_hop(kHopShortAt44k1, config.sample_rate);
  if (config.sample_rate <= 0 || config.hop_short < 1) {
    return refuse_range("sample_rate", config.sample_rate);
  }
  if (config.num_channels < 1 || config.num_channels > kMaxChannels) {
    return refuse_range("num_channel", config.num_channels);
  }
  // The sum is taken in 64 bits because a block size near the int32_t maximum would overflow. At
  // 48000 Hz the long hop is 2229, so the largest block accepted is 268435456 - 2229 = 268433227.
  if (config.max_block_size < 1 ||
      int64_t{config.max_block_size} + config.hop_long > CycleFifoBufferX::kMaxCapacity) {
    return refuse_range("max_block_size", config.max_block_size);
  }

  // Single precision, as the duration in samples has always been computed.
  const float max_samples = duration * static_cast<float>(config.sample_rate);
  // Both bounds are powers of two that a float holds exactly; the int32_t maximum is not, hence
  // the strict upper comparison. The default 600 s at 48000 Hz gives 28800000, but at rates above
  // roughly 3.58 MHz that default no longer fits.
  if (!(max_samples < 2147483648.0f && max_samples >= -2147483648.0f)) {
    NORVA_LOG(kLogError, "algorithm_config_parse", "param duration is out of range");
    return false;
  }
  config.max_samples = static_cast<int32_t>(max_samples);
  return true;
}

// Ties a JSON key to the ScoreConfig member it sets, so a new switch needs just a row in the table
// below.
struct BusinessKey {
  const char* name;
  uint8_t ScoreConfig::*field;
};

// In the order the switches are stored.
constexpr BusinessKey kBusinessKeys[] = {
    {"enable_fake_stereo", &ScoreConfig::enable_fake_stereo},
    {"enable_cutoff_frequency", &ScoreConfig::enable_cutoff_frequency},
    {"enable_clipping", &ScoreConfig::enable_clipping},
    {"enable_pure_silence", &ScoreConfig::enable_pure_silence},
    {"enable_silence", &ScoreConfig::enable_silence},
    {"enable_dc_offset", &ScoreConfig::enable_dc_offset},
    {"enable_too_loud", &ScoreConfig::enable_too_loud},
    {"enable_dynamic_range", &ScoreConfig::enable_dynamic_range},
    {"enable_peak_gt3", &ScoreConfig::enable_peak_gt3},
    {"enable_snr_lte0", &ScoreConfig::enable_snr_lte0},
    {"enable_phase", &ScoreConfig::enable_phase},
    {"enable_noise", &ScoreConfig::enable_noise},
    {"enable_calc_badrate", &ScoreConfig::enable_calc_badrate},
    {"enable_calc_score", &ScoreConfig::enable_calc_score},
    {"enable_out_src_metrics", &ScoreConfig::enable_out_src_metrics},
};

// Reads "business_param" into `score`; a missing object or a wrongly typed
// key keeps the defaults with a warning.
void score_configure_parse(const json* business_param, ScoreConfig& score) {
  if (business_param == nullptr) {
    NORVA_LOG(kLogWarning, "score_configure_parse", "business_param_obj is null");
    return;
  }
  const json& param = business_param->at("param");
  // Defaults stay in force here too, without a log line.
  if (!param.is_object()) return;
  for (const BusinessKey& key : kBusinessKeys) {
    // The fields are uint8_t while read_bool fills a bool, so the value passes through this local
    // and is stored only after a successful read.
    bool value = false;
    switch (read_bool(param, key.name, value)) {
      case ReadResult::kRead:
        score.*key.field = value ? 1 : 0;
        break;
      case ReadResult::kAbsent:
        break;
      default:
        NORVA_LOG(kLogWarning, "score_configure_parse",
                  "param %s is not a boolean, default kept", key.name);
        break;
    }
  }
}

}  // namespace

// Scales a block length to the stream's rate and drops the fraction: 2048 frames at 44.1 kHz
// become 2229 at 48000 Hz (2229.1 before truncation). A very low rate yields 0, which
// algorithm_config_parse must refuse.
int32_t scaled_hop(int32_t reference_hop, int32_t sample_rate) {
  return static_cast<int32_t>(static_cast<double>(reference_hop) / kHopReferenceRate *
                              static_cast<double>(sample_rate));
}

bool parse_engine_config(const std::string& text, EngineConfig& config) {
  // With exceptions off, malformed text yields a discarded value instead of a throw. Comments
  // inside the JSON count as syntax errors.
  const json document = json::parse(text, nullptr, /*allow_exceptions=*/false,
                                    /*ignore_comments=*/false);
  if (document.is_discarded()) {
    NORVA_LOG(kLogError, "prepare", "the data is not a json");
    return false;
  }

  // Both pointers will refer to elements inside document, which must stay alive and unmodified
  // until the two parse calls are done.
  const json* alg_param = nullptr;
  const json* business_param = nullptr;
  find_parameter_objects(document, &alg_param, &business_param);

  // Starting from a fresh object means a second prepare inherits nothing from the first, and a
  // refusal leaves the caller's config untouched.
  EngineConfig parsed;
  if (!algorithm_config_parse(alg_param, parsed)) {
    NORVA_LOG(kLogError, "prepare", "algorithm_config_parse error");
    return false;
  }
  score_configure_parse(business_param, parsed.score);
  config = parsed;
  return true;
}

}  // namespace RadizIzedevuDaza
}  // namespace NORVA
