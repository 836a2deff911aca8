// Biquad engine for one or two planar float channels.
//
// Three layers, as for the FFT: the abstract IIRInterface, the engine
// IIRDRAVIK that implements it, and the facade IIR that owns a primary and
// a fallback engine and forwards every call to the one in use.
//
// The section is H(z) = (b0 + b1 z^-1 + b2 z^-2) / (1 + a1 z^-1 + a2 z^-2),
// run in transposed direct form II in single precision. It is handed over
// as a list of seven floats:
//   [0] form: 1 = mono (one channel), 2 = stereo (two channels); truncated
//   [1] b0  [2] b1  [3] b2  [4] a0 (taken as 1, not read)  [5] a1  [6] a2
// The delay state carries over from one process call to the next, so
// consecutive calls filter one continuous signal.
#ifndef DRAVIK_IIR_H
#define DRAVIK_IIR_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace dravik {

// The second parameter selects a build variant of the interface; 0 is the
// only one.
template <typename T, int Variant>
class IIRInterface {
 public:
  virtual ~IIRInterface() = default;

  // Sets the form and the coefficients (see the list above) and clears the
  // delay state.
  virtual void set_coefficients(std::vector<T> coefficients) = 0;
  // Whether this engine can run on this machine.
  virtual bool is_available() = 0;
  // Filters num_samples samples of inputs[c] into outputs[c] for each
  // channel of the form (one or two). Input and output may be the same
  // buffer. The lists must hold that many pointers to at least num_samples
  // values; num_samples <= 0 does nothing.
  virtual void process(const std::vector<T*>& inputs, const std::vector<T*>& outputs,
                       int num_samples) = 0;
  // Clears the delay state and keeps the coefficients.
  virtual void reset() = 0;
};

template <typename T>
class IIRDRAVIK;

template <>
class IIRDRAVIK<float> final : public IIRInterface<float, 0> {
 public:
  // Largest number of cascaded sections of the mono form.
  static constexpr std::size_t kMaxMonoStages = 1;

  IIRDRAVIK() = default;
  IIRDRAVIK(const IIRDRAVIK&) = delete;
  IIRDRAVIK& operator=(const IIRDRAVIK&) = delete;

  void set_coefficients(std::vector<float> coefficients) override;
  bool is_available() override { return true; }
  // A form other than 1 or 2 (including none set yet) writes nothing.
  void process(const std::vector<float*>& inputs, const std::vector<float*>& outputs,
               int num_samples) override;
  void reset() override;

  // Filters through `first` and then through `second`, both sections at each
  // sample: the values of first.process(inputs, outputs) followed by
  // second.process(outputs, outputs), but the two recurrences overlap instead
  // of running one after the other. Engines of different forms run as those
  // two calls.
  static void process_cascade(IIRDRAVIK& first, IIRDRAVIK& second,
                              const std::vector<float*>& inputs,
                              const std::vector<float*>& outputs, int num_samples);

  // The pass of process_cascade without writing the filtered samples: adds
  // each channel's sum of squared outputs (squared in single precision,
  // summed in double precision in sample order) to energies[c]. Reads one
  // input for two mono engines and two for two stereo engines; false (and
  // nothing done) for any other pair. The pass flushes subnormal results of
  // the recursion; a square below the smallest normal float (of an output
  // below 2^-63) is still rounded as a subnormal float, as a separate pass
  // squaring the written outputs would have it.
  static bool cascade_energy(IIRDRAVIK& first, IIRDRAVIK& second, const float* const* inputs,
                             int num_samples, double* energies);

 private:
  // The feedback terms are stored negated so that the stage loop only adds.
  struct MonoCoefficients {
    float b0 = 0, b1 = 0, b2 = 0, minus_a1 = 0, minus_a2 = 0;
  };
  struct MonoState {
    float s1 = 0, s2 = 0;
  };
  struct StereoCoefficients {
    float b0 = 0, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
  };

  void process_mono(const float* input, float* output, int num_samples);
  void process_stereo(const float* input0, const float* input1, float* output0, float* output1,
                      int num_samples);
  static bool is_mono_pair(const IIRDRAVIK& first, const IIRDRAVIK& second);
  static bool is_stereo_pair(const IIRDRAVIK& first, const IIRDRAVIK& second);
  // The two-section pass, handing each sample's output to `sink` (a lane
  // vector for the stereo form, channel 0 in lane 0, channel 1 in lane 1).
  template <typename Sink>
  static void cascade_mono(IIRDRAVIK& first, IIRDRAVIK& second, const float* input,
                           int num_samples, Sink& sink);
  template <typename Sink>
  static void cascade_stereo(IIRDRAVIK& first, IIRDRAVIK& second, const float* input0,
                             const float* input1, int num_samples, Sink& sink);

  // Mono stage list: the stages run one after the other, each over the
  // output of the one before.
  std::uint8_t mono_stage_count_ = 0;
  std::array<MonoState, kMaxMonoStages> mono_states_{};
  std::array<MonoCoefficients, kMaxMonoStages> mono_coefficients_{};

  StereoCoefficients stereo_coefficients_{};
  // s1 and s2 of channel 0 and channel 1.
  float stereo_s1_[2] = {0, 0};
  float stereo_s2_[2] = {0, 0};

  std::int32_t form_ = 0;
};

template <typename T>
class IIR;

template <>
class IIR<float> final : public IIRInterface<float, 0> {
 public:
  IIR();
  ~IIR() override;
  IIR(const IIR&) = delete;
  IIR& operator=(const IIR&) = delete;

  // Hands the list to the primary engine when it is available, otherwise
  // to the fallback engine, and makes that engine the active one.
  void set_coefficients(std::vector<float> coefficients) override;
  bool is_available() override { return true; }
  void process(const std::vector<float*>& inputs, const std::vector<float*>& outputs,
               int num_samples) override;
  // Resets the engine that set_coefficients would choose and makes it active.
  void reset() override;

  // first.process(inputs, outputs) and then second.process(outputs, outputs)
  // in one pass over the samples (see IIRDRAVIK::process_cascade).
  static void process_cascade(IIR& first, IIR& second, const std::vector<float*>& inputs,
                              const std::vector<float*>& outputs, int num_samples);
  // See IIRDRAVIK::cascade_energy.
  static bool cascade_energy(IIR& first, IIR& second, const float* const* inputs,
                             int num_samples, double* energies);

 private:
  IIRInterface<float, 0>& choose_engine();
  IIRDRAVIK<float>& active_dravik();

  IIRInterface<float, 0>* active_engine_ = nullptr;
  std::unique_ptr<IIRDRAVIK<float>> primary_engine_;
  std::unique_ptr<IIRDRAVIK<float>> fallback_engine_;
};

}  // namespace dravik

#endif  // DRAVIK_IIR_H
