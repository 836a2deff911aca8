// End-to-end tests of the program's output formats, its inputs (directory
// scans, standard input, raw PCM) and its delivery-target checks: real files
// in a scratch folder, the built program as a child process.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "tool_test_support.h"

namespace {

using tool_test::lines_of;
using tool_test::read_text;
using tool_test::run_process;
using tool_test::run_program;
using tool_test::ScratchDir;
using tool_test::test_signal;
using tool_test::write_sound_file;
using tool_test::write_text;

// Removes one final line feed at most and leaves other text, even empty text, as it is. It is
// needed where a report printed on its own is compared with the same report inside a longer line.
std::string without_line_feed(std::string text) {
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

// A mono and a stereo file of different rates, so that the columns of
// right-channel keys are empty in one row and filled in the other.
struct TwoFiles {
  // The checks are EXPECT because the ASSERT macros return from the function and cannot be used in
  // a constructor.
  explicit TwoFiles(const ScratchDir& dir)
      : mono(dir.file("mono, \"take 1\".wav")), stereo(dir.file("stereo.flac")) {
    EXPECT_TRUE(write_sound_file(mono, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 22050, 1,
                                 test_signal(22050, 1, 1.5)));
    EXPECT_TRUE(write_sound_file(stereo, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 48000, 2,
                                 test_signal(48000, 2, 1.0)));
  }
  // The name holds a comma and double quotes, so a table has to quote it and JSON has to escape
  // it.
  std::string mono;
  std::string stereo;
};

TEST(AudioMetricsFormats, JsonLinesForEveryFileWhateverTheirNumber) {
  ScratchDir dir;
  const TwoFiles files(dir);
  const std::string missing = dir.file("missing.wav");
  // A single file without --format prints the bare report and a line feed. This text is what must
  // turn up unchanged inside the JSON line.
  const std::string mono_report = without_line_feed(run_program(dir, {files.mono}).out);

  // The source figures below follow from the file: 22050 Hz times 16 bits times 1 channel is
  // 352800 bit/s, and 1.5 s at 22050 Hz are 33075 frames.
  const auto one = run_program(dir, {"--format", "jsonl", files.mono});
  EXPECT_EQ(one.status, 0);
  // The report spliced in byte for byte, then what the file is.
  EXPECT_EQ(one.out,
            "{\"file\":" + nlohmann::json(files.mono).dump() + ",\"report\":" + mono_report +
                ",\"source\":{\"container\":\"wav\",\"codec\":\"pcm_s16le\",\"bit_rate\":352800,"
                "\"sample_rate\":22050,\"channels\":1,\"frames\":33075}}\n");

  // The missing file comes first and the analyses run in parallel, so the lines are in argument
  // order only if the program orders them itself.
  const auto three = run_program(dir, {"--format=jsonl", "-j3", missing, files.mono, files.stereo});
  EXPECT_EQ(three.status, 1);
  const auto lines = lines_of(three.out);
  ASSERT_EQ(lines.size(), 3u) << three.out;
  EXPECT_EQ(lines[0], "{\"file\":" + nlohmann::json(missing).dump() + ",\"error\":\"no such file\"}");
  // The line for a file must be the same whether it is analysed alone or among others; the cut
  // takes off the line feed.
  EXPECT_EQ(lines[1], one.out.substr(0, one.out.size() - 1));
  EXPECT_EQ(nlohmann::json::parse(lines[2])["file"], files.stereo);
  EXPECT_EQ(three.err, "audio-metrics: " + missing + ": no such file\n")
      << "the error is on standard error as well";
}

// The table parsed back with Python's csv module holds the JSON values, and
// its columns do not depend on the order of the files.
TEST(AudioMetricsFormats, TablesHoldTheJsonValuesInFixedColumns) {
  ScratchDir dir;
  const TwoFiles files(dir);
  const std::string missing = dir.file("missing.wav");
  struct Case {
    const char* format;
    // The separator's name as the checking script takes it, not the character itself.
    const char* separator;
    std::vector<std::string> extra;
  };
  const Case cases[] = {{"csv", "comma", {}},
                        {"tsv", "tab", {}},
                        {"csv", "comma", {"--target", "streaming"}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.format) + (c.extra.empty() ? "" : " with a target"));
    // The missing file stands in the middle, so a row without a report has full rows on both
    // sides, and it keeps its place when the order is turned round.
    std::vector<std::string> tail = {files.mono, missing, files.stereo};
    std::vector<std::string> args = {"--format", c.format};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    std::vector<std::string> forward = args;
    forward.insert(forward.end(), tail.begin(), tail.end());
    const auto table = run_program(dir, forward);
    EXPECT_EQ(table.status, 1) << "the missing file";
    write_text(dir.file("table"), table.out);

    std::vector<std::string> jsonl_args = {"--format", "jsonl"};
    // The JSON lines are made with the same extra options, or the table with a target would hold
    // values that the lines lack.
    jsonl_args.insert(jsonl_args.end(), c.extra.begin(), c.extra.end());
    jsonl_args.insert(jsonl_args.end(), tail.begin(), tail.end());
    write_text(dir.file("lines"), run_program(dir, jsonl_args).out);
    // The script gets both outputs as files and answers with its exit status, 0 when they agree;
    // what it prints is shown on failure.
    const auto check = run_process(dir, {"/usr/bin/python3", AUDIO_METRICS_CSV_CHECK,
                                         dir.file("table"), dir.file("lines"), c.separator});
    EXPECT_EQ(check.status, 0) << check.out << check.err;

    std::vector<std::string> backward = args;
    backward.insert(backward.end(), tail.rbegin(), tail.rend());
    const auto reversed = lines_of(run_program(dir, backward).out);
    const auto rows = lines_of(table.out);
    // One header and three files. The rows are header, mono, missing, stereo, and the reversed run
    // gives header, stereo, missing, mono, so row 1 there is row 3 here.
    ASSERT_EQ(rows.size(), 4u);
    ASSERT_EQ(reversed.size(), 4u);
    EXPECT_EQ(reversed[0], rows[0]) << "the same columns";
    EXPECT_EQ(reversed[1], rows[3]);
    EXPECT_EQ(reversed[3], rows[1]);
  }
}

TEST(AudioMetricsInputs, RecursiveScanFindsTheSoundFilesInOrder) {
  ScratchDir dir;
  namespace fs = std::filesystem;
  const std::string root = dir.file("tree");
  for (const char* folder : {"tree/b", "tree/b/deeper", "tree/a", "tree/.cache"}) {
    fs::create_directories(dir.file(folder));
  }
  const auto tone = test_signal(16000, 1, 0.5);
  // The files are made in an order other than the one expected from the scan, so the order in
  // which they were created cannot pass for sorting.
  for (const char* file : {"tree/b/deeper/x.flac", "tree/b/2.wav", "tree/a/1.wav",
                           "tree/.cache/hidden.wav", "tree/a/.hidden.wav", "tree/top.aiff"}) {
    const int format = std::string(file).find(".flac") != std::string::npos
                           ? SF_FORMAT_FLAC | SF_FORMAT_PCM_16
                       : std::string(file).find(".aiff") != std::string::npos
                           ? SF_FORMAT_AIFF | SF_FORMAT_PCM_16
                           : SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    ASSERT_TRUE(write_sound_file(dir.file(file), format, 16000, 1, tone)) << file;
  }
  write_text(dir.file("tree/a/notes.txt"), "not audio\n");
  write_text(dir.file("tree/b/cover.jpg"), "\xFF\xD8\xFF\xE0 not audio either");
  // A link to a folder that is scanned anyway. Following it would report the files of tree/b a
  // second time under tree/c-link.
  fs::create_directory_symlink(dir.file("tree/b"), dir.file("tree/c-link"));

  // Names are in order at each level and a folder is entered at its own place in that order, so
  // everything under b comes before top.aiff.
  const std::vector<std::string> found = {root + "/a/1.wav", root + "/b/2.wav",
                                          root + "/b/deeper/x.flac", root + "/top.aiff"};
  const auto scan = run_program(dir, {"-r", "--format", "jsonl", root});
  EXPECT_EQ(scan.status, 0) << scan.err;
  // A hidden folder gets one line for itself; the file inside it is not mentioned, as the folder
  // is not entered.
  const std::vector<std::string> hidden = {"audio-metrics: " + root + "/.cache: skipped (hidden)",
                                           "audio-metrics: " + root +
                                               "/a/.hidden.wav: skipped (hidden)"};
  // What the scan left out is counted and named, never dropped silently.
  const std::string skipped = "audio-metrics: 2 files skipped, not audio: notes.txt, cover.jpg";
  std::vector<std::string> hidden_and_skipped = hidden;
  hidden_and_skipped.push_back(skipped);
  EXPECT_EQ(lines_of(scan.err), hidden_and_skipped);
  // --quiet takes away the lines on hidden entries as well as the count of skipped files.
  EXPECT_EQ(run_program(dir, {"-r", "--quiet", "--format", "jsonl", root}).err, "");
  std::vector<std::string> files;
  for (const auto& line : lines_of(scan.out)) files.push_back(nlohmann::json::parse(line)["file"]);
  EXPECT_EQ(files, found);
  // A trailing slash does not double in the names; a file argument stays as it is.
  const auto slash = run_program(dir, {"--recursive", "--format", "jsonl", root + "/", root + "/a/notes.txt"});
  EXPECT_EQ(nlohmann::json::parse(lines_of(slash.out).front())["file"], root + "/a/1.wav");
  EXPECT_EQ(slash.status, 1) << "a named file that is no audio is an error";

  // An entry that cannot be looked at is skipped with a line, and counts.
  fs::create_symlink(dir.file("tree/gone.wav"), dir.file("tree/b/dangling.wav"));
  std::vector<std::string> expected_err = hidden;
  expected_err.push_back("audio-metrics: " + root +
                         "/b/dangling.wav: skipped (no such file or directory)");
  // Root can list a folder whatever its mode, so the locked folder and its expected line are added
  // for other users alone. Its line comes after the one for b/dangling.wav, as "locked" sorts
  // after "b".
  if (geteuid() != 0) {
    fs::create_directory(dir.file("tree/locked"));
    chmod(dir.file("tree/locked").c_str(), 0);
    expected_err.push_back("audio-metrics: " + root + "/locked: skipped (permission denied)");
  }
  expected_err.push_back(skipped);
  const auto damaged = run_program(dir, {"-r", "--format", "jsonl", root});
  EXPECT_EQ(damaged.status, 1);
  EXPECT_EQ(lines_of(damaged.err), expected_err);
  // Entries that cannot be read change the exit status and the messages, while the reports stay
  // the same.
  EXPECT_EQ(damaged.out, scan.out);
  // Gives the owner access again, because a folder with mode 0 cannot be listed, which removing a
  // tree with its contents needs. For root the folder was not made and the call has no effect.
  chmod(dir.file("tree/locked").c_str(), 0700);

  const auto without_r = run_program(dir, {root});
  EXPECT_EQ(without_r.err, "audio-metrics: " + root +
                               ": is a directory (-r analyses the sound files in it)\n");

  // A directory with nothing to analyse says so, and is no failure.
  fs::create_directory(dir.file("empty"));
  fs::create_directory(dir.file("notes"));
  write_text(dir.file("notes/a.txt"), "not audio\n");
  // One folder is empty and the other holds a text file alone. The count of skipped files comes
  // first, then one line for each folder, and the count uses the singular for one file.
  const auto nothing = run_program(dir, {"-r", dir.file("empty"), dir.file("notes")});
  EXPECT_EQ(nothing.status, 0);
  EXPECT_EQ(nothing.out, "");
  EXPECT_EQ(lines_of(nothing.err),
            (std::vector<std::string>{"audio-metrics: 1 file skipped, not audio: a.txt",
                                      "audio-metrics: " + dir.file("empty") + ": no sound files found",
                                      "audio-metrics: " + dir.file("notes") + ": no sound files found"}));

  // A sound file under a name of no audio format: a scan leaves it out, but
  // named on the command line it is read.
  fs::copy_file(dir.file("tree/a/1.wav"), dir.file("notes/take.dat"));
  EXPECT_EQ(run_program(dir, {"-r", dir.file("notes")}).out, "");
  EXPECT_EQ(run_program(dir, {dir.file("notes/take.dat")}).status, 0);
}

TEST(AudioMetricsInputs, StandardInputCarriesWavAndRawPcm) {
  ScratchDir dir;
  const auto samples = test_signal(44100, 2, 1.0);
  const std::string wav = dir.file("take.wav");
  ASSERT_TRUE(write_sound_file(wav, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, samples));
  const std::string raw = dir.file("take.pcm");
  // Raw PCM has no header, so the rate, channels and encoding given here have to be repeated to
  // the program as "44100:2:s16le".
  ASSERT_TRUE(write_sound_file(raw, SF_FORMAT_RAW | SF_FORMAT_PCM_16 | SF_ENDIAN_LITTLE, 44100,
                               2, samples));
  const std::string flac = dir.file("take.flac");
  ASSERT_TRUE(write_sound_file(flac, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, 2, samples));

  const std::string wav_bytes = read_text(wav);
  // The empty third argument names no terminal, and the fourth points at the bytes for the child's
  // standard input.
  const auto piped_wav = run_program(dir, {"-"}, "", &wav_bytes);
  EXPECT_EQ(piped_wav.status, 0) << piped_wav.err;
  // The WAV header carries the length, so the piped file gives the full report, duration included.
  EXPECT_EQ(piped_wav.out, run_program(dir, {wav}).out);

  // A pipe has no length, so both runs leave "duration" out.
  const auto printed = run_program(dir, {"--raw", "44100:2:s16le", "--print-config", raw});
  auto config = nlohmann::json::parse(printed.out);
  // Both raw runs below use this one document. With the printed one unchanged, the duration taken
  // from the file's size would also be applied to the pipe.
  config[0]["param"].erase("duration");
  write_text(dir.file("no_duration.json"), config.dump());
  const std::string raw_bytes = read_text(raw);
  const auto piped_raw = run_program(
      dir, {"--raw", "44100:2:s16le", "--config", dir.file("no_duration.json"), "-"}, "", &raw_bytes);
  EXPECT_EQ(piped_raw.status, 0) << piped_raw.err;
  EXPECT_EQ(piped_raw.out,
            run_program(dir, {"--raw", "44100:2:s16le", "--config", dir.file("no_duration.json"), raw})
                .out);

  // A program writing WAV to a pipe cannot know the length: all-ones sizes.
  std::string streamed = wav_bytes;
  const auto data = streamed.find("data");
  ASSERT_NE(data, std::string::npos);
  // Bytes 4 to 7 are the RIFF size, and the four bytes after the "data" tag are the size of the
  // samples. Four bytes replace four, so the samples stay where they are, and the position found
  // before still holds for the second change.
  streamed.replace(4, 4, "\xFF\xFF\xFF\xFF");
  streamed.replace(data + 4, 4, "\xFF\xFF\xFF\xFF");
  const auto piped_stream = run_program(dir, {"-"}, "", &streamed);
  EXPECT_EQ(piped_stream.status, 0);
  EXPECT_EQ(piped_stream.err, "") << "no length, so nothing is missing";
  EXPECT_EQ(piped_stream.out, piped_raw.out) << "the same samples without a duration";

  // Passing the address of an empty text still gives the child a standard input, one that ends at
  // once.
  const std::string nothing;
  EXPECT_EQ(run_program(dir, {"-"}, "", &nothing).err,
            "audio-metrics: -: is empty (nothing came in on standard input)\n");

  const std::string flac_bytes = read_text(flac);
  // FLAC streams: FFmpeg reads it from a pipe, to the same samples.
  const auto piped_flac = run_program(dir, {"-"}, "", &flac_bytes);
  EXPECT_EQ(piped_flac.status, 0) << piped_flac.err;
  // The loudness part alone is compared, so this check does not depend on what else the two runs
  // report.
  EXPECT_EQ(nlohmann::json::parse(piped_flac.out)["loudness"],
            nlohmann::json::parse(run_program(dir, {flac}).out)["loudness"]);
}

TEST(AudioMetricsInputs, EachRawEncodingGivesTheReportOfTheSameSamplesInAWav) {
  ScratchDir dir;
  const auto samples = test_signal(32000, 2, 1.0);
  struct Case {
    const char* encoding;
    // The libsndfile name of the same sample encoding, combined with a container when the files
    // are written.
    int subtype;
  };
  // Integer and floating-point encodings of several widths. The WAV and the raw file of a case are
  // written from the same samples with the same subtype, so rounding to the encoding affects both
  // alike and the reports can be compared as text.
  const Case cases[] = {{"s16le", SF_FORMAT_PCM_16}, {"s24le", SF_FORMAT_PCM_24},
                        {"s32le", SF_FORMAT_PCM_32}, {"f32le", SF_FORMAT_FLOAT},
                        {"f64le", SF_FORMAT_DOUBLE}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.encoding);
    const std::string wav = dir.file(std::string(c.encoding) + ".wav");
    const std::string raw = dir.file(std::string(c.encoding) + ".raw");
    ASSERT_TRUE(write_sound_file(wav, SF_FORMAT_WAV | c.subtype, 32000, 2, samples));
    ASSERT_TRUE(write_sound_file(raw, SF_FORMAT_RAW | c.subtype | SF_ENDIAN_LITTLE, 32000, 2,
                                 samples));
    const auto from_raw = run_program(dir, {"--raw", "32000:2:" + std::string(c.encoding), raw});
    EXPECT_EQ(from_raw.status, 0) << from_raw.err;
    EXPECT_EQ(from_raw.out, run_program(dir, {wav}).out);
  }
  // A dump cut inside a frame is still analysed, with a warning.
  write_text(dir.file("odd.raw"), read_text(dir.file("s16le.raw")) + "x");
  const auto odd = run_program(dir, {"--raw", "32000:2:s16le", dir.file("odd.raw")});
  EXPECT_EQ(odd.status, 1);
  EXPECT_EQ(odd.out, run_program(dir, {"--raw", "32000:2:s16le", dir.file("s16le.raw")}).out);
  EXPECT_EQ(odd.err, "audio-metrics: " + dir.file("odd.raw") +
                         ": warning: ends in a partial frame (1 byte after the last whole frame)\n");
  // The same dump from a pipe, which has no size to tell.
  const std::string odd_bytes = read_text(dir.file("odd.raw"));
  const std::string whole_bytes = read_text(dir.file("s16le.raw"));
  const auto odd_piped = run_program(dir, {"--raw", "32000:2:s16le", "-"}, "", &odd_bytes);
  EXPECT_EQ(odd_piped.status, 1);
  // The comparison is with the whole dump from a pipe and not with the file, because a report made
  // without a known length may differ from one made with it.
  EXPECT_EQ(odd_piped.out, run_program(dir, {"--raw", "32000:2:s16le", "-"}, "", &whole_bytes).out);
  EXPECT_EQ(odd_piped.err,
            "audio-metrics: -: warning: ends in a partial frame (1 byte after the last whole frame)\n");
}

