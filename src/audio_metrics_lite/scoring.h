// Quality scoring: "anomaly_info" from the result records.
#ifndef AUDIO_METRICS_LITE_SCORING_H
#define AUDIO_METRICS_LITE_SCORING_H

#include <cstdint>

#include <nlohmann/json.hpp>

#include "result_records.h"
#include "score_config.h"

namespace NORVA {
namespace RadizIzedevuDaza {

// Scores the freshly filled records against `config` and adds
// "anomaly_info" to `report`: one "score_<type>" per enabled check, the worst
// score and type(s), the running means (score divided by the number of
// calls) and the tags in the order the checks raised them. A stream of pure
// digital silence gets a warning line and no "anomaly_info". Every call is
// counted in `call_counter` first, which the caller keeps for the lifetime
// of the engine.
void get_score_result(nlohmann::json& report, const ResultRecords& records,
                      const ScoreConfig& config, uint64_t& call_counter);

}  // namespace RadizIzedevuDaza
}  // namespace NORVA

#endif  // AUDIO_METRICS_LITE_SCORING_H
