/*
 * Builds one row in a single pass, copying plain fields whole and quoting the others character by
 * character; an empty list gives just the row end.
 */
#include "delimited_text.h"

namespace audio_metrics_tool {

std::string delimited_row(const std::vector<std::string>& fields, Separator separator) {
  const char between = separator == Separator::kComma ? ',' : '\t';
  // find_first_of reads this as a C string, so the '\0' must stay last.
  const char specials[] = {between, '"', '\r', '\n', '\0'};
  std::string row;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) row += between;
    const std::string& field = fields[i];
    if (field.find_first_of(specials) == std::string::npos) {
      row += field;
      continue;
    }
    row += '"';
    for (const char c : field) {
      if (c == '"') row += '"';
      row += c;
    }
    row += '"';
  }
  row += separator == Separator::kComma ? "\r\n" : "\n";
  return row;
}

}  // namespace audio_metrics_tool
