#include "scoring.h"

namespace NORVA {
namespace RadizIzedevuDaza {

// Placeholder until the scoring lands: counts the call only.
void get_score_result(nlohmann::json&, const ResultRecords&, const ScoreConfig&,
                      uint64_t& call_counter) {
  ++call_counter;
}

}  // namespace RadizIzedevuDaza
}  // namespace NORVA
