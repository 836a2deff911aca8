/*
 * Runs the streaming analysis on samples held in memory and checks when reports and progress
 * arrive and how failures are returned. The fixture builds a plan, passes it with a source to
 * analyse_stream and records what the two callbacks receive. An empty result string means success,
 * and any other is the error message. The in-memory source also logs the size of each read, which
 * shows how blocks are cut.
 */
#include "stream_analysis.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "analysis_config.h"
#include "library_log.h"

namespace audio_metrics_tool {
namespace {

// Interleaved samples from memory, optionally failing after some frames.
class MemorySource : public SampleSource {
 public:
  // A negative fail_after means that reads do not fail.
  MemorySource(int sample_rate, int channels, std::vector<float> samples,
               int64_t fail_after = -1)
      : samples_(std::move(samples)), fail_after_(fail_after) {
    format_.sample_rate = sample_rate;
    format_.channels = channels;
    // The count comes from the member, because the parameter has already been moved from.
    format_.frames = static_cast<int64_t>(samples_.size()) / channels;
  }
  const StreamFormat& format() const override { return format_; }
  int64_t read(float* interleaved, int64_t frames) override {
    // Checked just at the start of a read, so a read that begins before the limit is still
    // delivered in full, even past it.
    if (fail_after_ >= 0 && position_ >= fail_after_) return -1;
    // At the end of the samples this becomes 0, the sign that the stream is over.
    const int64_t n = std::min(frames, format_.frames - position_);
    std::copy_n(samples_.begin() + position_ * format_.channels, n * format_.channels,
                interleaved);
    position_ += n;
    reads_.push_back(n);
    return n;
  }
  std::string error() const override { return "the disk went away"; }
  const std::vector<int64_t>& reads() const { return reads_; }

 private:
  StreamFormat format_;
  std::vector<float> samples_;
  int64_t fail_after_;
  int64_t position_ = 0;
  std::vector<int64_t> reads_;
};

std::vector<float> tone(int frames, int channels) {
  std::vector<float> samples(static_cast<size_t>(frames) * channels);
  // The sine runs over the interleaved index, so neighbouring channels differ slightly.
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = 0.25f * std::sin(0.05f * i);
  return samples;
}

struct Report {
  int64_t frames;
  bool final;
};

class StreamAnalysis : public testing::Test {
 protected:
  // Runs once, before the first test of this suite, so the log is in place for each analysis.
  static void SetUpTestSuite() { install_library_log(nullptr); }

  // The configuration is made for the same block size as the plan, which keeps the two consistent.
  std::string run(SampleSource& source, double interval, int block = 4096) {
    AnalysisPlan plan;
    plan.block_size = block;
    plan.interval_seconds = interval;
    plan.config = default_config(source.format(), block, {}).dump();
    return run(source, plan);
  }
  std::string run(SampleSource& source, const AnalysisPlan& plan) {
    // Cleared here because one test calls this several times and counts the reports of each run.
    reports_.clear();
    progress_.clear();
    return analyse_stream(
        source, plan,
        [this](const std::string& report, int64_t frames, bool final) {
          EXPECT_FALSE(report.empty());
          reports_.push_back({frames, final});
        },
        [this](int64_t done) { progress_.push_back(done); });
  }

  std::vector<Report> reports_;
  std::vector<int64_t> progress_;
};

TEST_F(StreamAnalysis, ReportsFallOnIntervalBoundariesAndEndWithTheFinalOne) {
  struct Case {
    const char* name;
    int frames;
    double interval;
    int block;
    std::vector<int64_t> report_frames;  // the last one is final
  };
  // Boundaries are multiples of the interval, rounded one at a time. At 8000 Hz, 0.03333 s is
  // 266.64 frames, which gives 267, 533 and 800, whereas adding a rounded 267 would reach 801. A
  // boundary that falls on the end yields the final report alone.
  const Case cases[] = {
      {"final only", 10000, 0.0, 4096, {10000}},
      {"boundaries cut the blocks", 10000, 0.25, 4096, {2000, 4000, 6000, 8000, 10000}},
      {"a boundary at the end gives no interim report", 8000, 0.5, 3000, {4000, 8000}},
      {"interval longer than the stream", 3000, 10.0, 4096, {3000}},
      {"fractional frame boundaries round", 1000, 0.03333, 4096,
       {267, 533, 800, 1000}},
  };
  for (const auto& c : cases) {
    MemorySource source(8000, 2, tone(c.frames, 2));
    EXPECT_EQ(run(source, c.interval, c.block), "") << c.name;
    // Must stop the test on a mismatch, since the loop below indexes the expected list by report
    // number.
    ASSERT_EQ(reports_.size(), c.report_frames.size()) << c.name;
    for (size_t i = 0; i < reports_.size(); ++i) {
      EXPECT_EQ(reports_[i].frames, c.report_frames[i]) << c.name << " report " << i;
      EXPECT_EQ(reports_[i].final, i + 1 == reports_.size()) << c.name << " report " << i;
    }
    EXPECT_EQ(progress_.back(), c.frames) << c.name;
    // A read may be shorter than a block to stop at a boundary, but never longer.
    for (const int64_t n : source.reads()) EXPECT_LE(n, c.block) << c.name;
  }
}

TEST_F(StreamAnalysis, Failures) {
  {
    // The first read takes 4096 of the 5000 frames and the second one fails, so no final report
    // may be sent for the part already analysed.
    MemorySource source(8000, 1, tone(5000, 1), /*fail_after=*/4096);
    EXPECT_EQ(run(source, 0.0), "the disk went away");
    EXPECT_TRUE(reports_.empty());
  }
  {
    MemorySource source(8000, 1, {});
    EXPECT_EQ(run(source, 0.0), "contains no audio (0 frames)");
  }
  {
    // A document the library refuses: its reason is the library's own.
    MemorySource source(8000, 1, tone(100, 1));
    AnalysisPlan plan;
    plan.block_size = 64;
    plan.config = R"([{"type":"business_param","param":{}}])";
    EXPECT_EQ(run(source, plan), "the library refused the configuration (alg_param_obj is null)");
  }
  {
    // Blocks larger than the document allows.
    MemorySource source(8000, 1, tone(1000, 1));
    AnalysisPlan plan;
    plan.block_size = 512;
    // Made for blocks of 256, while the plan asks for 512.
    plan.config = default_config(source.format(), 256, {}).dump();
    const std::string error = run(source, plan);
    // Only the start of the message is compared, which leaves the reason in the brackets open.
    EXPECT_EQ(error.rfind("the library refused a block of 512 frames (", 0), 0u) << error;
  }
}

}  // namespace
}  // namespace audio_metrics_tool
