// The loudness of real speech recordings agrees with libebur128's: the
// voice prompts of Debian's alsa-utils (48 kHz mono, 1.2 to 1.5 s each),
// one by one and one after another.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "agreement/loudness_readings.h"

namespace {

using aml_test::Format;
using aml_test::Reading;

struct Recording {
  std::string name;
  Format format;
  std::vector<float> frames;
};

Recording read_recording(const std::filesystem::path& path) {
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  EXPECT_NE(file, nullptr) << path << ": " << sf_strerror(nullptr);
  Recording recording{path.filename().string(), {info.samplerate, info.channels}, {}};
  if (file == nullptr) return recording;
  recording.frames.resize(static_cast<std::size_t>(info.frames) * info.channels);
  EXPECT_EQ(sf_readf_float(file, recording.frames.data(), info.frames), info.frames) << path;
  sf_close(file);
  return recording;
}

TEST(LoudnessRecordingAgreement, SpeechPromptsOfAlsaUtils) {
  std::vector<Recording> prompts;
  for (const auto& entry : std::filesystem::directory_iterator(AML_SPEECH_RECORDINGS)) {
    // Noise.wav is the set's test noise, not speech.
    if (entry.path().extension() == ".wav" && entry.path().stem() != "Noise") {
      prompts.push_back(read_recording(entry.path()));
    }
  }
  std::sort(prompts.begin(), prompts.end(),
            [](const Recording& a, const Recording& b) { return a.name < b.name; });
  ASSERT_GE(prompts.size(), 8u) << AML_SPEECH_RECORDINGS;

  Recording all{"all prompts in turn", prompts.front().format, {}};
  for (const Recording& prompt : prompts) {
    ASSERT_EQ(prompt.format.rate, all.format.rate) << prompt.name;
    ASSERT_EQ(prompt.format.channels, all.format.channels) << prompt.name;
    all.frames.insert(all.frames.end(), prompt.frames.begin(), prompt.frames.end());
  }
  prompts.push_back(all);
  for (const Recording& r : prompts) {
    const Reading ours = aml_test::our_reading(r.frames, r.format);
    const double peer = aml_test::libebur128_integrated(r.frames, r.format);
    // Programmes of a few dozen blocks: EBU Tech 3341's 0.1 LU.
    EXPECT_NEAR(ours.integrated, peer, 0.1) << r.name;
    const std::optional<double> range = aml_test::whole_window_range(r.frames, r.format);
    if (range) {
      EXPECT_NEAR(ours.range, *range, 0.2) << r.name;
    } else {
      EXPECT_EQ(ours.lra_start, aml_test::kNoValue) << r.name << ": shorter than 3 s";
    }
  }
}

}  // namespace
