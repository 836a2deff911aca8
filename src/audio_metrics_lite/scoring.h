// Quality scoring: "anomaly_info" from the result records.
#ifndef AUDIO_METRICS_LITE_SCORING_H
#define AUDIO_METRICS_LITE_SCORING_H

#include <cstdint>

#include <nlohmann/json.hpp>

#include "result_records.h"
#include "score_config.h"

namespace NORVA {
namespace RadizIzedevuDaza {

// Scores the records and adds "anomaly_info" to `report`, unless the stream
// is pure silence. Counts the call in `call_counter` first.
void get_score_result(nlohmann::json& report, const ResultRecords& records,
                      const ScoreConfig& config, uint64_t& call_counter);

}  // namespace RadizIzedevuDaza
}  // namespace NORVA

#endif  // AUDIO_METRICS_LITE_SCORING_H
