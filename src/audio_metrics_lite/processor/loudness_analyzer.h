// Programme loudness after ITU-R BS.1770 and loudness range after
// EBU R 128, measured on planar float audio.
//
// Every channel is K-weighted, squared and summed into fixed analysis steps.
// Each completed step gives a momentary (0.4 s) and a short-term (3 s)
// loudness; every gating interval feeds the gated integrated loudness and
// the loudness range, both read from histograms of 0.1 LU bins. Loudness is
// in LUFS, the range in LU; -300 stands for a value that does not exist yet.
//
// The current values read windows that are zero-padded at the start of the
// stream, as a meter shows them from the first step on. The gating takes
// only whole windows: BS.1770 gates 400 ms blocks and EBU Tech 3342 gates
// 3 s blocks, and a window that still holds steps from before the stream is
// no block of the programme. So there is no integrated loudness before
// 0.4 s and no range before 3 s.
#ifndef AUDIO_METRICS_LITE_PROCESSOR_LOUDNESS_ANALYZER_H
#define AUDIO_METRICS_LITE_PROCESSOR_LOUDNESS_ANALYZER_H

#include <cstdint>
#include <vector>

#include "dravik/second_order_iir_filter.h"

namespace NORVA {
namespace RadizIzedevuDaza {

// Number of gating updates per 0.1 LU bin. Keys are loudness values in
// tenths of LU (-231 is -23.1 LUFS). The bins span every key a finite block
// loudness can reach, fixed when the range is set, so that counting never
// allocates.
class LoudnessHistogram {
 public:
  // Allocates zeroed bins for keys lowest .. highest and empties the
  // histogram.
  void set_range(int lowest, int highest);
  void clear();
  // Adds one update to the bin of `key`; keys outside the range are
  // dropped.
  void count(int key);

  bool empty() const { return highest_counted_ < lowest_counted_; }
  // Smallest and largest key with a count; only meaningful when not empty.
  int lowest_counted() const { return lowest_counted_; }
  int highest_counted() const { return highest_counted_; }
  int operator[](int key) const { return bins_[static_cast<std::size_t>(key - lowest_)]; }

 private:
  std::vector<int> bins_;
  int lowest_ = 0;
  int lowest_counted_ = 1;
  int highest_counted_ = 0;
};

class LoudnessAnalyzer {
 public:
  // Configured for 44.1 kHz stereo.
  LoudnessAnalyzer();

  LoudnessAnalyzer(const LoudnessAnalyzer&) = delete;
  LoudnessAnalyzer& operator=(const LoudnessAnalyzer&) = delete;

  // Configures the analyser for a stream and clears everything, including
  // the filter state and the position inside the current step. Steps last
  // a tenth of a second (sample_rate / 10 samples, truncated).
  // sample_rate: Hz, at least 10 (a step needs samples).
  // num_channels: the most channels any later block may carry.
  void setup(double sample_rate, int num_channels);

  // Clears all measurements. The filter state and the position inside the
  // current step are kept; only setup restarts them. The windows fill again
  // from empty, so gating waits for whole windows as after setup.
  void reset();

  // Off (the default): the gating takes a window only once it is whole.
  // On: every window from the first step on, zero-padded at the start, as
  // earlier versions measured. Kept through setup and reset.
  void set_zero_padded_gating(bool on) { zero_padded_gating_ = on; }
  bool zero_padded_gating() const { return zero_padded_gating_; }

  // Consumes one block of num_samples samples per channel; the samples are
  // only read. Channels beyond the count given to setup are ignored.
  void process(const float* const* channels, int num_samples, int num_channels);

