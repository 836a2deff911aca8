// Configuration and sample intake as an application sees them.
#include <audio_metrics_lite/RadizIzedevuDaza.h>

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "support/config_documents.h"
#include "support/output_capture.h"

namespace {

using NORVA::RadizIzedevuDaza::RadizIzedevuDaza;
using aml_test::make_config;
using aml_test::StderrCapture;

// The tests take engines through init, prepare, process, process_tail and get_result and check
// which configurations and sample blocks are accepted. Tests on the PreparedEngine fixture start
// from a new stereo engine at 44.1 kHz with blocks of up to 4096 frames, while the Intake tests
// build their own. Refused calls are judged by return code, by captured stderr text and by a
// report that must not change. Accepted input is judged mostly by comparing whole reports, planar
// against interleaved and before against after a reset.
constexpr int kOk = NORVA::RadizIzedevuDaza::OK_AUDIO_METRICS_LITE;
constexpr int kParamError = NORVA::RadizIzedevuDaza::ERROR_AUDIO_METRICS_LITE_PARAM_ERROR;

// GoogleTest builds a new fixture object for each test, so no samples carry over. A failed ASSERT
// in SetUp keeps the test body from running on an engine that is not prepared.
class PreparedEngine : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(engine_.init(), kOk);
    ASSERT_EQ(engine_.prepare(make_config(44100, 2, 4096)), kOk);
  }
  RadizIzedevuDaza engine_;
};

TEST_F(PreparedEngine, ArgumentErrors) {
  std::vector<float> left(4096, 0.1f), right(4096, 0.1f);
  float* planar[] = {left.data(), right.data()};
  // The first pointer is valid, so the check has to get as far as index 1 to find the missing
  // channel.
  float* second_missing[] = {left.data(), nullptr};
  // Holds 4097 stereo frames, one more than the limit, so the oversized call still points at
  // memory of the size it claims.
  std::vector<float> frames(2 * 4097, 0.1f);
  struct Case {
    const char* name;
    int result;
    const char* line;
  };
  // Must exist before the table below, because the process calls run while the table is being
  // initialised.
  StderrCapture log;
  const Case cases[] = {
      {"zero samples", engine_.process(planar, 0, 2), "sample_num:0 > max_block_size_:4096\n"},
      {"too many samples", engine_.process(frames.data(), 4097, 2),
       "sample_num:4097 > max_block_size_:4096\n"},
      {"fewer channels", engine_.process(planar, 16, 1), "ch_num:1 > num_channels:2\n"},
      {"no channel", engine_.process(frames.data(), 16, 0), "ch_num:0 > num_channels:2\n"},
      {"null planar", engine_.process(static_cast<float**>(nullptr), 16, 2), "data is nullptr\n"},
      {"null interleaved", engine_.process(static_cast<float*>(nullptr), 16, 2),
       "data is nullptr\n"},
      {"null channel", engine_.process(second_missing, 16, 2), "data[1] is nullptr\n"},
  };
  const std::string lines = log.take();
  for (const Case& c : cases) {
    EXPECT_EQ(c.result, kParamError) << c.name;
    // The leading "] " and the closing newline pin the whole message, not just a part of it. The
    // two null-data cases expect the same text, so only their return codes tell them apart.
    EXPECT_NE(lines.find(std::string("] ") + c.line), std::string::npos) << c.name;
  }
  // Stops at the comma because a source line number follows, which changes with edits to the
  // engine.
  EXPECT_NE(lines.find("[peltra][NORVACORE: process@RadizIzedevuDaza.cpp,"), std::string::npos);
}

TEST_F(PreparedEngine, RejectedCallsLeaveTheMeasurementsAlone) {
  const std::string before = engine_.get_result();
  // A level of 0.9 would show up in the report if even one of the refused blocks were measured.
  std::vector<float> frames(2 * 4097, 0.9f);
  StderrCapture log;
  engine_.process(frames.data(), 4097, 2);
  engine_.process(frames.data(), 100, 1);
  engine_.process_tail();
  EXPECT_EQ(engine_.get_result(), before);
}

TEST_F(PreparedEngine, PlanarAndInterleavedGiveTheSameReport) {
  std::vector<float> left(3000), right(3000), frames(6000);
  // The channels differ in level and frequency, so swapping them or reading the interleaved data
  // with the wrong stride would change the report.
  for (int i = 0; i < 3000; ++i) {
    left[i] = 0.5f * std::sin(0.01f * i);
    right[i] = 0.25f * std::cos(0.03f * i);
    frames[2 * i] = left[i];
    frames[2 * i + 1] = right[i];
  }
  float* planar[] = {left.data(), right.data()};
  RadizIzedevuDaza other;
  ASSERT_EQ(other.init(), kOk);
  ASSERT_EQ(other.prepare(make_config(44100, 2, 4096)), kOk);
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(engine_.process(planar, 3000, 2), kOk);
    ASSERT_EQ(other.process(frames.data(), 3000, 2), kOk);
  }
  engine_.process_tail();
  other.process_tail();
  // Compares the full text, so both input forms must lead to identical printed values, not merely
  // close ones.
  EXPECT_EQ(engine_.get_result(), other.get_result());
}

