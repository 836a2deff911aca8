// The configuration document given to prepare, and the sizes derived from it.
#ifndef AUDIO_METRICS_LITE_ENGINE_CONFIG_H
#define AUDIO_METRICS_LITE_ENGINE_CONFIG_H

#include <cstdint>
#include <string>

#include "score_config.h"

namespace NORVA {
namespace RadizIzedevuDaza {

// Hop lengths of the two processor families at 44.1 kHz; prepare scales
// them by sample_rate / 44100.
constexpr int32_t kHopLongAt44k1 = 2048;
constexpr int32_t kHopShortAt44k1 = 1024;
constexpr double kHopReferenceRate = 44100.0;
// The report covers a left and a right channel.
constexpr int32_t kMaxChannels = 2;

struct ProcessorSwitches {
  bool clipping = true;
  bool loudness = true;
  bool phase_check = true;
  bool rms_stats = true;
  bool cutoff_freq = true;
  // Opt-in: the true peak, measured beside the loudness.
  bool true_peak = false;
};

// How the loudness meter gates and what its section shows. By default the
// gating takes whole windows only, as other BS.1770 meters do, and the
// section keeps its seven keys.
struct LoudnessOptions {
  // Gate the zero-padded windows of the first 3 s as well, as earlier
  // versions did, so that reports written before whole-window gating can be
  // reproduced byte for byte.
  bool zero_padded_gating = false;
  // Add the momentary and short-term loudness of the last completed step.
  bool current_loudness = false;
};

struct EngineConfig {
  int32_t sample_rate = 0;
  int32_t num_channels = 0;
  int32_t max_block_size = 0;
  int32_t max_samples = 0;
  int32_t hop_long = 0;
  int32_t hop_short = 0;
  ProcessorSwitches switches;
  LoudnessOptions loudness;
  ScoreConfig score;
};

// Parses `text` into `config`; false after logging why the document was
// refused. `config` is fully written only on success, so a caller that
// parses into a temporary keeps its own state on failure.
bool parse_engine_config(const std::string& text, EngineConfig& config);

// hop = reference_hop / 44100 × sample_rate in double precision, truncated.
int32_t scaled_hop(int32_t reference_hop, int32_t sample_rate);

}  // namespace RadizIzedevuDaza
}  // namespace NORVA

#endif  // AUDIO_METRICS_LITE_ENGINE_CONFIG_H
