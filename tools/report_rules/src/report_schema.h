// The report's JSON Schema, built into the program (the CSV columns derive
// from it, and the program needs no file beside it).
#ifndef AUDIO_METRICS_REPORT_RULES_REPORT_SCHEMA_H
#define AUDIO_METRICS_REPORT_RULES_REPORT_SCHEMA_H

namespace audio_metrics_tool {

extern const char* const kReportSchema;

}  // namespace audio_metrics_tool

#endif  // AUDIO_METRICS_REPORT_RULES_REPORT_SCHEMA_H