// A document the library refuses stops the run before any file is read.
TEST(AudioMetricsInputs, ConfigTheLibraryRefusesIsAUsageError) {
  ScratchDir dir;
  // The rate, channels and block size are all valid, so the document passes the program's own
  // checks of these three and is refused for the type of "loudness".
  write_text(dir.file("typed.json"),
             R"([{"type":"alg_param","param":{"sample_rate":8000,"num_channel":1,)"
             R"("max_block_size":256,"loudness":"yes"}}])");
  // The sound file does not exist, yet the single line is about the configuration and the status
  // is 2. Had the files been opened first, there would be a line for missing.wav.
  const auto run = run_program(dir, {"--config", dir.file("typed.json"), dir.file("missing.wav")});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "audio-metrics: " + dir.file("typed.json") +
                         ": the library refuses it (param loudness has a wrong type)\n");
}

TEST(AudioMetricsTargets, VerdictLinesAndExitStatus) {
  ScratchDir dir;
  const std::string loud = dir.file("loud.wav");
  ASSERT_TRUE(write_sound_file(loud, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 48000, 2,
                               test_signal(48000, 2, 2.0)));
  const std::string blip = dir.file("blip.wav");
  // 0.3 s is shorter than the 400 ms block that integrated loudness is measured over.
  ASSERT_TRUE(write_sound_file(blip, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 48000, 1,
                               test_signal(48000, 1, 0.3)));
  const std::string silent = dir.file("silent.wav");
  // One second of zeros is long enough for the gating blocks but has nothing above the gates, so
  // it fails for another reason than the short file.
  ASSERT_TRUE(write_sound_file(silent, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 1,
                               std::vector<float>(48000, 0.0f)));

  // The program itself measures the file first, so the verdicts below are checked against these
  // values and not against numbers written into the test.
  const auto measured = nlohmann::json::parse(run_program(dir, {"--true-peak", loud}).out);
  const auto& loudness = measured.at("loudness");
  ASSERT_TRUE(loudness.contains("true_peak")) << "the library measures the true peak";
  const double integrated = loudness.at("integrated_loudness").get<double>();
  const double true_peak = loudness.at("true_peak").get<double>();

  // A custom target around the file's own loudness passes.
  char around[64];
  // The three parts are the target loudness, its tolerance and the highest true peak. A file at
  // -14.2 with a true peak of -3.0 gives "-14.200:0.5:-2.500". Rounding to three decimals moves
  // the target by 0.0005 at most, far inside the tolerance of 0.5.
  std::snprintf(around, sizeof around, "%.3f:0.5:%.3f", integrated, true_peak + 0.5);
  const auto pass = run_program(dir, {"--target", around, loud});
  EXPECT_EQ(pass.status, 0) << pass.err;
  const auto pass_line = nlohmann::json::parse(pass.out);
  EXPECT_EQ(pass_line["report"], measured) << "the report of --true-peak";
  EXPECT_EQ(pass_line["target"]["pass"], true);
  EXPECT_EQ(pass_line["target"]["reasons"], nlohmann::json::array());

  for (const auto& preset : {"ebu", "atsc", "streaming", "podcast"}) {
    SCOPED_TRACE(preset);
    // One run judges three files, so the lines are in argument order: loud, blip, silent.
    const auto run = run_program(dir, {"--target", preset, loud, blip, silent});
    const auto lines = lines_of(run.out);
    ASSERT_EQ(lines.size(), 3u);
    const auto first = nlohmann::json::parse(lines[0])["target"];
    EXPECT_EQ(first["name"], preset);
    const double target = first["integrated_loudness"].get<double>();
    // The verdict is worked out again from the limits that the output itself states, so the
    // presets' numbers need not be repeated here. Both conditions must hold: loudness within the
    // tolerance on either side, and true peak not above the maximum.
    const bool within = std::fabs(integrated - target) <= first["tolerance"].get<double>() &&
                        true_peak <= first["max_true_peak"].get<double>();
    EXPECT_EQ(first["pass"], within);
    // The gain is what would bring the file to the target: measured at -20 against a target of
    // -23, it is -3 dB.
    EXPECT_DOUBLE_EQ(first["gain_db"].get<double>(), target - integrated);
    // The 0.3 s blip has no integrated loudness; its length is the one
    // reason, and no gain is offered.
    const auto blip_verdict = nlohmann::json::parse(lines[1])["target"];
    EXPECT_EQ(blip_verdict["reasons"], nlohmann::json({"shorter than one 400 ms gating block"}));
    EXPECT_EQ(blip_verdict["measured_loudness"], -300.0);
    // With -300 standing for a loudness that does not exist, a target of -23 would give a gain of
    // 277 dB, so null is expected instead.
    EXPECT_TRUE(blip_verdict["gain_db"].is_null());
    EXPECT_EQ(nlohmann::json::parse(lines[2])["target"]["reasons"],
              nlohmann::json({"no integrated loudness (silent or below the gates)"}));
    // The status is 3 whatever the verdict on the loud file, since the other two miss each preset.
    EXPECT_EQ(run.status, 3) << "every file analysed, some missed the target";
  }

  const auto summary = run_program(dir, {"--target", "ebu", "--summary", blip});
  EXPECT_EQ(summary.status, 3);
  // The text is matched with its spaces and line feeds, so this also fixes the column of the
  // verdict and puts the reason on the line right below it.
  EXPECT_NE(summary.out.find("  target ebu            FAIL\n    - shorter than one 400 ms gating block\n"),
            std::string::npos)
      << summary.out;
  EXPECT_NE(summary.out.find("  true peak             "), std::string::npos) << summary.out;

  // A failure wins over a missed target.
  EXPECT_EQ(run_program(dir, {"--target", "ebu", blip, dir.file("missing.wav")}).status, 1);
}

}  // namespace
