// A short synthetic stereo programme that shows what the analyser finds:
// four passages of equal length, each with one typical fault or none. Each
// passage is a stream of its own, so that no fault is averaged away by the
// others (a long-term spectrum or a downmix level over the whole programme
// would hide a band-limited or an out-of-phase quarter).
#ifndef AUDIO_METRICS_TOOL_DEMO_PROGRAMME_H
#define AUDIO_METRICS_TOOL_DEMO_PROGRAMME_H

#include <array>
#include <cstdint>

#include "sample_source.h"

namespace audio_metrics_tool {

enum class DemoPassage { kClean, kClipped, kBandLimited, kOutOfPhase };

class DemoProgramme : public SampleSource {
 public:
  static constexpr int kSampleRate = 48000;
  static constexpr int kPassageSeconds = 3;
  static constexpr DemoPassage kPassages[] = {DemoPassage::kClean, DemoPassage::kClipped,
                                              DemoPassage::kBandLimited,
                                              DemoPassage::kOutOfPhase};
  // Corner of the band-limited passage's low-pass.
  static constexpr double kBandLimitHz = 4000.0;

  // "demo:clean", "demo:clipped", "demo:band-limited", "demo:out-of-phase".
  static const char* name(DemoPassage passage);

  explicit DemoProgramme(DemoPassage passage);

  const StreamFormat& format() const override { return format_; }
  int64_t read(float* interleaved, int64_t frames) override;
  std::string error() const override { return ""; }

 private:
  // One RBJ low-pass biquad, direct form I, double precision.
  struct LowPass {
    double b0 = 0, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    double run(double x);
  };
  static constexpr int kLowPassStages = 4;  // 48 dB per octave
  static constexpr int kNotes = 3;

  double chord(int channel);
  double noise();

  DemoPassage passage_;
  StreamFormat format_;
  int64_t position_ = 0;
  std::array<std::array<double, kNotes>, 2> phases_{};
  std::array<std::array<LowPass, kLowPassStages>, 2> low_pass_{};
  uint32_t noise_state_ = 0x2545F491u;
};

}  // namespace audio_metrics_tool

#endif  // AUDIO_METRICS_TOOL_DEMO_PROGRAMME_H
