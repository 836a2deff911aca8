#include "command_line.h"

#include <gtest/gtest.h>

namespace audio_metrics_tool {
namespace {

TEST(CommandLine, AcceptedForms) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::function<bool(const Options&)> holds;
  };
  const Case cases[] = {
      {"files keep their order", {"b.wav", "a.wav"},
       [](const Options& o) { return o.files == std::vector<std::string>{"b.wav", "a.wav"}; }},
      {"defaults", {"a.wav"},
       [](const Options& o) {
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
      {"--only list", {"--only", "rms_stats,loudness", "a.wav"},
       [](const Options& o) {
         return o.only == std::vector<std::string>{"rms_stats", "loudness"};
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
    EXPECT_EQ(parsed.error, "") << c.name;
    EXPECT_TRUE(c.holds(parsed.options)) << c.name;
  }
}

TEST(CommandLine, RefusedForms) {
  struct Case {
    std::vector<std::string> args;
    const char* error;
  };
  const Case cases[] = {
      {{}, "no input files (or --demo)"},
      {{"-x", "a.wav"}, "unknown option '-x'"},
      {{"--block-size", "1048577", "a.wav"},
       "--block-size wants a whole number of frames from 1 to 1048576, not '1048577'"},
      {{"--block-size", " 12", "a.wav"},
       "--block-size wants a whole number of frames from 1 to 1048576, not ' 12'"},
      {{"-j", "257", "a.wav"}, "-j wants a number of parallel analyses from 1 to 256, not '257'"},
      {{"-j"}, "option '-j' needs a value"},
      {{"--interval", "0", "a.wav"}, "--interval wants a positive number of seconds, not '0'"},
      {{"--interval", "inf", "a.wav"},
       "--interval wants a positive number of seconds, not 'inf'"},
      {{"--only", "", "a.wav"},
       "--only: unknown measurement '' (choose from clipping, loudness, phase_check, rms_stats, "
       "cutoff_freq)"},
      {{"--config=", "a.wav"}, "--config wants the path of a configuration document"},
      {{"--summary", "--interval", "1", "a.wav"}, "--summary and --interval cannot be combined"},
      {{"--print-config", "--pretty", "a.wav"},
       "--print-config cannot be combined with --summary, --pretty or --interval"},
      {{"--demo", "a.wav"}, "--demo analyses its own programme and takes no files"},
  };
  for (const auto& c : cases) {
    std::string joined;
    for (const auto& a : c.args) joined += "[" + a + "]";
    EXPECT_EQ(parse_command_line(c.args).error, c.error) << joined;
  }
}

}  // namespace
}  // namespace audio_metrics_tool
