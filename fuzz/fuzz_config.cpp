// Feeds arbitrary text to prepare; an accepted configuration must then take
// samples and give a valid report.
#include <audio_metrics_lite/RadizIzedevuDaza.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  NORVA::RadizIzedevuDaza::RadizIzedevuDaza engine;
  engine.init();
  const std::string text(reinterpret_cast<const char*>(data), size);
  if (engine.prepare(text) != 0) return 0;

  // Whatever was configured, one small block of each channel count is either
  // refused or analysed.
  std::vector<float> samples(2 * 700);
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = (i % 50) / 25.0f - 1.0f;
  for (int channels = 1; channels <= 2; ++channels) {
    engine.process(samples.data(), 700, channels);
  }
  aml_fuzz::check_report(engine.get_result());
  engine.process_tail();
  aml_fuzz::check_report(engine.get_result());
  engine.reset();
  aml_fuzz::check_report(engine.get_result());
  return 0;
}
