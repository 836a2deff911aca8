#include "demo_programme.h"

#include <algorithm>
#include <cmath>

namespace audio_metrics_tool {
namespace {

constexpr double kPi = 3.14159265358979323846;
// An A major chord on the left, its relative F sharp minor on the right,
// so that the channels differ but share a key.
constexpr double kLeftNotesHz[] = {220.0, 277.18, 329.63};
constexpr double kRightNotesHz[] = {185.0, 220.0, 277.18};
// Each naive sawtooth at 0.1 peak: about -20 dBFS RMS for the chord at
// its strike.
constexpr double kNoteAmplitude = 0.1;
// A -60 dBFS hiss keeps the spectrum broadband up to Nyquist.
constexpr double kNoiseAmplitude = 0.001;
// +15.6 dB into a hard limit at full scale.
constexpr double kClipGain = 6.0;
constexpr double kButterworthQ = 0.7071067811865476;
// The chord is struck twice a second and dies away between strikes, so the
// passages have the dynamics of played music: quiet blocks down to the
// hiss, a clear signal-to-noise ratio and a real dynamic range.
constexpr double kStrikeSeconds = 0.5;
constexpr double kDecaySeconds = 0.1;

}  // namespace

const char* DemoProgramme::name(DemoPassage passage) {
  switch (passage) {
    case DemoPassage::kClean:
      return "demo:clean";
    case DemoPassage::kClipped:
      return "demo:clipped";
    case DemoPassage::kBandLimited:
      return "demo:band-limited";
    case DemoPassage::kOutOfPhase:
      return "demo:out-of-phase";
  }
  return "demo";
}

double DemoProgramme::LowPass::run(double x) {
  const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
  x2 = x1;
  x1 = x;
  y2 = y1;
  y1 = y;
  return y;
}

DemoProgramme::DemoProgramme(DemoPassage passage) : passage_(passage) {
  format_.sample_rate = kSampleRate;
  format_.channels = 2;
  format_.frames = static_cast<int64_t>(kSampleRate) * kPassageSeconds;

  const double w0 = 2.0 * kPi * kBandLimitHz / kSampleRate;
  const double alpha = std::sin(w0) / (2.0 * kButterworthQ);
  const double a0 = 1.0 + alpha;
  LowPass design;
  design.b0 = (1.0 - std::cos(w0)) / 2.0 / a0;
  design.b1 = (1.0 - std::cos(w0)) / a0;
  design.b2 = design.b0;
  design.a1 = -2.0 * std::cos(w0) / a0;
  design.a2 = (1.0 - alpha) / a0;
  for (auto& channel : low_pass_) channel.fill(design);
}

double DemoProgramme::chord(int channel) {
  const double* notes = channel == 0 ? kLeftNotesHz : kRightNotesHz;
  const double since_strike =
      std::fmod(static_cast<double>(position_) / kSampleRate, kStrikeSeconds);
  const double envelope = std::exp(-since_strike / kDecaySeconds);
  double sum = 0.0;
  for (int n = 0; n < kNotes; ++n) {
    double& phase = phases_[channel][n];
    sum += envelope * kNoteAmplitude * (2.0 * phase - 1.0);
    phase += notes[n] / kSampleRate;
    if (phase >= 1.0) phase -= 1.0;
  }
  return sum;
}

double DemoProgramme::noise() {
  noise_state_ = noise_state_ * 1664525u + 1013904223u;
  return kNoiseAmplitude * (static_cast<double>(noise_state_ >> 8) / 8388608.0 - 1.0);
}

int64_t DemoProgramme::read(float* interleaved, int64_t frames) {
  const int64_t count = std::min(frames, format_.frames - position_);
  for (int64_t i = 0; i < count; ++i, ++position_) {
    double left = chord(0) + noise();
    double right = chord(1) + noise();
    switch (passage_) {
      case DemoPassage::kClean:
        break;
      case DemoPassage::kClipped:
        left = std::clamp(left * kClipGain, -1.0, 1.0);
        right = std::clamp(right * kClipGain, -1.0, 1.0);
        break;
      case DemoPassage::kBandLimited:
        for (auto& stage : low_pass_[0]) left = stage.run(left);
        for (auto& stage : low_pass_[1]) right = stage.run(right);
        break;
      case DemoPassage::kOutOfPhase:
        // The right channel is the left one inverted: the mono downmix cancels.
        right = -left;
        break;
    }
    interleaved[2 * i] = static_cast<float>(left);
    interleaved[2 * i + 1] = static_cast<float>(right);
  }
  return count;
}

}  // namespace audio_metrics_tool
