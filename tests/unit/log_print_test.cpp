/*
 * Checks the logging layer through what reaches stderr: which priorities pass, how a line is
 * tagged and prefixed, where long text is cut and what the NORVA_LOG macro adds. logged() sends
 * one message and returns the captured output. The length limit is tested on
 * log_detail::format_line directly, through the variadic wrapper format().
 */
#include "log_print.h"

#include <android/log.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "support/output_capture.h"


namespace NORVA {
namespace RadizIzedevuDaza {
namespace {

// Contains "[peltra]" itself, so tests look for that prefix joined to the message text, which the
// tag alone cannot match.
constexpr char kTag[] = "[peltra][Warning!UnredirectedLogger!!]";

std::string logged(int priority, const std::string& message) {
  aml_test::StderrCapture capture;
  // Passing the message through "%s" keeps any percent sign in it from being read as a conversion.
  log_print(priority, "%s", message.c_str());
  return capture.take();
}

TEST(LogPrint, PrioritiesBelowVerboseAreDropped) {
  // The host logger itself shows only INFO and above unless told otherwise.
  const int previous = __android_log_set_minimum_priority(ANDROID_LOG_VERBOSE);
  struct Case {
    int priority;
    bool reaches_log;
  };
  for (const Case& c : {Case{0, false}, Case{1, false}, Case{2, true}, Case{5, true},
                        Case{6, true}}) {
    const std::string line = logged(c.priority, "hello");
    EXPECT_EQ(line.find("[peltra]hello") != std::string::npos, c.reaches_log)
        << "priority " << c.priority << ": " << line;
  }
  // The minimum priority is shared by the whole process, so it is put back for later tests. The
  // loop uses EXPECT, which does not return early, so a failed case still gets here.
  __android_log_set_minimum_priority(previous);
}

TEST(LogPrint, EveryLineCarriesTheTagAndThePrefix) {
  const std::string line = logged(kLogWarning, "something survived\n");
  EXPECT_NE(line.find(kTag), std::string::npos) << line;
  EXPECT_NE(line.find("[peltra]something survived"), std::string::npos) << line;
}

void format(char* line, const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  // No size is passed along, so `line` must have room for kLogLineBytes.
  log_detail::format_line(line, fmt, args);
  va_end(args);
}

TEST(LogPrint, LongMessagesAreCutToTheLineBuffer) {
  // Prefix (8 bytes), text and the terminating zero fill 4800 bytes. (The
  // host logger cuts its own lines much shorter, so this is checked on the
  // formatted line itself.)
  struct Case {
    size_t text_length;
    size_t kept;
  };
  // 8 + 4791 + 1 = 4800, so 4791 characters just fit and the 4792nd is the first to be lost.
  for (const Case& c : {Case{10, 10}, Case{4791, 4791}, Case{4792, 4791}, Case{6000, 4791}}) {
    char line[kLogLineBytes];
    format(line, "%s", std::string(c.text_length, 'x').c_str());
    EXPECT_EQ(std::strncmp(line, "[peltra]", 8), 0);
    EXPECT_EQ(std::strlen(line), 8 + c.kept) << "text of " << c.text_length;
  }
}

TEST(LogPrint, MacroNamesOperationFileAndLine) {
  aml_test::StderrCapture capture;
  // The macro call has to stay on the very next line, or the expected line number is wrong.
  const int line = __LINE__ + 1;
  NORVA_LOG(kLogError, "process", "data[%d] is nullptr", 1);
  const std::string out = capture.take();
  const std::string expected = "[peltra][NORVACORE: process@log_print_test.cpp," +
                               std::to_string(line) + "] data[1] is nullptr\n";
  EXPECT_NE(out.find(expected), std::string::npos) << out;
}

}  // namespace
}  // namespace RadizIzedevuDaza
}  // namespace NORVA
