// End-to-end tests of the audio-metrics program: real files in a scratch
// folder, the built program as a child process, and its output compared
// with the report of the same samples fed straight through the facade.
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <chrono>
#include <limits>
#include <thread>

#include "tool_test_support.h"

namespace {

using tool_test::expected_default_config;
using tool_test::facade_report;
using tool_test::lines_of;
using tool_test::read_sound_file;
using tool_test::run_program;
using tool_test::ScratchDir;
using tool_test::test_signal;
using tool_test::write_sound_file;

// One file to write and analyse: its extension fits the container, and the format is libsndfile's
// container and encoding combined.
struct FormatCase {
  const char* name;
  const char* file;
  int format;
  int sample_rate;
  int channels;
  double seconds;
};

// Covers lossless and lossy encodings, mono and stereo, and rates from 22050 to 96000 Hz. The Opus
// row uses 48000 Hz, since Opus does not work at 44100 Hz.
const FormatCase kFormats[] = {
    {"wav_pcm16_mono_44k", "a.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 1, 2.5},
    {"wav_float_stereo_48k", "b.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 48000, 2, 2.0},
    {"aiff_pcm24_stereo_96k", "c.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_24, 96000, 2, 1.5},
    {"flac_16_stereo_44k", "d.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, 2, 3.0},
    {"flac_24_mono_32k", "e.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 32000, 1, 2.0},
    {"vorbis_stereo_44k", "f.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 44100, 2, 2.0},
    {"opus_stereo_48k", "g.opus", SF_FORMAT_OGG | SF_FORMAT_OPUS, 48000, 2, 2.0},
    {"mp3_mono_22k", "h.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 22050, 1, 2.0},
    {"mp3_stereo_44k", "i.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 44100, 2, 2.0},
};

// The facade's report for the samples of `path`, configured as the program
// promises: PCM and lossless files as libsndfile decodes them, lossy ones
// as FFmpeg's own command decodes them (with the configuration the program
// prints, whose duration is the container's).
std::string report_of_decoded(const ScratchDir& dir, const std::string& path, bool lossy) {
  const auto decoded = read_sound_file(path);
  if (!lossy) {
    // The length comes from the file's header as read by libsndfile, so the expected document gets
    // the duration that the file announces.
    return facade_report(
        expected_default_config(decoded.sample_rate, decoded.channels, decoded.announced_frames),
        decoded.samples, decoded.channels);
  }
  const std::string raw = path + ".f32";
  // FFmpeg writes bare little-endian floats with no header, so the output can be read straight
  // into samples. The -y option lets it replace a file left by an earlier call for the same path.
  const auto converted = tool_test::run_process(
      dir, {"/usr/bin/ffmpeg", "-v", "error", "-y", "-i", path, "-f", "f32le", "-c:a", "pcm_f32le", raw});
  EXPECT_EQ(converted.status, 0) << converted.err;
  const std::string bytes = tool_test::read_text(raw);
  // Four bytes make one sample, with the channels interleaved: 2 s of stereo at 44100 Hz are
  // 705600 bytes, 176400 samples or 88200 frames.
  std::vector<float> samples(bytes.size() / sizeof(float));
  std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
  const auto config = run_program(dir, {"--print-config", path});
  return facade_report(config.out, samples, decoded.channels);
}

TEST(AudioMetricsProgram, ReportEqualsFacadeReportForEveryFormat) {
  ScratchDir dir;
  for (const auto& c : kFormats) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.file(c.file);
    const auto samples = test_signal(c.sample_rate, c.channels, c.seconds);
    // ASSERT ends the whole test at the first format that cannot be written, as there would be no
    // file to compare.
    ASSERT_TRUE(write_sound_file(path, c.format, c.sample_rate, c.channels, samples))
        << "this libsndfile cannot write " << c.name;
    const auto run = run_program(dir, {path});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    // The mask keeps the container bits and drops the encoding. Both Ogg rows, Vorbis and Opus,
    // and the MP3 rows count as lossy; the other rows of the table are lossless.
    const bool lossy = (c.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_OGG ||
                       (c.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_MPEG;
    // The comparison is on the text, so the order of keys and the digits of each number must agree
    // too. The program adds a line feed that the facade's report does not have.
    EXPECT_EQ(run.out, report_of_decoded(dir, path, lossy) + "\n");
  }
}

TEST(AudioMetricsProgram, LosslessFilesGiveTheReportOfTheOriginalSamples) {
  ScratchDir dir;
  const int rate = 48000;
  // Samples on the 16-bit grid survive a 16-bit file exactly.
  auto samples = test_signal(rate, 2, 2.0);
  // For example 0.3 times 32768 is 9830.4, which rounds to 9830, and 9830 / 32768 is held exactly
  // by a float. Without this step the 16-bit files would carry slightly different samples than the
  // ones given to the facade.
  for (float& s : samples) s = std::round(s * 32768.0f) / 32768.0f;
  // The expected document is built from the samples and not from a file, with half their number as
  // the frame count because they are stereo: 192000 samples are 96000 frames.
  const std::string config = expected_default_config(rate, 2, samples.size() / 2);
  for (const int format : {SF_FORMAT_WAV | SF_FORMAT_FLOAT, SF_FORMAT_WAV | SF_FORMAT_PCM_16,
                           SF_FORMAT_FLAC | SF_FORMAT_PCM_16}) {
    SCOPED_TRACE(format);
    // Each format overwrites the same path, and the extension says nothing about the content, so
    // the program has to recognise the format from the file itself.
    const std::string path = dir.file("exact.audio");
    ASSERT_TRUE(write_sound_file(path, format, rate, 2, samples));
    const auto run = run_program(dir, {path});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, facade_report(config, samples, 2) + "\n");
  }
}

TEST(AudioMetricsProgram, BlockSizeDoesNotChangeTheReport) {
  ScratchDir dir;
  const std::string path = dir.file("tone.wav");
  ASSERT_TRUE(write_sound_file(path, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 44100, 2,
                               test_signal(44100, 2, 1.0)));
  const auto plain = run_program(dir, {path});
  ASSERT_EQ(plain.status, 0);
  // The sizes are picked for their edges. One frame is the smallest allowed, 1000 does not divide
  // the 44100 frames and leaves a last block of 100, and 65536 is more than the whole file.
  for (const char* block : {"1", "1000", "65536"}) {
    SCOPED_TRACE(block);
    const auto run = run_program(dir, {"--block-size", block, path});
    EXPECT_EQ(run.status, 0);
    // "max_block_size" is part of the configuration, not of the results.
    EXPECT_EQ(run.out, plain.out);
  }
}

TEST(AudioMetricsProgram, SeveralFilesGiveOneLinePerFileInArgumentOrderWithAnyJobs) {
  ScratchDir dir;
  std::vector<std::string> paths;
  for (int i = 0; i < 5; ++i) {
    paths.push_back(dir.file("take" + std::to_string(i) + ".flac"));
    ASSERT_TRUE(write_sound_file(paths.back(), SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, 2,
                                 test_signal(44100, 2, 0.5 + 0.3 * (4 - i))));
  }
  // The run without a -j option is the reference for the parallel runs below.
  const auto sequential = run_program(dir, paths);
  ASSERT_EQ(sequential.status, 0);
  const auto lines = lines_of(sequential.out);
  ASSERT_EQ(lines.size(), paths.size());
  for (size_t i = 0; i < paths.size(); ++i) {
    SCOPED_TRACE(paths[i]);
    // The report's text is spliced in byte for byte.
    EXPECT_EQ(lines[i], "{\"file\":\"" + paths[i] + "\",\"report\":" +
                            report_of_decoded(dir, paths[i], false) + "}");
  }
  // Fewer jobs than files, one job for each file, and more jobs than there are files to give them.
  for (const char* jobs : {"-j2", "-j5", "-j16"}) {
    SCOPED_TRACE(jobs);
    std::vector<std::string> args = {jobs};
    args.insert(args.end(), paths.begin(), paths.end());
    const auto parallel = run_program(dir, args);
    EXPECT_EQ(parallel.status, 0);
    EXPECT_EQ(parallel.out, sequential.out);
  }
}

// The final report of an --interval run is the plain run's report except
// for "score_mean", which averages over all the reports taken, and the
// meter's current loudness, which every line adds.
TEST(AudioMetricsProgram, IntervalReportsEndWithThePlainReport) {
  ScratchDir dir;
  const int rate = 16000;
  const std::string path = dir.file("long.wav");
  // 5.25 s at 16000 Hz are 84000 frames, a length that leaves a remainder after the last whole
  // second.
  ASSERT_TRUE(write_sound_file(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, rate, 2,
                               test_signal(rate, 2, 5.25)));
  const auto plain = run_program(dir, {path});
  ASSERT_EQ(plain.status, 0);
  const auto expected = nlohmann::json::parse(plain.out);

  struct Case {
    const char* interval;
    // The expected time of each report in seconds, the last one being the end of the file.
    std::vector<double> times;
  };
  // An interval of 2.5 gives reports at 2.5 and 5 s and a final one at 5.25 s. An interval longer
  // than the file gives the final report alone.
  const Case cases[] = {
      {"1", {1, 2, 3, 4, 5, 5.25}},
      {"2.5", {2.5, 5, 5.25}},
      {"5.25", {5.25}},  // the end falls on a boundary: one final report only
      {"60", {5.25}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.interval);
    // A block of 3000 frames is 0.1875 s, and a second of 16000 frames is not a whole number of
    // such blocks. The times come out exact only if a block is cut short where a report is due.
    const auto run = run_program(dir, {"--interval", c.interval, "--block-size", "3000", path});
    EXPECT_EQ(run.status, 0);
    const auto lines = lines_of(run.out);
    // Must stop the case on a mismatch, because the loop below uses the same index for both lists.
    ASSERT_EQ(lines.size(), c.times.size());
    for (size_t i = 0; i < lines.size(); ++i) {
      const auto line = nlohmann::json::parse(lines[i]);
      EXPECT_EQ(line["file"], path);
      EXPECT_DOUBLE_EQ(line["time"].get<double>(), c.times[i]);
      EXPECT_EQ(line["final"], i + 1 == lines.size());
      const auto& loudness = line["report"]["loudness"];
      // Both current values have to be numbers in each line, even at 1 s, when the 3 s window of
      // short-term loudness has not yet filled.
      EXPECT_TRUE(loudness.at("momentary_loudness").is_number()) << lines[i];
      EXPECT_TRUE(loudness.at("short_term_loudness").is_number()) << lines[i];
    }
    auto final_report = nlohmann::json::parse(lines.back())["report"];
    // Kept as a float because the expected mean below is a division in single precision.
    const auto reports = static_cast<float>(lines.size());
    const auto& anomaly = final_report.at("anomaly_info");
    for (const auto& [key, score] : anomaly.at("score").items()) {
      // "score_clipping" goes with "score_mean_clipping", "worst_type" with
      // "score_mean_worst_type".
      const std::string type = key.rfind("score_", 0) == 0 ? key.substr(6) : key;
      const auto mean = anomaly.at("score_mean").at("score_mean_" + type);
      if (score.is_number()) {
        // The quotient is formed in float and widened afterwards, which allows an exact
        // comparison; dividing in double would give other last digits. With interval 1 there are
        // six reports, so a final score of 3 goes with a mean of 0.5.
        EXPECT_EQ(mean.get<double>(), static_cast<double>(score.get<float>() / reports)) << key;
      } else {
        // An entry that is not a number is not divided and must be the same in both places.
        EXPECT_EQ(mean, score) << key;
      }
    }
    // What may differ is taken out before the comparison: "score_mean" from both reports, the two
    // current loudness values from this one alone, as the plain run does not have them.
    final_report["anomaly_info"].erase("score_mean");
    final_report["loudness"].erase("momentary_loudness");
    final_report["loudness"].erase("short_term_loudness");
    // A copy, because the parsed plain report is needed unchanged for the next interval.
    auto plain_report = expected;
    plain_report["anomaly_info"].erase("score_mean");
    EXPECT_EQ(final_report, plain_report);
  }
}

TEST(AudioMetricsProgram, ConfigDocumentIsUsedAsWritten) {
  ScratchDir dir;
  const std::string path = dir.file("speech.wav");
  const auto samples = test_signal(48000, 1, 2.0);
  ASSERT_TRUE(write_sound_file(path, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 48000, 1, samples));
  // Several values differ from what the program would choose itself: a duration of 30 for a file
  // of 2 s, smaller blocks, and two switches turned off. Correcting any of them to fit the file
  // could make the report differ from the expected one.
  const std::string config =
      R"([{"type":"alg_param","param":{"sample_rate":48000,"num_channel":1,)"
      R"("max_block_size":512,"duration":30,"cutoff_freq":false}},)"
      R"({"type":"business_param","param":{"enable_clipping":false}}])";
  tool_test::write_text(dir.file("config.json"), config);
  const auto run = run_program(dir, {"--config", dir.file("config.json"), path});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  // The facade gets blocks of 512 frames here, to stay within the document's "max_block_size".
  EXPECT_EQ(run.out, facade_report(config, samples, 1, 512) + "\n");

  // The document the program prints is the one it uses by default.
  const auto printed = run_program(dir, {"--print-config", path});
  EXPECT_EQ(printed.status, 0);
  tool_test::write_text(dir.file("printed.json"), printed.out);
  // Feeding the printed document back must change nothing, so --print-config can serve as a
  // starting point for a user's own document.
  const auto with_printed = run_program(dir, {"--config", dir.file("printed.json"), path});
  EXPECT_EQ(with_printed.out, run_program(dir, {path}).out);
}

TEST(AudioMetricsProgram, OnlyRunsTheNamedMeasurements) {
  ScratchDir dir;
  const std::string path = dir.file("mix.wav");
  const auto samples = test_signal(44100, 2, 1.5);
  ASSERT_TRUE(write_sound_file(path, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 44100, 2, samples));
  // Begins with the default document for these samples and turns off the three measurements that
  // are not named, so the two named ones and all other keys keep their defaults.
  auto config = nlohmann::json::parse(expected_default_config(44100, 2, samples.size() / 2));
  auto& alg = config[0]["param"];
  alg["clipping"] = alg["phase_check"] = alg["rms_stats"] = false;
  const auto run = run_program(dir, {"--only", "loudness,cutoff_freq", path});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, facade_report(config.dump(), samples, 2) + "\n");
  const auto report = nlohmann::json::parse(run.out);
  EXPECT_TRUE(report.contains("loudness"));
  EXPECT_FALSE(report.contains("rms_stats"));
}

TEST(AudioMetricsProgram, PrettyAndSummaryPresentTheSameReport) {
  ScratchDir dir;
  const std::string path = dir.file("song.wav");
  ASSERT_TRUE(write_sound_file(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2,
                               test_signal(44100, 2, 1.0)));
  const auto plain = run_program(dir, {path});
  const auto pretty = run_program(dir, {"--pretty", path});
  EXPECT_EQ(pretty.status, 0);
  // The line feed and two spaces show that the output is indented; the text matched is a
  // first-level key.
  EXPECT_NE(pretty.out.find("\n  \"audio_params\": {"), std::string::npos) << pretty.out;
  // Compared as parsed values, because the white space differs by design.
  EXPECT_EQ(nlohmann::json::parse(pretty.out), nlohmann::json::parse(plain.out));

  const auto summary = run_program(dir, {"--summary", path});
  EXPECT_EQ(summary.status, 0);
  // The first row is worked out from the file: 44100 Hz times 2 channels times 16 bits is 1411200
  // bit/s, shown as 1411 kb/s, and one second is shown as 0:01.000. The others are labels,
  // searched for without their values.
  for (const char* row : {"(stereo, 44100 Hz, 0:01.000, pcm_s16le 1411 kb/s)", "integrated loudness", "loudness range",
                          "RMS level", "peak", "cutoff frequency", "worst type", "tags"}) {
    EXPECT_NE(summary.out.find(row), std::string::npos) << row << "\n" << summary.out;
  }
}

TEST(AudioMetricsProgram, DemoHelpAndVersion) {
  ScratchDir dir;
  // --demo needs no input files and gives one line for each of its passages, in this fixed order.
  const auto demo = run_program(dir, {"--demo"});
  EXPECT_EQ(demo.status, 0);
  EXPECT_EQ(demo.err, "");
  const auto lines = lines_of(demo.out);
  const std::vector<std::string> passages = {"demo:clean", "demo:clipped", "demo:band-limited",
                                             "demo:out-of-phase"};
  ASSERT_EQ(lines.size(), passages.size()) << demo.out;
  for (size_t i = 0; i < lines.size(); ++i) {
    const auto line = nlohmann::json::parse(lines[i]);
    EXPECT_EQ(line["file"], passages[i]);
    EXPECT_EQ(line["report"]["audio_params"],
              nlohmann::json({{"num_channel", 2}, {"sample_rate", 48000}}));
  }
  const auto summary = run_program(dir, {"--demo", "--summary"});
  EXPECT_EQ(summary.status, 0);
  // rfind with position 0 matches at the start of the text alone, so the summary must open with
  // this line. The heading has no codec or bit rate, unlike that of a file.
  EXPECT_EQ(summary.out.rfind("demo:clean  (stereo, 48000 Hz, 0:03.000)\n", 0), 0u)
      << summary.out;
  EXPECT_NE(summary.out.find("\ndemo:out-of-phase  (stereo, 48000 Hz, 0:03.000)\n"),
            std::string::npos)
      << summary.out;

  const auto help = run_program(dir, {"--help"});
  EXPECT_EQ(help.status, 0);
  for (const char* heading : {"NAME", "SYNOPSIS", "OPTIONS", "EXIT STATUS", "EXAMPLES"}) {
    // The line feed put in front lets a heading on the very first line match too, and the ones
    // around the heading make sure that it fills its line.
    EXPECT_NE(("\n" + help.out).find("\n" + std::string(heading) + "\n"), std::string::npos)
        << heading;
  }
  const auto version = run_program(dir, {"--version"});
  EXPECT_EQ(version.status, 0);
  // The check ends after "libsndfile-" because the version that follows depends on the library
  // installed.
  EXPECT_EQ(version.out.rfind("audio-metrics 1.4.3 (audio_metrics_lite 1.4.3, libsndfile-", 0),
            0u)
      << version.out;
}

// Every failure is one line on stderr naming the file and the reason; the
// other files are still analysed.
TEST(AudioMetricsProgram, FileErrorsAreOneLineAndTheOthersAreStillAnalysed) {
  ScratchDir dir;
  const std::string good = dir.file("good.wav");
  ASSERT_TRUE(write_sound_file(good, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 8000, 1,
                               test_signal(8000, 1, 0.5)));
  tool_test::write_text(dir.file("notes.txt"), "These are not samples.\n");
  tool_test::write_text(dir.file("empty.wav"), "");
  // This file has a valid header and no samples, whereas empty.wav has no bytes at all; the two
  // are reported with different reasons.
  ASSERT_TRUE(write_sound_file(dir.file("no_frames.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16,
                               8000, 1, {}));
  // 2400 samples in 3 channels are 800 frames. The file is sound in itself and is refused for its
  // channels.
  ASSERT_TRUE(write_sound_file(dir.file("surround.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16,
                               8000, 3, std::vector<float>(3 * 800, 0.1f)));
  // A folder with a sound file's extension, so the name alone must not decide how it is treated.
  std::filesystem::create_directory(dir.file("folder.wav"));
  tool_test::write_text(dir.file("stereo48k.json"),
                        R"([{"type":"alg_param","param":{"sample_rate":48000,"num_channel":2,)"
                        R"("max_block_size":4096}}])");
  tool_test::write_text(dir.file("mono8k_stereo.json"),
                        R"([{"type":"alg_param","param":{"sample_rate":8000,"num_channel":2,)"
                        R"("max_block_size":4096}}])");

  struct Case {
    std::vector<std::string> options;
    std::string file;
    std::string reason;
  };
  // A path that goes on below a regular file fails as "not a directory", which is told apart from
  // a missing file. The last two cases name the good file with a document that does not fit it;
  // that counts as an error of the file, with status 1, and not as a usage error.
  const Case cases[] = {
      {{}, dir.file("missing.wav"), "no such file"},
      {{}, dir.file("folder.wav"), "is a directory (-r analyses the sound files in it)"},
      {{}, good + "/inside.wav", "not a directory"},
      {{}, dir.file("notes.txt"), "not an audio file that can be read (format not recognised)"},
      {{}, dir.file("empty.wav"), "is empty (0 bytes)"},
      {{}, dir.file("no_frames.wav"), "contains no audio (0 frames)"},
      {{}, dir.file("surround.wav"), "has 3 channels; only mono and stereo can be analysed"},
      {{"--config", dir.file("stereo48k.json")}, good,
       "sample rate is 8000 Hz but " + dir.file("stereo48k.json") + " says \"sample_rate\" 48000"},
      {{"--config", dir.file("mono8k_stereo.json")}, good,
       "has 1 channel(s) but " + dir.file("mono8k_stereo.json") + " says \"num_channel\" 2"},
  };
  // The bare report of the good file, to be found again below inside a line of its own.
  const auto good_alone = run_program(dir, {good});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file + ": " + c.reason);
    std::vector<std::string> args = c.options;
    args.push_back(c.file);
    const auto alone = run_program(dir, args);
    EXPECT_EQ(alone.status, 1);
    EXPECT_EQ(alone.out, "");
    EXPECT_EQ(alone.err, "audio-metrics: " + c.file + ": " + c.reason + "\n");

    // When the refused file is the good one itself, there is no second file to pair it with.
    if (c.file == good) continue;
    args.push_back(good);
    const auto with_good = run_program(dir, args);
    EXPECT_EQ(with_good.status, 1);
    EXPECT_EQ(with_good.err, "audio-metrics: " + c.file + ": " + c.reason + "\n");
    // Two arguments were given, so the good file's report is wrapped with its path even though it
    // is the only one printed. The cut removes the line feed from the report printed alone.
    EXPECT_EQ(with_good.out, "{\"file\":\"" + good + "\",\"report\":" +
                                 good_alone.out.substr(0, good_alone.out.size() - 1) + "}\n");
  }
}

// A file with something wrong in its audio is still reported, with one
// warning line naming what is wrong, the same text in its JSON line, and
// exit status 1.
TEST(AudioMetricsProgram, DamagedAudioIsReportedWithAWarning) {
  ScratchDir dir;
  // 4 s at 44100 Hz are 176400 frames, the number that the header of the shortened WAV still
  // announces.
  const auto samples = test_signal(44100, 2, 4.0);
  const std::string wav = dir.file("whole.wav");
  ASSERT_TRUE(write_sound_file(wav, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, samples));
  const std::string flac = dir.file("whole.flac");
  ASSERT_TRUE(write_sound_file(flac, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, 2, samples));
  // Cut after 1 s of 16-bit stereo behind the 44-byte header.
  tool_test::write_text(dir.file("cut.wav"), tool_test::read_text(wav).substr(0, 44 + 44100 * 4));
  const std::string flac_text = tool_test::read_text(flac);
  // Half of a compressed file does not end at a predictable frame, so the expected warning is
  // fixed only up to the place where the count begins.
  tool_test::write_text(dir.file("cut.flac"), flac_text.substr(0, flac_text.size() / 2));
  const std::string mp3 = dir.file("whole.mp3");
  ASSERT_TRUE(write_sound_file(mp3, SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 44100, 2, samples));
  const std::string mp3_text = tool_test::read_text(mp3);
  tool_test::write_text(dir.file("cut.mp3"), mp3_text.substr(0, mp3_text.size() / 2));
  auto with_nan = test_signal(48000, 1, 1.0);
  // Three samples in all, one of each kind: not a number, plus infinity and minus infinity. The
  // file is written as float because integer PCM cannot hold such values.
  with_nan[100] = std::nanf("");
  with_nan[2000] = std::numeric_limits<float>::infinity();
  with_nan[2001] = -std::numeric_limits<float>::infinity();
  ASSERT_TRUE(write_sound_file(dir.file("nan.wav"), SF_FORMAT_WAV | SF_FORMAT_FLOAT, 48000, 1,
                               with_nan));

  struct Case {
    std::string file;
    std::string warning;  // the whole text, or its start when it ends in "..."
  };
  const Case cases[] = {
      {dir.file("cut.wav"), "truncated: 44100 of the 176400 frames its header announces"},
      {dir.file("cut.flac"), "damaged or truncated: decoding stopped after ..."},
      // The length in the encoder's header is exact.
      {dir.file("cut.mp3"), "truncated: ..."},
      {dir.file("nan.wav"), "3 NaN or infinite samples replaced by silence"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const auto run = run_program(dir, {c.file});
    EXPECT_EQ(run.status, 1);
    // With exceptions turned off, text that is not JSON gives a discarded value, for which
    // is_object is false. The check then fails and shows the output instead of throwing.
    EXPECT_TRUE(nlohmann::json::parse(run.out, nullptr, false).is_object()) << run.out;
    const std::string prefix = "audio-metrics: " + c.file + ": warning: ";
    ASSERT_EQ(lines_of(run.err).size(), 1u) << run.err;
    // The three dots mark a warning that is given by its start; they are taken off before the
    // comparison.
    const bool open_ended = c.warning.size() > 3 && c.warning.substr(c.warning.size() - 3) == "...";
    if (open_ended) {
      EXPECT_EQ(run.err.rfind(prefix + c.warning.substr(0, c.warning.size() - 3), 0), 0u)
          << run.err;
    } else {
      EXPECT_EQ(run.err, prefix + c.warning + "\n");
    }

    // --quiet empties standard error but hides nothing else: the status stays 1 and the JSON line
    // still carries the warning.
    const auto line = run_program(dir, {"--format", "jsonl", "--quiet", c.file});
    EXPECT_EQ(line.status, 1);
    EXPECT_EQ(line.err, "") << "--quiet leaves warnings out";
    const auto parsed = nlohmann::json::parse(line.out);
    ASSERT_EQ(parsed.at("warnings").size(), 1u);
    // Builds the line of standard error again from the warning in the JSON, so the two texts
    // cannot drift apart.
    EXPECT_EQ("audio-metrics: " + c.file + ": warning: " +
                  parsed.at("warnings")[0].get<std::string>() + "\n",
              run.err);

    // A table's row says so too, beside the length actually analysed.
    const auto table =
        run_program(dir, {"--format", "csv", "--columns", "duration,warnings", "--quiet", c.file});
    EXPECT_EQ(table.status, 1);
    const auto rows = lines_of(table.out);
    ASSERT_EQ(rows.size(), 2u) << table.out;
    // Only the start of the header is compared, which leaves room for further columns after the
    // two that were asked for.
    EXPECT_EQ(rows[0].rfind("duration,warnings", 0), 0u) << rows[0];
    // Looked for within the row, as the duration and the table's own punctuation stand around it.
    EXPECT_NE(rows[1].find(parsed.at("warnings")[0].get<std::string>()), std::string::npos)
        << rows[1];
  }
}

TEST(AudioMetricsProgram, UnreadableFileIsAnError) {
  // Mode 0 does not stop root from reading, so for root the program would not fail.
  if (geteuid() == 0) GTEST_SKIP() << "root reads every file";
  ScratchDir dir;
  const std::string path = dir.file("locked.wav");
  ASSERT_TRUE(write_sound_file(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 8000, 1,
                               test_signal(8000, 1, 0.1)));
  // Comes after the file is written, since the mode would keep it from being opened. Deleting it
  // later needs no rights on the file, just on its folder.
  chmod(path.c_str(), 0);
  const auto run = run_program(dir, {path});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "audio-metrics: " + path + ": permission denied\n");
}

TEST(AudioMetricsProgram, UsageErrorsExitWithTwoAndOneLine) {
  ScratchDir dir;
  const std::string good = dir.file("good.wav");
  ASSERT_TRUE(write_sound_file(good, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 8000, 1,
                               test_signal(8000, 1, 0.2)));
  // The text stops in the middle of an object, so it cannot be parsed.
  tool_test::write_text(dir.file("broken.json"), "[{\"type\":\"alg_param\",");
  tool_test::write_text(dir.file("no_alg.json"), R"([{"type":"business_param","param":{}}])");
  // Valid for the good file, with a block size of 256 for --block-size 1024 to exceed.
  tool_test::write_text(dir.file("small_blocks.json"),
                        R"([{"type":"alg_param","param":{"sample_rate":8000,"num_channel":1,)"
                        R"("max_block_size":256}}])");
  // Mistakes in the options themselves end with this hint. Messages that concern a configuration
  // file end without it.
  const std::string hint = " (see audio-metrics --help)\n";
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  // Most rows name a good file too, so the mistake under test is the one thing wrong with the
  // command. The numbers cover a value below the range, one with letters after the digits, a
  // negative one, "nan", for which comparisons with a limit are false, and 1e19, which is beyond a
  // 64-bit signed integer.
  const Case cases[] = {
      {{}, "audio-metrics: no input files (or --demo)" + hint},
      {{"--bogus", good}, "audio-metrics: unknown option '--bogus'" + hint},
      {{"--block-size", "0", good},
       "audio-metrics: --block-size wants a whole number of frames from 1 to 1048576, not '0'" +
           hint},
      {{"--block-size=12x", good},
       "audio-metrics: --block-size wants a whole number of frames from 1 to 1048576, not "
       "'12x'" + hint},
      {{"-j", "0", good},
       "audio-metrics: -j wants a number of parallel analyses from 1 to 256, not '0'" + hint},
      {{"--interval", "-1", good},
       "audio-metrics: --interval wants a positive number of seconds up to 2100000000, not "
       "'-1'" + hint},
      {{"--interval", "nan", good},
       "audio-metrics: --interval wants a positive number of seconds up to 2100000000, not "
       "'nan'" + hint},
      {{"--interval", "1e19", good},
       "audio-metrics: --interval wants a positive number of seconds up to 2100000000, not "
       "'1e19'" + hint},
      {{"--only", "loudness,bass", good},
       "audio-metrics: --only: unknown measurement 'bass' (choose from clipping, loudness, "
       "phase_check, rms_stats, cutoff_freq; cutoff_frequency also names cutoff_freq)" + hint},
      {{good, "--config"}, "audio-metrics: option '--config' needs a value" + hint},
      {{"--summary", "--pretty", good},
       "audio-metrics: --summary and --pretty cannot be combined" + hint},
      {{"--demo", good}, "audio-metrics: --demo analyses its own programme and takes no files" +
                             hint},
      {{"--config", dir.file("absent.json"), good},
       "audio-metrics: " + dir.file("absent.json") + ": cannot be read\n"},
      {{"--config", dir.file("broken.json"), good},
       "audio-metrics: " + dir.file("broken.json") + ": is not a JSON document\n"},
      {{"--config", dir.file("no_alg.json"), good},
       "audio-metrics: " + dir.file("no_alg.json") +
           ": has no \"alg_param\" object with a \"param\" member\n"},
      {{"--config", dir.file("small_blocks.json"), "--block-size", "1024", good},
       "audio-metrics: --block-size 1024 exceeds the \"max_block_size\" 256 of " +
           dir.file("small_blocks.json") + "\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    const auto run = run_program(dir, c.args);
    EXPECT_EQ(run.status, 2);
    // Nothing may be printed for the good file, so the mistake has to be found before any report
    // is written.
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, c.error);
  }
}

// Progress goes to a terminal only; the reports on stdout stay untouched.
TEST(AudioMetricsProgram, ProgressIsDrawnOnlyOnATerminal) {
  ScratchDir dir;
  const std::string path = dir.file("six_seconds.wav");
  ASSERT_TRUE(write_sound_file(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 8000, 1,
                               test_signal(8000, 1, 6.0)));
  const auto plain = run_program(dir, {path});
  // Standard error is captured here and is no terminal, so no progress may appear.
  EXPECT_EQ(plain.err, "");

  // Opens the controlling side of a pseudo-terminal. O_NOCTTY keeps it from becoming the test
  // process's own controlling terminal.
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0) GTEST_SKIP() << "no pseudo-terminal on this machine";
  // The other side must be granted and unlocked before it can be opened by name.
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  // Copied into a string at once, because ptsname returns a buffer that a later call may
  // overwrite.
  const std::string terminal = ptsname(master);
  // Without this, a read with nothing waiting would block, and the silent runs below are expected
  // to write nothing.
  fcntl(master, F_SETFL, O_NONBLOCK);
  const auto drain = [master] {
    std::string screen;
    char chunk[4096];
    // Reads until nothing is left. Both an empty terminal and one closed at the other end make
    // read return -1, which ends the loop. What has been read is gone, so each call shows the
    // output since the previous one.
    for (ssize_t got; (got = read(master, chunk, sizeof chunk)) > 0;) screen.append(chunk, got);
    return screen;
  };
  // Either option must be enough on its own to keep the terminal empty. These runs come before the
  // one that draws, so its output cannot be taken for theirs.
  for (const char* silencer : {"--no-progress", "--quiet"}) {
    const auto silent = run_program(dir, {silencer, path}, terminal);
    EXPECT_EQ(silent.out, plain.out);
    EXPECT_EQ(drain(), "") << silencer;
  }
  const auto on_terminal = run_program(dir, {path}, terminal);
  EXPECT_EQ(on_terminal.status, 0);
  EXPECT_EQ(on_terminal.out, plain.out);
  // Read before the descriptor is closed, as the waiting text would be lost with it.
  const std::string screen = drain();
  close(master);
  // Only fixed pieces of the display are looked for, since the percentages and the speed change
  // from run to run.
  EXPECT_NE(screen.find("six_seconds.wav   "), std::string::npos) << screen;
  EXPECT_NE(screen.find("% "), std::string::npos) << screen;
  EXPECT_NE(screen.find("real time)"), std::string::npos) << screen;
}

}  // namespace
