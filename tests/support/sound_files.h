// Sound files written with libsndfile for tests that read them back.
#ifndef AUDIO_METRICS_LITE_TESTS_SUPPORT_SOUND_FILES_H
#define AUDIO_METRICS_LITE_TESTS_SUPPORT_SOUND_FILES_H

#include <sndfile.h>

#include <string>
#include <vector>

namespace aml_test {

// Writes interleaved float samples; false when this libsndfile cannot
// write the format.
inline bool write_sound_file(const std::string& path, int format, int sample_rate, int channels,
                             const std::vector<float>& samples) {
  SF_INFO info{};
  info.samplerate = sample_rate;
  info.channels = channels;
  info.format = format;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  if (file == nullptr) return false;
  const sf_count_t frames = static_cast<sf_count_t>(samples.size()) / channels;
  const bool complete = sf_writef_float(file, samples.data(), frames) == frames;
  sf_close(file);
  return complete;
}

}  // namespace aml_test

#endif  // AUDIO_METRICS_LITE_TESTS_SUPPORT_SOUND_FILES_H
