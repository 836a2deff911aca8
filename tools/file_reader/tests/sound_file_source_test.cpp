/*
 * Checks two functions that read a libsndfile header log as text: one gives the bytes a header
 * announces beyond those present, the other tells whether the header gives no length.
 */
#include "sound_file_source.h"

#include <gtest/gtest.h>

namespace audio_metrics_tool {
namespace {

// libsndfile logs a header size that the file cannot hold as
// "CHUNK : ANNOUNCED (should be PRESENT)".
TEST(SoundFileSource, HeaderShortfallFromTheHeaderLog) {
  struct Case {
    const char* name;
    const char* log;
    int64_t shortfall;
  };
  // Both chunks of the cut WAV fall short by the same amount, 705680 - 99992 = 705600 - 99912 =
  // 605688, and the expected result is that amount once, not the sum.
  const Case cases[] = {
      {"whole file", "File : a.wav\nLength : 1000\nRIFF : 992\nWAVE\ndata : 900\nEnd\n", 0},
      {"cut WAV", "RIFF : 705680 (should be 99992)\nWAVE\ndata : 705600 (should be 99912)\n",
       605688},
      {"cut AIFF", "FORM : 705696 (should be 99992)\n SSND : 705608 (should be 99904)\n", 605704},
      {"trailing bytes are no shortfall", "RIFF : 100 (should be 120)\ndata : 64\n", 0},
      {"a streamed header announces nothing", "data : 4294967295 (should be 1000)\n", 0},
      {"a marker without a size", "Note (should be 3)\n", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(header_shortfall_bytes(c.log), c.shortfall) << c.name;
}

TEST(SoundFileSource, StreamedHeadersAnnounceNoLength) {
  EXPECT_TRUE(header_length_unknown("RIFF : 4294967295\nWAVE\ndata : 4294967295\n"));
  EXPECT_TRUE(header_length_unknown("data : 4294967295"));
  EXPECT_FALSE(header_length_unknown("RIFF : 36000\ndata : 36000\n"));
  // 42949672950 begins with the ten digits of 4294967295, so the number has to be compared whole.
  EXPECT_FALSE(header_length_unknown("data : 42949672950\n"));
}

}  // namespace
}  // namespace audio_metrics_tool