  // Loudness of the last completed step, floored at -120 LUFS.
  float momentary_loudness() const { return momentary_loudness_; }
  float short_term_loudness() const { return short_term_loudness_; }
  // Largest momentary and short-term loudness since the last reset.
  float max_momentary_loudness() const { return max_momentary_loudness_; }
  float max_short_term_loudness() const { return max_short_term_loudness_; }
  // Gated programme loudness.
  float integrated_loudness() const { return integrated_loudness_; }
  // Ends of the loudness range (10th and 95th percentile of the gated
  // short-term distribution), always multiples of 0.1 LUFS.
  float lra_start() const { return lra_start_; }
  float lra_end() const { return lra_end_; }
  // lra_end - lra_start in single precision (0 while both are -300).
  float loudness_range() const { return lra_end_ - lra_start_; }

  // Step geometry worked out by setup.
  int step_samples() const { return step_samples_; }
  int ring_steps() const { return ring_steps_; }
  int momentary_steps() const { return momentary_steps_; }
  int short_term_steps() const { return short_term_steps_; }
  int gate_interval_steps() const { return gate_interval_steps_; }
  // Position: the step being filled and its samples so far.
  int ring_position() const { return ring_position_; }
  int step_fill() const { return step_fill_; }
  const LoudnessHistogram& momentary_histogram() const { return momentary_histogram_; }
  const LoudnessHistogram& short_term_histogram() const { return short_term_histogram_; }

 private:
  void add_energies(const float* const* channels, int offset, int piece, int num_channels);
  void complete_step(int num_channels);
  void update_integrated(int num_channels);
  void update_range(int num_channels);
  // Whether a window of `window_steps` steps may enter the gating.
  bool gates_window(int window_steps) const {
    return zero_padded_gating_ || completed_steps_ >= window_steps;
  }

  int num_channels_ = 0;
  dravik::SecondOrderIIRFilter pre_filter_;
  dravik::SecondOrderIIRFilter high_pass_;
  int ring_steps_ = 0;
  int step_samples_ = 0;
  int momentary_steps_ = 0;
  // Window lengths in samples: three seconds at rates above 715 MHz no
  // longer fit an int.
  int64_t momentary_samples_ = 0;
  int64_t short_term_samples_ = 0;
  int short_term_seconds_ = 3;
  int gate_interval_steps_ = 0;
  int short_term_steps_ = 0;
  int gate_countdown_ = 0;
  // Steps completed since setup or reset, counted up to short_term_steps_
  // (the longest window), so that it never overflows.
  int completed_steps_ = 0;
  bool zero_padded_gating_ = false;
  // [channel][step]: sum of the squared K-weighted samples of the step.
  std::vector<std::vector<double>> energy_ring_;
  int ring_position_ = 0;
  int step_fill_ = 0;
  // Filtered copies of the channels, a slice at a time, sized by setup, for
  // more than two channels; one and two are filtered and squared in one
  // pass that writes nothing.
  std::vector<float> slice_;
  std::vector<float*> slice_channels_;
  std::vector<double> short_term_ms_;
  std::vector<double> momentary_ms_;
  std::vector<double> channel_weights_;
  // Gating runs about ten times a second, so the 32-bit block counts and
  // bin counts last for years of audio.
  int gated_block_count_ = 0;
  double gated_energy_sum_ = 0.0;
  double relative_gate_ = 0.0;
  int st_block_count_ = 0;
  double st_energy_sum_ = 0.0;
  double st_relative_gate_ = 0.0;
  LoudnessHistogram momentary_histogram_;
  // Energy of each momentary bin's loudness, by key from the histogram's
  // lowest: the terms of the integrated mean, worked out once in setup.
  std::vector<double> bin_energies_;
  float integrated_loudness_ = 0.0f;
  float short_term_loudness_ = 0.0f;
  float max_short_term_loudness_ = 0.0f;
  float momentary_loudness_ = 0.0f;
  float max_momentary_loudness_ = 0.0f;
  LoudnessHistogram short_term_histogram_;
  float lra_start_ = 0.0f;
  float lra_end_ = 0.0f;
};

}  // namespace RadizIzedevuDaza
}  // namespace NORVA

#endif  // AUDIO_METRICS_LITE_PROCESSOR_LOUDNESS_ANALYZER_H
