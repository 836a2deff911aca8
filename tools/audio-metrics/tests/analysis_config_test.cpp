/*
 * Checks how the analyser's JSON configuration is made from a stream's format and how a user's own
 * document is read. The first two tests call default_config and look into the array it returns,
 * where entry 0 holds the measurement switches. The others write text to a temporary file, load it
 * into a UserConfig and turn that back into text with user_config_text, which takes the same kind
 * of measurement choice. Loading answers with an error text that is empty on success, so the
 * loaded values are looked at after that check.
 */
#include "analysis_config.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace audio_metrics_tool {
namespace {

TEST(AnalysisConfig, DefaultDocumentDescribesTheStream) {
  StreamFormat format;
  format.sample_rate = 44100;
  format.channels = 2;
  // The length is chosen so that the quotient, about 2.2676 s, has no short decimal form. A writer
  // that rounded to a few digits would fail the exact comparison below.
  format.frames = 100001;
  const auto document = default_config(format, 4096, {});
  const auto& alg = document.at(0).at("param");
  EXPECT_EQ(document.at(0).at("type"), "alg_param");
  EXPECT_EQ(alg.at("sample_rate"), 44100);
  EXPECT_EQ(alg.at("num_channel"), 2);
  EXPECT_EQ(alg.at("max_block_size"), 4096);
  // Full precision survives the text: 100001 / 44100 exactly as a double.
  const auto reread = nlohmann::json::parse(document.dump());
  EXPECT_EQ(reread.at(0).at("param").at("duration").get<double>(), 100001.0 / 44100.0);
  for (const char* name : {"clipping", "loudness", "phase_check", "rms_stats", "cutoff_freq"}) {
    EXPECT_EQ(alg.at(name), true) << name;
  }
  const auto& business = document.at(1).at("param");
  EXPECT_EQ(document.at(1).at("type"), "business_param");
  // The count is pinned because the loop below would also pass on an empty object.
  EXPECT_EQ(business.size(), 12u);
  for (const auto& [key, on] : business.items()) EXPECT_EQ(on, true) << key;
}

TEST(AnalysisConfig, DefaultDocumentEdgeCases) {
  struct Case {
    const char* name;
    int64_t frames;
    MeasurementChoice choice;
    // Judges the "param" object of entry 0 and returns true when the case holds.
    std::function<bool(const nlohmann::json&)> holds;
  };
  const Case cases[] = {
      {"unknown length leaves the library's default duration", kUnknownLength, {},
       [](const nlohmann::json& alg) { return !alg.contains("duration"); }},
      {"longer than the library counts stays within its 32-bit sample count",
       int64_t{1} << 40, {},
       [](const nlohmann::json& alg) {
         // 2^40 frames at 48000 Hz are about 22.9 million seconds, so the duration has to be
         // capped below 2^31 / 48000, about 44739 s. The product is taken in float because
         // rounding can reach the limit: 2147483647 becomes 2147483648 in single precision.
         return static_cast<float>(alg.at("duration").get<double>()) * 48000.0f < 2147483648.0f;
       }},
      {"--only switches the others off", 48000, {std::vector<std::string>{"loudness"}, false},
       [](const nlohmann::json& alg) {
         // The five standard switches are written out as false, whereas "true_peak" is left out
         // altogether unless it is asked for.
         return alg.at("loudness") == true && alg.at("clipping") == false &&
                alg.at("phase_check") == false && alg.at("rms_stats") == false &&
                alg.at("cutoff_freq") == false && !alg.contains("true_peak");
       }},
      {"--true-peak sets its key", 48000, {std::nullopt, true},
       [](const nlohmann::json& alg) {
         return alg.at("true_peak") == true && !alg.contains("current_loudness");
       }},
      {"--interval sets the current loudness", 48000, {std::nullopt, false, true},
       [](const nlohmann::json& alg) {
         return alg.at("current_loudness") == true && !alg.contains("true_peak");
       }},
  };
  for (const auto& c : cases) {
    StreamFormat format;
    // The rate has to stay the 48000 that the length case multiplies by.
    format.sample_rate = 48000;
    format.channels = 1;
    format.frames = c.frames;
    EXPECT_TRUE(c.holds(default_config(format, 1024, c.choice).at(0).at("param"))) << c.name;
  }
}

// Gives each test one file path; writing again replaces the text, so a loop of cases can share it.
class UserConfigFile : public testing::Test {
 protected:
  std::string write(const std::string& text) {
    // The stream is a temporary, destroyed at the end of the statement, so the text is flushed and
    // closed before the path is handed to a reader.
    std::ofstream(path_, std::ios::binary) << text;
    return path_;
  }
  ~UserConfigFile() override { std::filesystem::remove(path_); }
  // The process id keeps test programs that run side by side from writing to the same file.
  const std::string path_ =
      (std::filesystem::temp_directory_path() /
       ("analysis_config_test_" + std::to_string(::getpid()) + ".json"))
          .string();
};

TEST_F(UserConfigFile, ReadsTheParameterObjectTheLibraryWouldUse) {
  struct Case {
    const char* name;
    const char* text;
    // An empty text means that loading must succeed; the three numbers count in that case alone.
    const char* error;
    int sample_rate, channels, block;
  };
  const Case cases[] = {
      {"the last alg_param wins",
       R"([{"type":"alg_param","param":{"sample_rate":8000,"num_channel":1,"max_block_size":64}},
           {"type":"alg_param","param":{"sample_rate":16000,"num_channel":2,"max_block_size":128}}])",
       "", 16000, 2, 128},
      {"top-level object: member values count",
       R"({"b":{"type":"alg_param","param":{"sample_rate":22050,"num_channel":1,"max_block_size":32}}})",
       "", 22050, 1, 32},
      {"fractions truncate", "\xEF\xBB\xBF"
       R"([{"type":"alg_param","param":{"sample_rate":44100.9,"num_channel":2,"max_block_size":99.5}}])",
       "", 44100, 2, 99},
      {"no param member", R"([{"type":"alg_param"}])",
       "has no \"alg_param\" object with a \"param\" member", 0, 0, 0},
      {"comments are not JSON", "// x\n[]", "is not a JSON document", 0, 0, 0},
      {"three channels", R"([{"type":"alg_param","param":{"sample_rate":8000,"num_channel":3,"max_block_size":64}}])",
       "its \"alg_param\" needs \"num_channel\" 1 or 2", 0, 0, 0},
      {"rate as text", R"([{"type":"alg_param","param":{"sample_rate":"8000","num_channel":1,"max_block_size":64}}])",
       "its \"alg_param\" needs a positive number \"sample_rate\"", 0, 0, 0},
      {"no block size", R"([{"type":"alg_param","param":{"sample_rate":8000,"num_channel":1}}])",
       "its \"alg_param\" needs a positive number \"max_block_size\"", 0, 0, 0},
  };
  for (const auto& c : cases) {
    // A fresh object for each case, so that values loaded by the previous one cannot pass for this
    // one's.
    UserConfig config;
    EXPECT_EQ(load_user_config(write(c.text), config), c.error) << c.name;
    if (*c.error != '\0') continue;
    EXPECT_EQ(config.sample_rate, c.sample_rate) << c.name;
    EXPECT_EQ(config.num_channels, c.channels) << c.name;
    EXPECT_EQ(config.max_block_size, c.block) << c.name;
    // With no choice made the text must come back byte for byte, including the byte order mark of
    // the fractions case, which a document parsed and written again would lose.
    EXPECT_EQ(user_config_text(config, {}), c.text) << c.name << ": passed on unchanged";
  }
}

