/*
 * Feeds argument lists straight to parse_command_line, with no program started, and checks what
 * comes back. The two tables are complementary: the accepted one pairs arguments with a predicate
 * over the parsed Options, the refused one pairs them with the exact error text. An empty error is
 * the sign of success, so the first test checks for it before looking at the options. Rows share
 * no state, since each is parsed by its own call.
 */
#include "command_line.h"

#include <gtest/gtest.h>

namespace audio_metrics_tool {
namespace {

TEST(CommandLine, AcceptedForms) {
  struct Case {
    // Printed when a row fails; the parser never sees it.
    const char* name;
    std::vector<std::string> args;
    // Looks only at the fields its row is about, so a change to some other option passes unnoticed
    // here.
    std::function<bool(const Options&)> holds;
  };
  const Case cases[] = {
      {"--columns in the order given, spaces trimmed",
       {"--format", "csv", "--target", "ebu", "--columns", "file, duration,target.pass", "a.wav"},
       [](const Options& o) {
         // The space before "duration" is dropped, so the name matches. The row passes --target
         // ebu because target.pass is a column only with a target; the refused table holds the
         // same name without one.
         return o.columns == std::vector<std::string>{"file", "duration", "target.pass"};
       }},
      {"files keep their order", {"b.wav", "a.wav"},
       [](const Options& o) { return o.files == std::vector<std::string>{"b.wav", "a.wav"}; }},
      {"defaults", {"a.wav"},
       [](const Options& o) {
         // block_size_given tells a typed 4096 from the default 4096. An interval of 0.0 can stand
         // for "not asked for" because a typed 0 is refused.
         return o.block_size == 4096 && !o.block_size_given && o.jobs == 1 &&
                o.interval_seconds == 0.0 && !o.config_path && !o.only && !o.pretty;
       }},
      {"--block-size N", {"--block-size", "512", "a.wav"},
       [](const Options& o) { return o.block_size == 512 && o.block_size_given; }},
      {"--block-size=N", {"a.wav", "--block-size=1"},
       [](const Options& o) { return o.block_size == 1; }},
      {"-j N", {"-j", "8", "a.wav"}, [](const Options& o) { return o.jobs == 8; }},
      {"-jN", {"-j3", "a.wav"}, [](const Options& o) { return o.jobs == 3; }},
      {"--jobs=N", {"--jobs=4", "a.wav"}, [](const Options& o) { return o.jobs == 4; }},
      {"fractional interval", {"--interval", "0.5", "a.wav"},
       [](const Options& o) { return o.interval_seconds == 0.5; }},
      {"longest interval", {"--interval", "2.1e9", "a.wav"},
       [](const Options& o) { return o.interval_seconds == 2.1e9; }},
      {"--only list", {"--only", "rms_stats,loudness", "a.wav"},
       [](const Options& o) {
         // The list keeps the order typed: rms_stats stays ahead of loudness, though the parser's
         // own list of choices names loudness first.
         return o.only == std::vector<std::string>{"rms_stats", "loudness"};
       }},
      {"--only takes section names and spaces", {"--only", "loudness, cutoff_frequency ", "a.wav"},
       [](const Options& o) {
         // The alias is stored under its canonical name, so cutoff_frequency arrives as
         // cutoff_freq. The space after it is trimmed as well as the one before it.
         return o.only == std::vector<std::string>{"loudness", "cutoff_freq"};
       }},
      {"--format", {"--format=tsv", "a.wav"},
       [](const Options& o) { return o.format == OutputFormat::kTsv && o.format_given; }},
      {"-r, -q, --no-progress", {"-r", "-q", "--no-progress", "dir"},
       [](const Options& o) { return o.recursive && o.quiet && o.no_progress; }},
      {"--raw", {"--raw", "44100:2:f32le", "-"},
       [](const Options& o) {
         // o.raw is tested first because the rest of the condition dereferences it. The sample
         // size follows from the encoding: f32le is 32 bits, so 4 bytes, and a two-channel frame
         // takes 8.
         return o.raw && o.raw->sample_rate == 44100 && o.raw->channels == 2 &&
                o.raw->encoding == "f32le" && o.raw->bytes_per_sample == 4;
       }},
      {"a preset target turns true peak on", {"--target", "podcast", "a.wav"},
       [](const Options& o) {
         // No argument in this row asks for true peak; the target alone must switch it on, since
         // its limit of -1 dBTP needs a measured peak to compare with.
         return o.true_peak && o.target && o.target->name == "podcast" &&
                o.target->integrated_loudness == -16 && o.target->tolerance == 1 &&
                o.target->max_true_peak == -1;
       }},
      {"a custom target's omitted parts", {"--target=-20.5", "a.wav"},
       [](const Options& o) {
         // A custom target is named by its text as typed. With only the loudness given, the
         // tolerance falls back to 1 LU and the peak limit to -1 dBTP.
         return o.target && o.target->name == "-20.5" && o.target->integrated_loudness == -20.5 &&
                o.target->tolerance == 1 && o.target->max_true_peak == -1;
       }},
      {"a custom target in full", {"--target", "-18:0.5:-2", "a.wav"},
       [](const Options& o) {
         // The tolerance 0.5 and limit -2 differ from the defaults 1 and -1, so a part that was
         // ignored would show. The value also starts with a dash in an argument of its own, and
         // must be taken as the value of --target, not as an option.
         return o.target->integrated_loudness == -18 && o.target->tolerance == 0.5 &&
                o.target->max_true_peak == -2;
       }},
      {"-- ends options", {"--", "--demo"},
       [](const Options& o) { return !o.demo && o.files == std::vector<std::string>{"--demo"}; }},
      {"a lone dash is a file", {"-"},
       [](const Options& o) { return o.files == std::vector<std::string>{"-"}; }},
      {"--help needs no file", {"--help"}, [](const Options& o) { return o.help; }},
      {"-V needs no file", {"-V"}, [](const Options& o) { return o.version; }},
      {"--demo alone", {"--demo", "--summary"},
       [](const Options& o) { return o.demo && o.summary && o.files.empty(); }},
  };
  for (const auto& c : cases) {
    const ParsedCommandLine parsed = parse_command_line(c.args);
    // EXPECT rather than ASSERT, so one bad row does not hide the results of those after it.
    EXPECT_EQ(parsed.error, "") << c.name;
    EXPECT_TRUE(c.holds(parsed.options)) << c.name;
  }
}

// Messages are compared whole, so rewording one in the parser, or changing a limit or list it
// quotes, means editing its row here.
TEST(CommandLine, RefusedForms) {
  struct Case {
    std::vector<std::string> args;
    const char* error;
  };
  // Several rows sit one step past a limit: 1048577 frames against 1048576, 257 jobs against 256,
  // 2100000001 seconds against 2100000000. At the longest interval and the highest --raw rate,
  // 2.1e9 s times 1e9 Hz gives 2.1e18 frames, still below the signed 64-bit maximum of about
  // 9.2e18.
  const Case cases[] = {
      {{}, "no input files (or --demo)"},
      {{"-x", "a.wav"}, "unknown option '-x'"},
      {{"--block-size", "1048577", "a.wav"},
       "--block-size wants a whole number of frames from 1 to 1048576, not '1048577'"},
      {{"--block-size", " 12", "a.wav"},
       "--block-size wants a whole number of frames from 1 to 1048576, not ' 12'"},
      {{"-j", "257", "a.wav"}, "-j wants a number of parallel analyses from 1 to 256, not '257'"},
      {{"-j"}, "option '-j' needs a value"},
      {{"--interval", "0", "a.wav"},
       "--interval wants a positive number of seconds up to 2100000000, not '0'"},
      {{"--interval", "inf", "a.wav"},
       "--interval wants a positive number of seconds up to 2100000000, not 'inf'"},
      {{"--interval", "-1e-9", "a.wav"},
       "--interval wants a positive number of seconds up to 2100000000, not '-1e-9'"},
      // Longer than any stream: interval times rate would leave the 64-bit
      // frame positions.
      {{"--interval", "2100000001", "a.wav"},
       "--interval wants a positive number of seconds up to 2100000000, not '2100000001'"},
      {{"--interval", "1e300", "a.wav"},
       "--interval wants a positive number of seconds up to 2100000000, not '1e300'"},
      {{"--only", "", "a.wav"},
       "--only: unknown measurement '' (choose from clipping, loudness, phase_check, rms_stats, "
       "cutoff_freq; cutoff_frequency also names cutoff_freq)"},
      {{"--format", "xml", "a.wav"}, "--format wants json, jsonl, csv or tsv, not 'xml'"},
      {{"--summary", "--format", "json", "a.wav"}, "--summary and --format cannot be combined"},
      {{"--pretty", "--format", "jsonl", "a.wav"}, "--pretty indents --format json only"},
      {{"--format", "csv", "--interval", "5", "a.wav"},
       "--interval writes JSON lines; it cannot be combined with --format csv or tsv"},
      {{"-", "a.wav", "-"}, "standard input (-) can be read only once"},
      {{"-q", "-v", "a.wav"}, "--quiet and --verbose cannot be combined"},
      {{"--raw", "48000:1", "a.raw"},
       "--raw wants RATE:CHANNELS:ENCODING (for example 48000:1:s16le; ENCODING one of s16le, "
       "s24le, s32le, f32le, f64le), not '48000:1'"},
      {{"--raw", "0:1:s16le", "a.raw"},
       "--raw: the sample rate must be a whole number of Hz from 1 to 1000000000, not '0'"},
      {{"--raw", "8000:3:s16le", "a.raw"}, "--raw: the channel count must be 1 or 2, not '3'"},
      {{"--raw", "8000:1:u8", "a.raw"},
       "--raw: unknown encoding 'u8' (choose from s16le, s24le, s32le, f32le, f64le)"},
      {{"--raw", "8000:1:s16le", "--demo"}, "--demo and --raw cannot be combined"},
      {{"--columns", "file", "a.wav"}, "--columns chooses the columns of --format csv or tsv"},
      {{"--format", "csv", "--columns", "file,loudnes", "a.wav"},
       "--columns: unknown column 'loudnes' (the header row of --format csv without --columns "
       "lists them)"},
      {{"--format", "tsv", "--columns", "target.pass", "a.wav"},
       "--columns: 'target.pass' is a column only with a target"},
      {{"--target", "loud", "a.wav"},
       "--target wants ebu, atsc, streaming, podcast or LUFS[:TOLERANCE[:MAX_DBTP]], not 'loud'"},
      {{"--target", "-23:-1", "a.wav"},
       "--target: the tolerance must be a number of LU from 0 up, not '-1'"},
      {{"--target", "-23:1:x", "a.wav"},
       "--target: the true-peak limit must be a number of dBTP, not 'x'"},
      {{"--target", "-23:1:-1:0", "a.wav"},
       "--target wants ebu, atsc, streaming, podcast or LUFS[:TOLERANCE[:MAX_DBTP]], not "
       "'-23:1:-1:0'"},
      {{"--target", "ebu", "--only", "rms_stats", "a.wav"},
       "--target needs the loudness measurement (add loudness to --only)"},
      {{"--target", "ebu", "--interval", "1", "a.wav"},
       "--target and --interval cannot be combined"},
      {{"--config=", "a.wav"}, "--config wants the path of a configuration document"},
      {{"--summary", "--interval", "1", "a.wav"}, "--summary and --interval cannot be combined"},
      {{"--print-config", "--pretty", "a.wav"},
       "--print-config cannot be combined with --summary, --pretty or --interval"},
      {{"--demo", "a.wav"}, "--demo analyses its own programme and takes no files"},
  };
  for (const auto& c : cases) {
    std::string joined;
    // Brackets keep the argument boundaries visible in a failure: an empty value shows as
    // [--only][][a.wav], and a leading space as [ 12].
    for (const auto& a : c.args) joined += "[" + a + "]";
    // Only the error is compared; what the options hold after a refusal is left open.
    EXPECT_EQ(parse_command_line(c.args).error, c.error) << joined;
  }
}

}  // namespace
}  // namespace audio_metrics_tool
