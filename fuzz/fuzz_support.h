// Checks shared by the fuzz targets.
#ifndef AUDIO_METRICS_LITE_FUZZ_SUPPORT_H
#define AUDIO_METRICS_LITE_FUZZ_SUPPORT_H

#include <cstdio>
#include <cstdlib>
#include <string>

#include <nlohmann/json.hpp>

namespace aml_fuzz {

// A report is either empty (the engine refused) or one JSON object.
inline void check_report(const std::string& report) {
  if (report.empty()) return;
  const nlohmann::json parsed = nlohmann::json::parse(report, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object() || !parsed.contains("version")) {
    std::fprintf(stderr, "not a report: %s\n", report.c_str());
    std::abort();
  }
}

}  // namespace aml_fuzz

#endif  // AUDIO_METRICS_LITE_FUZZ_SUPPORT_H
