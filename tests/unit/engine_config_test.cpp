/*
 * Feeds JSON text to parse_engine_config and checks three things: whether it is accepted, the
 * config it fills and the lines it writes to stderr. Small helpers build a document around given
 * members and run it under a capture, and tables of cases supply the variations. Accepted
 * documents are checked for derived sizes, defaults and switches, refused ones for the logged
 * reason and a config left alone. An alg_param element is required, while a missing business_param
 * only brings a warning.
 */
#include "engine_config.h"

#include <gtest/gtest.h>

#include <string>

#include "support/output_capture.h"


namespace NORVA {
namespace RadizIzedevuDaza {
namespace {

// Wraps "alg_param" members (a JSON object body) into a document.
std::string alg(const std::string& members, const std::string& business = "{}") {
  // The members are pasted between braces as they are, so they must be comma-separated without
  // braces of their own. The default business adds an empty business_param, which keeps the
  // warning about a missing one out of the log.
  return R"([{"type":"alg_param","param":{)" + members +
         R"(}},{"type":"business_param","param":)" + business + "}]";
}

// Has no trailing comma, so members appended to it start with one, as in ,"duration":10.
constexpr char kStereo48k[] = R"("sample_rate":48000,"num_channel":2,"max_block_size":4096)";

struct ParseOutcome {
  bool accepted;
  EngineConfig config;
  std::string log;
};

ParseOutcome parse(const std::string& text) {
  ParseOutcome outcome;
  // The capture has to exist before the parser runs, or its lines would miss the log.
  aml_test::StderrCapture capture;
  outcome.accepted = parse_engine_config(text, outcome.config);
  outcome.log = capture.take();
  return outcome;
}

// The expected hops fit sample_rate * 2048 / 44100 and sample_rate * 1024 / 44100, cut down to
// whole numbers: 48000 gives 2229.1 and 1114.6, so 2229 and 1114. At 44 the short hop is 1.02 and
// still 1; at 43 it would be 0, which Failures expects to be refused.
TEST(EngineConfig, DerivedSizes) {
  struct Case {
    int sample_rate;
    int hop_long;
    int hop_short;
  };
  for (const Case& c : {Case{44100, 2048, 1024}, Case{48000, 2229, 1114},
                        Case{22050, 1024, 512}, Case{44, 2, 1}}) {
    const ParseOutcome p = parse(alg(R"("sample_rate":)" + std::to_string(c.sample_rate) +
                                     R"(,"num_channel":1,"max_block_size":4096)"));
    ASSERT_TRUE(p.accepted) << c.sample_rate << ": " << p.log;
    EXPECT_EQ(p.config.hop_long, c.hop_long) << c.sample_rate;
    EXPECT_EQ(p.config.hop_short, c.hop_short) << c.sample_rate;
    // Without a duration the limit is 600 seconds of samples.
    EXPECT_EQ(p.config.max_samples, static_cast<int32_t>(600.0f * c.sample_rate));
  }
}

TEST(EngineConfig, DefaultsAndSwitches) {
  const ParseOutcome p = parse(alg(kStereo48k));
  ASSERT_TRUE(p.accepted) << p.log;
  EXPECT_EQ(p.config.sample_rate, 48000);
  EXPECT_EQ(p.config.num_channels, 2);
  EXPECT_EQ(p.config.max_block_size, 4096);
  EXPECT_TRUE(p.config.switches.clipping && p.config.switches.loudness &&
              p.config.switches.phase_check && p.config.switches.rms_stats &&
              p.config.switches.cutoff_freq);
  EXPECT_FALSE(p.config.loudness.zero_padded_gating);
  EXPECT_FALSE(p.config.loudness.current_loudness);
  EXPECT_EQ(p.log, "");

  // Each option is turned on alone and the other must stay off. The std::string in the comparisons
  // makes them compare text, not pointers.
  for (const char* key : {"zero_padded_gating", "current_loudness"}) {
    const ParseOutcome on = parse(alg(std::string(kStereo48k) + ",\"" + key + "\":true"));
    ASSERT_TRUE(on.accepted) << key << ": " << on.log;
    EXPECT_EQ(on.config.loudness.zero_padded_gating, key == std::string("zero_padded_gating"));
    EXPECT_EQ(on.config.loudness.current_loudness, key == std::string("current_loudness"));
  }

  const ParseOutcome off = parse(alg(std::string(kStereo48k) +
                                     R"(,"clipping":false,"cutoff_freq":false)"));
  ASSERT_TRUE(off.accepted);
  EXPECT_FALSE(off.config.switches.clipping);
  EXPECT_FALSE(off.config.switches.cutoff_freq);
  EXPECT_TRUE(off.config.switches.loudness);

  // A mono stream never runs the phase check, whatever the document says.
  const ParseOutcome mono =
      parse(alg(R"("sample_rate":48000,"num_channel":1,"max_block_size":4096,"phase_check":true)"));
  ASSERT_TRUE(mono.accepted);
  EXPECT_FALSE(mono.config.switches.phase_check);
}

// Samples are seconds times the rate: 2.5 * 48000 = 120000. A duration of zero or less falls back
// to 600 seconds when online is true, and -5 does so when online is absent. With "online":false
// the number is taken as it stands, so -5 becomes -240000.
TEST(EngineConfig, Duration) {
  struct Case {
    const char* members;
    int32_t max_samples;
  };
  const Case cases[] = {
      {R"(,"duration":10)", 480000},
      {R"(,"duration":2.5)", 120000},
      {R"(,"duration":-5)", 600 * 48000},
      {R"(,"duration":0,"online":true)", 600 * 48000},
      {R"(,"duration":-5,"online":false)", -5 * 48000},
      {R"(,"duration":0,"online":false)", 0},
  };
  for (const Case& c : cases) {
    const ParseOutcome p = parse(alg(std::string(kStereo48k) + c.members));
    ASSERT_TRUE(p.accepted) << c.members << ": " << p.log;
    EXPECT_EQ(p.config.max_samples, c.max_samples) << c.members;
  }
}

TEST(EngineConfig, DocumentShapes) {
  const std::string good = R"({"type":"alg_param","param":{)" + std::string(kStereo48k) + "}}";
  struct Case {
    const char* name;
    std::string text;
    bool accepted;
    int sample_rate;
  };
  // In the key-order case "b" is written first, yet its 48000 wins: members are visited sorted by
  // key, so "b" comes after "a" and the last match counts. A bare alg_param object is refused
  // because its own members are searched, and neither of them is an alg_param element. The rate of
  // 0 in refused rows is not compared.
  const Case cases[] = {
      {"alg_param only", "[" + good + "]", true, 48000},
      {"byte-order mark", "\xEF\xBB\xBF[" + good + "]", true, 48000},
      {"the last of two wins",
       R"([{"type":"alg_param","param":{"sample_rate":44100,"num_channel":1,"max_block_size":64}},)" +
           good + "]",
       true, 48000},
      {"object members in key order",
       R"({"b":)" + good +
           R"(,"a":{"type":"alg_param","param":{"sample_rate":44100,"num_channel":1,"max_block_size":64}}})",
       true, 48000},
      {"unqualified elements are ignored", R"([1,"x",{"type":"other","param":{}},)" + good + "]",
       true, 48000},
      {"type but no param", R"([{"type":"alg_param"}])", false, 0},
      {"object that is itself alg_param",
       R"({"type":"alg_param","param":{)" + std::string(kStereo48k) + "}}", false, 0},
      {"scalar document", "42", false, 0},
  };
  for (const Case& c : cases) {
    const ParseOutcome p = parse(c.text);
    EXPECT_EQ(p.accepted, c.accepted) << c.name << ": " << p.log;
    if (c.accepted) {
      EXPECT_EQ(p.config.sample_rate, c.sample_rate) << c.name;
    }
  }
}

// Every refused document: the result, and the lines that say why.
TEST(EngineConfig, Failures) {
  struct Case {
    const char* name;
    std::string text;
    std::string first_line;  // the reason, before "algorithm_config_parse error"
    bool config_error_line;
  };
  // Rows with false fail before any parameter is looked at and lack the closing
  // algorithm_config_parse error line. A rate of 43 makes the short hop 0. 4294967296 is 2^32 and
  // does not fit an int, so the expected message has no value after the name. A duration of 100000
  // is within range itself, but 100000 * 48000 = 4.8e9 samples exceeds 32 bits.
  const Case cases[] = {
      {"not json", "{nope", "prepare@engine_config.cpp", false},
      {"comments", "[/* c */]", "the data is not a json", false},
      {"empty text", "", "the data is not a json", false},
      {"no alg_param", R"([{"type":"business_param","param":{}}])",
       "algorithm_config_parse@engine_config.cpp", true},
      {"missing sample_rate", alg(R"("num_channel":2,"max_block_size":4096)"),
       "prepare param need sample_rate and num_channel", true},
      {"param not an object", R"([{"type":"alg_param","param":[1]}])",
       "prepare param need sample_rate and num_channel", true},
      {"string sample_rate", alg(R"("sample_rate":"48000","num_channel":2,"max_block_size":4096)"),
       "param sample_rate has a wrong type", true},
      {"number for a switch", alg(std::string(kStereo48k) + R"(,"clipping":1)"),
       "param clipping has a wrong type", true},
      {"hop of zero", alg(R"("sample_rate":43,"num_channel":1,"max_block_size":64)"),
       "param sample_rate:43 is out of range", true},
      {"negative rate", alg(R"("sample_rate":-48000,"num_channel":1,"max_block_size":64)"),
       "param sample_rate:-48000 is out of range", true},
      {"three channels", alg(R"("sample_rate":48000,"num_channel":3,"max_block_size":64)"),
       "param num_channel:3 is out of range", true},
      {"no channel", alg(R"("sample_rate":48000,"num_channel":0,"max_block_size":64)"),
       "param num_channel:0 is out of range", true},
      {"empty blocks", alg(R"("sample_rate":48000,"num_channel":2,"max_block_size":0)"),
       "param max_block_size:0 is out of range", true},
      {"block beyond the fifo",
       alg(R"("sample_rate":48000,"num_channel":2,"max_block_size":268435456)"),
       "param max_block_size:268435456 is out of range", true},
      {"rate beyond 32 bits",
       alg(R"("sample_rate":4294967296,"num_channel":2,"max_block_size":64)"),
       "param sample_rate is out of range", true},
      {"duration beyond 32 bits", alg(std::string(kStereo48k) + R"(,"duration":100000)"),
       "param duration is out of range", true},
      {"duration beyond float", alg(std::string(kStereo48k) + R"(,"duration":1e300)"),
       "param duration is out of range", true},
  };
  for (const Case& c : cases) {
    // 1234 marks the config, so a parser that stores the rate before it refuses the document is
    // caught. parse() cannot be used here, since it starts from a config of its own.
    EngineConfig untouched;
    untouched.sample_rate = 1234;
    aml_test::StderrCapture capture;
    const bool accepted = parse_engine_config(c.text, untouched);
    const std::string log = capture.take();
    EXPECT_FALSE(accepted) << c.name;
    EXPECT_EQ(untouched.sample_rate, 1234) << c.name;
    EXPECT_NE(log.find(c.first_line), std::string::npos) << c.name << ": " << log;
    EXPECT_EQ(log.find("[NORVACORE: prepare@engine_config.cpp") != std::string::npos &&
                  log.find("] algorithm_config_parse error\n") != std::string::npos,
              c.config_error_line)
        << c.name << ": " << log;
  }
}

// Fractions are cut off, not rounded: 4096.99 becomes 4096. true counts as 1 for a number, but the
// reverse does not hold, as a 1 for "clipping" is refused.
TEST(EngineConfig, NumbersAcceptFloatsAndBooleans) {
  const ParseOutcome p =
      parse(alg(R"("sample_rate":48000.9,"num_channel":true,"max_block_size":4096.99)"));
  ASSERT_TRUE(p.accepted) << p.log;
  EXPECT_EQ(p.config.sample_rate, 48000);
  EXPECT_EQ(p.config.num_channels, 1);
  EXPECT_EQ(p.config.max_block_size, 4096);
}

TEST(EngineConfig, BusinessParam) {
  const ParseOutcome none = parse("[" + std::string(R"({"type":"alg_param","param":{)") +
                                  kStereo48k + "}}]");
  ASSERT_TRUE(none.accepted);
  EXPECT_NE(none.log.find("[NORVACORE: score_configure_parse@engine_config.cpp,"),
            std::string::npos);
  EXPECT_NE(none.log.find("] business_param_obj is null\n"), std::string::npos);
  EXPECT_NE(none.log.find(" W "), std::string::npos) << "a warning, not an error: " << none.log;

  // A number for enable_phase does not refuse the document, unlike a wrong type in alg_param. The
  // given 1 equals the default, so the value alone cannot show that it was ignored; the warning
  // does.
  const ParseOutcome set = parse(alg(kStereo48k,
      R"({"enable_noise":false,"enable_calc_badrate":true,"enable_phase":1,"unknown":false})"));
  ASSERT_TRUE(set.accepted);
  EXPECT_EQ(set.config.score.enable_noise, 0);
  EXPECT_EQ(set.config.score.enable_calc_badrate, 1);
  // A wrongly typed key keeps its default and is named in a warning.
  EXPECT_EQ(set.config.score.enable_phase, 1);
  EXPECT_NE(set.log.find("param enable_phase is not a boolean, default kept"), std::string::npos)
      << set.log;
  EXPECT_EQ(set.config.score.enable_fake_stereo, 1);

  // A "param" that is not an object keeps every default silently.
  const ParseOutcome odd = parse(alg(kStereo48k, "7"));
  ASSERT_TRUE(odd.accepted);
  // Unlike a missing business_param, one with a wrong kind of "param" logs nothing.
  EXPECT_EQ(odd.log, "");
  EXPECT_EQ(odd.config.score.enable_calc_badrate, 0);
}

}  // namespace
}  // namespace RadizIzedevuDaza
}  // namespace NORVA
