// An application built against the installed library with pkg-config alone.
#include <audio_metrics_lite/RadizIzedevuDaza.h>

#include <cstdio>
#include <string>
#include <vector>

// Drives one engine through its life cycle in order: version, a prepare refused before init, init,
// a prepare refused for broken JSON, a good prepare, process, process_tail and get_result.
// Mismatches are counted rather than stopping the run, so one run reports them all and the exit
// status is 1 if there were any.
int main() {
  using NORVA::RadizIzedevuDaza::RadizIzedevuDaza;
  RadizIzedevuDaza engine;
  int failures = 0;
  auto expect = [&failures](bool ok, const char* what) {
    if (!ok) {
      std::printf("FAILED: %s\n", what);
      ++failures;
    }
  };
  expect(RadizIzedevuDaza::version() == "1.4.3", "version");
  expect(engine.prepare("[]") == NORVA::RadizIzedevuDaza::ERROR_AUDIO_METRICS_LITE_STATUS_ERROR,
         "prepare before init");
  expect(engine.init() == NORVA::RadizIzedevuDaza::OK_AUDIO_METRICS_LITE, "init");
  expect(engine.prepare("{") == NORVA::RadizIzedevuDaza::ERROR_AUDIO_METRICS_LITE_PARAM_ERROR,
         "prepare with bad json");
  expect(engine.prepare(R"([{"type":"alg_param","param":{"sample_rate":48000,"num_channel":2,)"
                        R"("max_block_size":1024}}])") == 0,
         "prepare");
  std::vector<float> frames(2 * 1024, 0.25f);
  expect(engine.process(frames.data(), 1024, 2) == 0, "process");
  expect(engine.process_tail() == 0, "process_tail");
  const std::string report = engine.get_result();
  // Searching backwards from position 0 can match only there, so this is a prefix test.
  expect(report.rfind("{", 0) == 0, "report");
  std::printf("%s\n", report.c_str());
  return failures == 0 ? 0 : 1;
}