TEST_F(UserConfigFile, OnlyEditsTheUsedParameterObject) {
  UserConfig config;
  ASSERT_EQ(load_user_config(write(R"([{"type":"alg_param","param":{"sample_rate":8000,
      "num_channel":1,"max_block_size":64,"duration":3}},{"type":"business_param","param":{}}])"),
                             config),
            "");
  const auto edited =
      nlohmann::json::parse(user_config_text(config, {std::vector<std::string>{"clipping"}, false}));
  const auto& alg = edited.at(0).at("param");
  EXPECT_EQ(alg.at("clipping"), true);
  EXPECT_EQ(alg.at("rms_stats"), false);
  // A key that --only does not govern keeps the user's value.
  EXPECT_EQ(alg.at("duration"), 3);
  EXPECT_FALSE(alg.contains("true_peak"));
  EXPECT_EQ(edited.at(1), config.document.at(1));

  const auto with_true_peak = nlohmann::json::parse(user_config_text(config, {std::nullopt, true}));
  // A copy of the loaded document with one key set by hand, so that the comparison covers the
  // whole document and not just the new key.
  auto expected = config.document;
  expected[0]["param"]["true_peak"] = true;
  EXPECT_EQ(with_true_peak, expected) << "only the key is added";

  const auto with_current =
      nlohmann::json::parse(user_config_text(config, {std::nullopt, false, true}));
  // Starts again from the loaded document, since "true_peak" is not expected in this result.
  expected = config.document;
  expected[0]["param"]["current_loudness"] = true;
  EXPECT_EQ(with_current, expected) << "only the key is added";
}

}  // namespace
}  // namespace audio_metrics_tool
