// The program over the shared file reader: what FFmpeg's formats give it
// on the command line and through a pipe, and the NaN rule.
#include <gtest/gtest.h>

#include <cmath>

#include "tool_test_support.h"

namespace {

using tool_test::lines_of;
using tool_test::run_program;
using tool_test::run_process;
using tool_test::ScratchDir;
using tool_test::test_signal;
using tool_test::write_sound_file;

double loudness_of(const std::string& report) {
  return nlohmann::json::parse(report)["loudness"]["integrated_loudness"].get<double>();
}

double rms_of(const std::string& report) {
  return nlohmann::json::parse(report)["rms_stats"]["left_total"].get<double>();
}

// Four NaN samples no longer spoil a file's report: they become silence,
// with a warning; --keep-non-finite hands them over as before.
TEST(AudioMetricsReader, NanSamplesBecomeSilenceWithAWarning) {
  ScratchDir dir;
  auto samples = test_signal(44100, 2, 6.0);
  const std::string clean = dir.file("clean.wav");
  ASSERT_TRUE(write_sound_file(clean, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 44100, 2, samples));
  for (const size_t at : {1000u, 1001u, 200000u, 400001u}) samples[at] = std::nanf("");
  const std::string spoiled = dir.file("nan.wav");
  ASSERT_TRUE(write_sound_file(spoiled, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 44100, 2, samples));

  const auto reference = run_program(dir, {clean});
  const auto replaced = run_program(dir, {spoiled});
  EXPECT_EQ(replaced.status, 1) << "a warning";
  EXPECT_EQ(replaced.err, "audio-metrics: " + spoiled +
                              ": warning: 4 NaN or infinite samples replaced by silence\n");
  EXPECT_NEAR(loudness_of(replaced.out), loudness_of(reference.out), 0.05);
  EXPECT_NEAR(rms_of(replaced.out), rms_of(reference.out), 0.05);

  const auto kept = run_program(dir, {"--keep-non-finite", spoiled});
  EXPECT_EQ(kept.err, "audio-metrics: " + spoiled + ": warning: contains 4 NaN or infinite samples\n");
  EXPECT_NE(kept.out, replaced.out);
}

// Every format that streams is read from a pipe, to the report of the file;
// an MP4 whose index is at its end is refused with the fix.
TEST(AudioMetricsReader, PipesCarryEveryStreamingFormat) {
  ScratchDir dir;
  const std::string wav = dir.file("take.wav");
  ASSERT_TRUE(write_sound_file(wav, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 2,
                               test_signal(48000, 2, 3.0)));
  struct Case {
    const char* file;
    std::vector<std::string> codec;
  };
  const Case cases[] = {{"take.flac", {"-c:a", "flac"}},    {"take.mp3", {"-c:a", "libmp3lame"}},
                        {"take.ogg", {"-c:a", "libvorbis"}}, {"take.opus", {"-c:a", "libopus"}},
                        {"take.aac", {"-c:a", "aac"}},       {"take.webm", {"-c:a", "libopus"}},
                        {"take.mka", {"-c:a", "flac"}},      {"take.ts", {"-c:a", "mp2"}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string path = dir.file(c.file);
    std::vector<std::string> command = {"/usr/bin/ffmpeg", "-v", "error", "-y", "-i", wav};
    command.insert(command.end(), c.codec.begin(), c.codec.end());
    command.push_back(path);
    ASSERT_EQ(run_process(dir, command).status, 0);
    const std::string bytes = tool_test::read_text(path);
    const auto piped = run_program(dir, {"--format", "jsonl", "-"}, "", &bytes);
    EXPECT_EQ(piped.status, 0) << piped.err;
    const auto named = run_program(dir, {"--format", "jsonl", path});
    const auto piped_line = nlohmann::json::parse(piped.out);
    const auto named_line = nlohmann::json::parse(named.out);
    EXPECT_EQ(piped_line["source"]["codec"], named_line["source"]["codec"]);
    EXPECT_NEAR(piped_line["report"]["rms_stats"]["left_total"].get<double>(),
                named_line["report"]["rms_stats"]["left_total"].get<double>(), 0.05);
  }

  // Long enough that the samples before the index are out of any buffer.
  const std::string long_wav = dir.file("long.wav");
  ASSERT_TRUE(write_sound_file(long_wav, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 2,
                               test_signal(48000, 2, 30.0)));
  const std::string m4a = dir.file("long.m4a");
  ASSERT_EQ(run_process(dir, {"/usr/bin/ffmpeg", "-v", "error", "-y", "-i", long_wav, "-c:a",
                              "aac", m4a}).status, 0);
  const std::string bytes = tool_test::read_text(m4a);
  const auto piped = run_program(dir, {"-"}, "", &bytes);
  EXPECT_EQ(piped.status, 1);
  EXPECT_EQ(piped.err,
            "audio-metrics: -: MP4 cannot be read from a pipe when its index is at the end; "
            "give the file's name instead, or redirect it (< FILE), or move the index to the "
            "front (ffmpeg -i IN -c copy -movflags +faststart OUT)\n");
  EXPECT_EQ(run_program(dir, {m4a}).status, 0);
}

// AAC in M4A, the format a phone's voice memo arrives in: read, and its
// codec named on the summary's first line.
TEST(AudioMetricsReader, SummaryNamesTheCodecAndBitRate) {
  ScratchDir dir;
  const std::string wav = dir.file("memo.wav");
  ASSERT_TRUE(write_sound_file(wav, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 1,
                               test_signal(44100, 1, 2.0)));
  const std::string m4a = dir.file("memo.m4a");
  ASSERT_EQ(run_process(dir, {"/usr/bin/ffmpeg", "-v", "error", "-y", "-i", wav, "-c:a", "aac",
                              "-b:a", "64k", m4a}).status, 0);
  const auto summary = run_program(dir, {"--summary", m4a});
  EXPECT_EQ(summary.status, 0) << summary.err;
  // The bit rate the file records, near the encoder's 64 kb/s.
  const std::string first = lines_of(summary.out).front();
  const std::string lead = m4a + "  (mono, 44100 Hz, 0:02.000, aac 6";
  EXPECT_EQ(first.rfind(lead, 0), 0u) << first;
  EXPECT_EQ(first.substr(first.size() - 6), " kb/s)") << first;
}

}  // namespace
