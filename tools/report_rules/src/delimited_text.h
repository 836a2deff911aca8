// Rows of comma- or tab-separated text. A field is quoted when it holds the
// separator, a double quote, a carriage return or a line feed; quotes in it
// are doubled (RFC 4180). CSV rows end with CR LF as that RFC says, TSV
// rows with LF as line tools expect.
#ifndef AUDIO_METRICS_REPORT_RULES_DELIMITED_TEXT_H
#define AUDIO_METRICS_REPORT_RULES_DELIMITED_TEXT_H

#include <string>
#include <vector>

namespace audio_metrics_tool {

enum class Separator { kComma, kTab };

std::string delimited_row(const std::vector<std::string>& fields, Separator separator);

}  // namespace audio_metrics_tool

#endif  // AUDIO_METRICS_REPORT_RULES_DELIMITED_TEXT_H
