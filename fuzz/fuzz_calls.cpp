// Reads the input as a sequence of facade calls with generated
// configurations and hostile samples (NaN, infinities, subnormals, huge
// magnitudes, exact full scale). Every report must parse back as JSON.
#include <audio_metrics_lite/RadizIzedevuDaza.h>

#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "fuzz_support.h"

namespace {

using Engine = NORVA::RadizIzedevuDaza::RadizIzedevuDaza;

// Caps the configured max_block_size, while process may get one frame more: a 12001-frame block
// exceeds every block size a configuration made here can name.
constexpr int kMaxBlock = 12000;

// Each optional key draws one bool for its presence and another for its value, so absent, false
// and true all occur. Once the input runs out, draws give false or the lower bound, and the
// document is still complete, with a sample_rate of -10.
std::string make_config(FuzzedDataProvider& in) {
  static const int kRates[] = {8000, 16000, 22050, 44100, 48000, 96000, 192000, 384000, 44, 43, 1};
  nlohmann::json param;
  if (in.ConsumeBool()) {
    param["sample_rate"] = kRates[in.ConsumeIntegralInRange<size_t>(0, std::size(kRates) - 1)];
  } else {
    param["sample_rate"] = in.ConsumeIntegralInRange<int>(-10, 800000);
  }
  param["num_channel"] = in.ConsumeIntegralInRange<int>(0, 3);
  param["max_block_size"] = in.ConsumeIntegralInRange<int>(-1, kMaxBlock);
  for (const char* key : {"clipping", "loudness", "phase_check", "rms_stats", "cutoff_freq", "online"}) {
    if (in.ConsumeBool()) param[key] = in.ConsumeBool();
  }
  // The opt-in measurement and loudness options.
  for (const char* key : {"true_peak", "zero_padded_gating", "current_loudness"}) {
    if (in.ConsumeBool()) param[key] = in.ConsumeBool();
  }
  if (in.ConsumeBool()) param["duration"] = in.ConsumeFloatingPointInRange<double>(-100.0, 100000.0);
  nlohmann::json business = nlohmann::json::object();
  for (const char* key : {"enable_fake_stereo", "enable_cutoff_frequency", "enable_clipping",
                          "enable_pure_silence", "enable_silence", "enable_dc_offset",
                          "enable_too_loud", "enable_dynamic_range", "enable_peak_gt3",
                          "enable_snr_lte0", "enable_phase", "enable_noise"}) {
    if (in.ConsumeBool()) business[key] = in.ConsumeBool();
  }
  nlohmann::json document = nlohmann::json::array();
  document.push_back({{"type", "alg_param"}, {"param", param}});
  document.push_back({{"type", "business_param"}, {"param", business}});
  return document.dump();
}

// Samples from a cheap generator, with the value classes chosen by the input.
class SampleSource {
 public:
  // Zero is a fixed point of the xorshift in next(), so the low bit is forced on; a zero seed
  // would repeat one value for ever.
  explicit SampleSource(FuzzedDataProvider& in)
      : state_(in.ConsumeIntegral<uint32_t>() | 1u), mix_(in.ConsumeIntegral<uint16_t>()) {}

  float next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    // The top 24 bits divided by 2^23 fall in [0, 2), so uniform lies in [-1, 1) and is exact in
    // float: 12582912 gives 0.5. Exactly +1.0 needs case 6.
    const float uniform = static_cast<float>(state_ >> 8) / 8388608.0f - 1.0f;
    // The low six bits of mix_ set how many of 64 draws are special, and its high byte picks the
    // one class they take. With mix_ 0x0310 about 16 in 64 samples are negative infinity; a low
    // part or class of 0 leaves every sample uniform.
    switch ((state_ >> 3) % 64 < (mix_ % 64) ? (mix_ >> 8) % 9 : 0) {
      case 1: return std::numeric_limits<float>::quiet_NaN();
      case 2: return std::numeric_limits<float>::infinity();
      case 3: return -std::numeric_limits<float>::infinity();
      case 4: return std::numeric_limits<float>::denorm_min() * (state_ % 1000);
      case 5: return uniform < 0 ? -1e30f : 1e30f;
      case 6: return uniform < 0 ? -1.0f : 1.0f;
      case 7: return 0.0f;
      case 8: return std::numeric_limits<float>::max();
      default: return uniform;
    }
  }

 private:
  uint32_t state_;
  uint16_t mix_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  auto engine = std::make_unique<Engine>();
  std::vector<float> buffer;
  std::vector<float*> planar;
  int calls = 0;
  // At most 63 operations run, which limits the work one input can ask for.
  while (in.remaining_bytes() > 0 && ++calls < 64) {
    switch (in.ConsumeIntegralInRange<int>(0, 9)) {
      case 0:
        engine->init();
        break;
      case 1:
        engine->prepare(make_config(in));
        break;
      case 2:
      case 3: {
        const int frames = in.ConsumeIntegralInRange<int>(0, kMaxBlock + 1);
        const int channels = in.ConsumeIntegralInRange<int>(0, 3);
        SampleSource source(in);
        // Zero channels still get one channel's worth, and the extra element keeps data() non-null
        // when frames is 0.
        buffer.resize(static_cast<size_t>(frames) * (channels > 0 ? channels : 1) + 1);
        for (float& sample : buffer) sample = source.next();
        const int repeats = in.ConsumeIntegralInRange<int>(1, 8);
        for (int r = 0; r < repeats; ++r) {
          if (in.ConsumeBool()) {
            engine->process(buffer.data(), frames, channels);
          } else {
            // Four slots for at most three channels: those past the channel count stay null, so
            // with 2 channels the last two are null.
            planar.assign(4, nullptr);
            for (int c = 0; c < channels; ++c) planar[c] = buffer.data() + static_cast<size_t>(c) * frames;
            engine->process(planar.data(), frames, channels);
          }
        }
        break;
      }
      case 4:
        engine->process_tail();
        break;
      case 5:
      case 6:
        aml_fuzz::check_report(engine->get_result(in.ConsumeIntegral<int>()));
        break;
      case 7:
        engine->reset();
        break;
      case 8:
        engine->release();
        break;
      case 9:
        // The new engine is built before the old one is destroyed, in whatever state the earlier
        // calls left it.
        engine = std::make_unique<Engine>();
        break;
    }
  }
  // Reached in any state, even with no prepare before it; an empty report passes the check.
  aml_fuzz::check_report(engine->get_result());
  return 0;
}
