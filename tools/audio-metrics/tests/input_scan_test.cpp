/*
 * Checks the note on skipped files, and that the completion script offers exactly the extensions
 * of audio_formats().
 */
#include "input_scan.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>

#include "audio_formats.h"

namespace audio_metrics_tool {
namespace {

TEST(InputScan, SkippedSummaryCountsAndNamesTheFirstFiles) {
  EXPECT_EQ(skipped_summary({}), "");
  EXPECT_EQ(skipped_summary({"/a/notes.txt"}), "1 file skipped, not audio: notes.txt");
  // All six files are counted, but the names stop after five and the dots stand for the rest.
  EXPECT_EQ(skipped_summary({"a/1", "b/2", "c/3", "d/4", "e/5", "f/6"}),
            "6 files skipped, not audio: 1, 2, 3, 4, 5, ...");
}

// The shell completion offers the files of the reader's table, and no
// other: its list is the table's.
TEST(InputScan, CompletionOffersTheExtensionsOfTheReadersTable) {
  std::ifstream script(AUDIO_METRICS_COMPLETION);
  std::string line;
  std::set<std::string> offered;
  while (std::getline(script, line)) {
    const std::string lead = "_audio_metrics_extensions=\"";
    if (line.rfind(lead, 0) != 0) continue;
    // Drops the line's last character as the closing quote, so the assignment must stay on one
    // line with nothing after it.
    std::istringstream words(line.substr(lead.size(), line.size() - lead.size() - 1));
    for (std::string word; words >> word;) offered.insert("." + word);
  }
  std::set<std::string> table;
  for (const auto& format : audio_formats()) table.insert(format.extension);
  // A script that cannot be opened leaves `offered` empty, which fails here too.
  EXPECT_EQ(offered, table);
}

}  // namespace
}  // namespace audio_metrics_tool