TEST_F(PreparedEngine, FailedPrepareKeepsTheEngine) {
  std::vector<float> frames(2 * 4096, 0.3f);
  ASSERT_EQ(engine_.process(frames.data(), 1000, 2), kOk);
  const std::string before = engine_.get_result();
  {
    StderrCapture log;
    EXPECT_EQ(engine_.prepare("not json"), kParamError);
    EXPECT_EQ(engine_.prepare(make_config(44100, 3, 4096)), kParamError);
    // The number 0 is refused for a switch that LargestAcceptedBlock sets to false, so a number
    // does not stand in for a boolean.
    EXPECT_EQ(engine_.prepare(make_config(44100, 2, 4096, {{"clipping", 0}})), kParamError);
  }
  // Still Prepared, with the old configuration and the samples so far.
  EXPECT_EQ(engine_.get_result(), before);
  EXPECT_EQ(engine_.process(frames.data(), 1000, 2), kOk);
  // A full block of 4096 stereo frames still passes, so the old block limit and channel count are
  // in force.
  EXPECT_EQ(engine_.process(frames.data(), 4096, 2), kOk);
}

// After reset the same stream gives the same report. The phase check is the
// one exception: it adds a smaller floor to its levels once it has been
// reset, so its section and the scores drawn from it may move slightly.
TEST(Intake, ResetRestartsWithTheSameConfiguration) {
  for (int channels : {1, 2}) {
    RadizIzedevuDaza engine;
    ASSERT_EQ(engine.init(), kOk);
    ASSERT_EQ(engine.prepare(make_config(44100, channels, 4096)), kOk);
    std::vector<float> frames(static_cast<size_t>(channels) * 4096);
    for (size_t i = 0; i < frames.size(); ++i) frames[i] = 0.4f * std::sin(0.002f * i);
    // Runs the same input on the captured engine each time. The calls shrink from 4096 to 4077
    // frames, 81730 in total, so the block boundaries do not settle into one fixed step.
    auto stream = [&]() {
      for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(engine.process(frames.data(), 4096 - i, channels), kOk);
      }
      engine.process_tail();
      nlohmann::json report = nlohmann::json::parse(engine.get_result());
      if (channels == 1) {
        report["anomaly_info"].erase("score_mean");  // the means count the calls
      } else {
        report.erase("anomaly_info");
        report.erase("phase_check");
      }
      // The default json type keeps its keys sorted, so equal content gives equal text.
      return report.dump();
    };
    const std::string first = stream();
    ASSERT_EQ(engine.reset(), kOk);
    EXPECT_EQ(stream(), first) << channels << " channels";
  }
}

TEST(Intake, AllMeasurementsOffStillValidates) {
  RadizIzedevuDaza engine;
  ASSERT_EQ(engine.init(), kOk);
  ASSERT_EQ(engine.prepare(make_config(48000, 2, 4096, aml_test::all_measurements_off())), kOk);
  std::vector<float> frames(2 * 4096, 0.5f);
  EXPECT_EQ(engine.process(frames.data(), 4096, 2), kOk);
  EXPECT_EQ(engine.process_tail(), kOk);
  StderrCapture log;
  // The block limit is enforced even when no measurement would use the samples.
  EXPECT_EQ(engine.process(frames.data(), 4097, 2), kParamError);
}

TEST(Intake, LargestAcceptedBlock) {
  // The largest block that fits the FIFO next to one long hop at 8 kHz.
  const int hop_long = static_cast<int>(2048.0 / 44100.0 * 8000.0);
  const int largest = (1 << 28) - hop_long;
  RadizIzedevuDaza engine;
  ASSERT_EQ(engine.init(), kOk);
  StderrCapture log;
  EXPECT_EQ(engine.prepare(make_config(8000, 1, largest + 1)), kParamError);
  // The text is discarded, since only the return code of this refusal matters here.
  log.take();

  // About 3 GiB of buffers: a 32-bit process cannot have them, and then
  // prepare must fail cleanly instead of throwing.
  StderrCapture prepare_log;
  const int prepared = engine.prepare(make_config(
      8000, 1, largest, {{"clipping", false}, {"loudness", false}, {"cutoff_freq", false}}));
  const std::string lines = prepare_log.take();
  if (sizeof(void*) < 8) {
    if (prepared != kOk) {
      EXPECT_EQ(prepared, kParamError);
      EXPECT_NE(lines.find("] out of memory\n"), std::string::npos) << lines;
    }
    // GTEST_SKIP returns from the test, so the allocation and the process calls below run only in
    // a 64-bit process.
    GTEST_SKIP() << "a 32-bit process has no room for another 1 GiB block of samples";
  }
  ASSERT_EQ(prepared, kOk) << lines;
  std::vector<float> samples(static_cast<size_t>(largest), 0.25f);
  EXPECT_EQ(engine.process(samples.data(), largest, 1), kOk);
  // A second full block has to fit on top of whatever the first one left waiting, which is what
  // the room for one long hop is for.
  EXPECT_EQ(engine.process(samples.data(), largest, 1), kOk);
  EXPECT_FALSE(engine.get_result().empty());
}

}  // namespace
