// Status lifecycle of the facade and the log lines of rejected calls.
#include <audio_metrics_lite/RadizIzedevuDaza.h>

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "support/config_documents.h"
#include "support/output_capture.h"

namespace {

using NORVA::RadizIzedevuDaza::RadizIzedevuDaza;
using aml_test::make_config;
using aml_test::StderrCapture;

// The tests walk the engine through its statuses and check which calls each one accepts. As the
// log texts and the tests show, 0 is Idle, 1 Initialized, 2 Prepared and 3 Released. init leads
// from 0 to 1, prepare from 1 or 2 to 2, and release to 3, from where reset returns a configured
// engine to use. Refused calls must return the status error, or an empty string from get_result,
// and most are also checked for a log line naming the operation and the current status.
constexpr int kOk = NORVA::RadizIzedevuDaza::OK_AUDIO_METRICS_LITE;
constexpr int kStatusError = NORVA::RadizIzedevuDaza::ERROR_AUDIO_METRICS_LITE_STATUS_ERROR;

// A complete diagnostic line: prefix, tag with operation, file and line.
std::regex log_line(const std::string& operation, const std::string& message) {
  return std::regex("\\[peltra\\]\\[NORVACORE: " + operation +
                    "@RadizIzedevuDaza\\.cpp,[0-9]+\\] " + message);
}

// An exact match, so this literal has to change together with the library's version string.
TEST(Lifecycle, VersionNeedsNoObject) { EXPECT_EQ(RadizIzedevuDaza::version(), "1.4.3"); }

// Pins the numbers themselves, since tests that use only the names would still pass if the values
// moved.
TEST(Lifecycle, StatusConstants) {
  EXPECT_EQ(NORVA::RadizIzedevuDaza::OK_AUDIO_METRICS_LITE, 0);
  EXPECT_EQ(NORVA::RadizIzedevuDaza::ERROR_AUDIO_METRICS_LITE_PARAM_ERROR, -1);
  EXPECT_EQ(NORVA::RadizIzedevuDaza::ERROR_AUDIO_METRICS_LITE_STATUS_ERROR, -2);
}

TEST(Lifecycle, NormalUse) {
  RadizIzedevuDaza engine;
  ASSERT_EQ(engine.init(), kOk);
  ASSERT_EQ(engine.prepare(make_config(44100, 2, 4096)), kOk);
  std::vector<float> frames(2 * 4096, 0.25f);
  EXPECT_EQ(engine.process(frames.data(), 4096, 2), kOk);
  EXPECT_EQ(engine.process_tail(), kOk);
  EXPECT_FALSE(engine.get_result().empty());
  EXPECT_EQ(engine.reset(), kOk);
  // The report is available straight after reset, so an engine that was Prepared stays so and
  // needs no new prepare.
  EXPECT_FALSE(engine.get_result().empty());
  // prepare is accepted again while Prepared and reconfigures.
  EXPECT_EQ(engine.prepare(make_config(48000, 1, 512)), kOk);
  // Searches the raw text without a space after the colon, so it also depends on the report being
  // written in compact form.
  EXPECT_NE(engine.get_result().find("\"sample_rate\":48000"), std::string::npos);
}

TEST(Lifecycle, SecondInitIsRefused) {
  RadizIzedevuDaza engine;
  ASSERT_EQ(engine.init(), kOk);
  StderrCapture log;
  EXPECT_EQ(engine.init(), kStatusError);
  EXPECT_TRUE(std::regex_search(log.take(),
                                log_line("init", "status error,expectation Idle,now:1\n")));
}

TEST(Lifecycle, PrepareBeforeInitIsRefused) {
  RadizIzedevuDaza engine;
  StderrCapture log;
  EXPECT_EQ(engine.prepare(make_config(44100, 2, 4096)), kStatusError);
  EXPECT_TRUE(std::regex_search(
      log.take(), log_line("prepare", "status error,expectation Initialized/Prepared,now:0\n")));
}

// Calls that need a Prepared engine, made in every other status.
struct RejectedCall {
  const char* status_name;
  int expected_status;
};

class NotPrepared : public testing::TestWithParam<RejectedCall> {
 protected:
  // Status 0 leaves the engine untouched, and status 3 passes through init and prepare before
  // release. A failed ASSERT leaves only this helper, and the calling test goes on.
  void bring_to_status(RadizIzedevuDaza& engine) {
    const int status = GetParam().expected_status;
    if (status >= 1) {
      ASSERT_EQ(engine.init(), kOk);
    }
    if (status == 3) {
      ASSERT_EQ(engine.prepare(make_config(44100, 1, 1024)), kOk);
      engine.release();
    }
  }
};

TEST_P(NotPrepared, ProcessTailAndResultAreRefused) {
  RadizIzedevuDaza engine;
  bring_to_status(engine);
  const std::string now = "the status is error:" + std::to_string(GetParam().expected_status) + "\n";
  std::vector<float> samples(1024, 0.0f);
  // With one channel passed, the null second entry lies outside the announced count, so the status
  // is the intended reason for the refusal.
  float* planar[] = {samples.data(), nullptr};

  StderrCapture log;
  EXPECT_EQ(engine.process(samples.data(), 1024, 1), kStatusError);
  EXPECT_EQ(engine.process(planar, 1024, 1), kStatusError);
  EXPECT_EQ(engine.process_tail(), kStatusError);
  // get_result has no return code, so an empty string is its only sign of refusal to the caller.
  EXPECT_EQ(engine.get_result(), "");
  EXPECT_EQ(engine.get_result(7), "");
  const std::string lines = log.take();
  // Both process overloads log under the same operation name, so this match proves a line from at
  // least one of them.
  EXPECT_TRUE(std::regex_search(lines, log_line("process", now))) << lines;
  EXPECT_TRUE(std::regex_search(lines, log_line("process_tail", now))) << lines;
  EXPECT_TRUE(std::regex_search(lines, log_line("get_result", now))) << lines;
}

INSTANTIATE_TEST_SUITE_P(Statuses, NotPrepared,
                         testing::Values(RejectedCall{"Idle", 0}, RejectedCall{"Initialized", 1},
                                         RejectedCall{"Released", 3}),
                         [](const testing::TestParamInfo<RejectedCall>& info) {
                           return std::string(info.param.status_name);
                         });

TEST(Lifecycle, ReleaseRefusesEverythingUntilReset) {
  RadizIzedevuDaza engine;
  ASSERT_EQ(engine.init(), kOk);
  ASSERT_EQ(engine.prepare(make_config(44100, 2, 4096)), kOk);
  engine.release();
  {
    // The inner scope ends the capture before reset is called.
    StderrCapture log;
    EXPECT_EQ(engine.init(), kStatusError);
    EXPECT_EQ(engine.prepare(make_config(44100, 2, 4096)), kStatusError);
    const std::string lines = log.take();
    EXPECT_TRUE(std::regex_search(lines, log_line("init", "status error,expectation Idle,now:3\n")));
    EXPECT_TRUE(std::regex_search(
        lines, log_line("prepare", "status error,expectation Initialized/Prepared,now:3\n")));
  }
  // reset needs no status and brings a configured engine back.
  EXPECT_EQ(engine.reset(), kOk);
  EXPECT_FALSE(engine.get_result().empty());
}

TEST(Lifecycle, ResetBeforeAnyPrepareIsHarmless) {
  RadizIzedevuDaza engine;
  ASSERT_EQ(engine.init(), kOk);
  // reset works without a particular status but not without a configuration: before the first
  // prepare it returns the status error and changes nothing.
  EXPECT_EQ(engine.reset(), kStatusError);
  EXPECT_EQ(engine.get_result(), "");
  // The engine is still Initialized and can be prepared.
  EXPECT_EQ(engine.prepare(make_config(44100, 1, 1024)), kOk);
}

TEST(Lifecycle, ResultArgumentIsIgnored) {
  RadizIzedevuDaza engine;
  ASSERT_EQ(engine.init(), kOk);
  ASSERT_EQ(engine.prepare(make_config(44100, 1, 1024, aml_test::all_measurements_off())), kOk);
  // No samples arrive between the two calls, so the reports are taken from the same measurements.
  EXPECT_EQ(engine.get_result(7), engine.get_result());
}

// The steps add up: pass 0 makes no call, pass 1 runs init, pass 2 adds prepare and pass 3 adds
// release. The destructor runs at the end of each pass, and the test passes if none of them
// crashes.
TEST(Lifecycle, DestructionInEveryStatus) {
  for (int status = 0; status <= 3; ++status) {
    RadizIzedevuDaza engine;
    if (status >= 1) engine.init();
    if (status >= 2) engine.prepare(make_config(44100, 2, 4096));
    if (status == 3) engine.release();
  }
}

}  // namespace
