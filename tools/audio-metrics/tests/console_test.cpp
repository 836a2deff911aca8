/*
 * Pins what the user sees on the terminal: the layout of the progress line, the shortening of
 * names and the removal of that line before a report is written. The first two tests call the pure
 * helpers and compare whole strings. The last one drives a Console over temporary files and reads
 * the raw bytes back, because the order in which the bytes arrive is what it checks.
 */
#include "console.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <clocale>
#include <string>

namespace audio_metrics_tool {
namespace {

TEST(Console, ProgressLineFitsTheTerminalAndKeepsThePercentages) {
  const std::string long_name = "recordings/2024/field/very-long-session-name-take-17.flac";
  const std::vector<ProgressEntry> two = {{long_name, 50, 100}, {"short.wav", 1, 4}};
  struct Case {
    size_t width;
    std::string line;
  };
  // Each shortened line comes out one column below its width. At 60 the cut name takes 20 columns,
  // its percentage 5, the second entry 16 and the speed 18, which makes 59.
  const Case cases[] = {
      {200, long_name + "  50%  short.wav  25%  (120x real time)"},
      // The long name gives way first, then the speed, then both names.
      {60, "...name-take-17.flac  50%  short.wav  25%  (120x real time)"},
      {40, "...me-take-17.flac  50%  short.wav  25%"},
      {30, "...7.flac  50%  ...t.wav  25%"},
      {22, "...ac  50%  ...v  25%"},
  };
  for (const auto& c : cases) {
    const std::string line = progress_line(two, 120.0, c.width);
    EXPECT_EQ(line, c.line) << c.width;
    EXPECT_LT(line.size(), c.width) << c.width;
  }
  // A total of -1 stands for an unknown length, so dots replace the percentage, and a speed of 0
  // is left out.
  EXPECT_EQ(progress_line({{"stdin", 10, -1}}, 0.0, 80), "stdin ...");
}

TEST(Console, NamesAreCutAtCharactersNotBytes) {
  const char* previous = std::setlocale(LC_CTYPE, nullptr);
  // A later setlocale call may overwrite the string behind the returned pointer, so the name is
  // copied before the locale changes.
  const std::string saved = previous != nullptr ? previous : "C";
  if (std::setlocale(LC_CTYPE, "C.UTF-8") == nullptr) GTEST_SKIP() << "no UTF-8 locale";
  // Five characters of two bytes each, and wide ones of two columns.
  EXPECT_EQ(keep_end_within("\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", 5),
            "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9");
  // Five columns do not fit in 4, and the three dots leave room for one character.
  EXPECT_EQ(keep_end_within("\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", 4), "...\xC3\xA9");
  EXPECT_EQ(keep_end_within("\xE9\x9F\xB3\xE9\x9F\xB3\xE9\x9F\xB3", 6),
            "\xE9\x9F\xB3\xE9\x9F\xB3\xE9\x9F\xB3");
  // Three wide characters need 6 columns. With a limit of 5, the dots take 3 and one wide
  // character takes the other 2.
  EXPECT_EQ(keep_end_within("\xE9\x9F\xB3\xE9\x9F\xB3\xE9\x9F\xB3", 5), "...\xE9\x9F\xB3");
  std::setlocale(LC_CTYPE, saved.c_str());
}

TEST(Console, TheProgressLineIsGoneBeforeAReportIsWritten) {
  std::FILE* messages = std::tmpfile();
  std::FILE* reports = std::tmpfile();
  ASSERT_NE(messages, nullptr);
  ASSERT_NE(reports, nullptr);
  // Buffered as standard error is once the program takes it over.
  std::setvbuf(messages, nullptr, _IOFBF, BUFSIZ);
  Console console(messages, true, false);
  // 48000 of 2880000 frames is 1.67%, which is shown as 1% because the percentage is cut, not
  // rounded.
  console.progress(0, "long.wav", 48000, 48000 * 60, 48000);
  console.output(reports, "{}\n");
  // What had reached the terminal when the report was written.
  char written[128] = {};
  // Reading through the descriptor bypasses the stdio buffer, so erase codes that were still
  // unflushed would be missing here.
  const ssize_t length = pread(fileno(messages), written, sizeof written - 1, 0);
  ASSERT_GT(length, 0);
  const std::string shown(written, static_cast<size_t>(length));
  EXPECT_EQ(shown.rfind("\r\033[Klong.wav   1%", 0), 0u) << shown;
  EXPECT_EQ(shown.substr(shown.size() - 4), "\r\033[K") << shown;
  std::fclose(messages);
  std::fclose(reports);
}

}  // namespace
}  // namespace audio_metrics_tool
