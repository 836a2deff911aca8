/*
 * Compares whole rows, line end included, for the same fields written as CSV and as TSV.
 */
#include "delimited_text.h"

#include <gtest/gtest.h>

namespace audio_metrics_tool {
namespace {

TEST(DelimitedText, QuotesOnlyWhatNeedsIt) {
  struct Case {
    std::vector<std::string> fields;
    const char* csv;
    const char* tsv;
  };
  // Only the separator in use forces quotes: "a,b.wav" is quoted in CSV and bare in TSV, and a
  // field with a tab the other way round. The semicolon that joins array items needs none.
  const Case cases[] = {
      {{"a.wav", "-23.0", "", "true"}, "a.wav,-23.0,,true\r\n", "a.wav\t-23.0\t\ttrue\n"},
      {{"a,b.wav", "x"}, "\"a,b.wav\",x\r\n", "a,b.wav\tx\n"},
      {{"say \"hi\"", "tab\there"}, "\"say \"\"hi\"\"\",tab\there\r\n",
       "\"say \"\"hi\"\"\"\t\"tab\there\"\n"},
      {{"two\nlines", "cr\r"}, "\"two\nlines\",\"cr\r\"\r\n", "\"two\nlines\"\t\"cr\r\"\n"},
      {{"dynamic_range;noise"}, "dynamic_range;noise\r\n", "dynamic_range;noise\n"},
      {{}, "\r\n", "\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(delimited_row(c.fields, Separator::kComma), c.csv) << c.csv;
    EXPECT_EQ(delimited_row(c.fields, Separator::kTab), c.tsv) << c.tsv;
  }
}

}  // namespace
}  // namespace audio_metrics_tool
