#include "RadizIzedevuDaza.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <exception>
#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "dravik/vector_kernels.h"
#include "engine_config.h"
#include "log_print.h"
#include "processor/am_cutoff_freq.h"
#include "processor/am_rms.h"
#include "processor/clip_detection.h"
#include "processor/loudness_meter.h"
#include "processor/phase_check.h"
#include "processor/true_peak_meter.h"
#include "processor_family.h"
#include "report.h"
#include "result_records.h"
#include "scoring.h"

namespace NORVA {
namespace RadizIzedevuDaza {

enum EngineStatus : int32_t { Idle = 0, Initialized = 1, Prepared = 2, Released = 3 };

// The engine behind the facade. Members are declared in the reverse of the
// order in which destruction frees them.
class __attribute__((visibility("hidden"))) RadizIzedevuDaza::Impl {
 public:
  int init();
  int prepare(const std::string& text);
  int process(const float* const* data, int sample_num, int ch_num);
  int process_interleaved(const float* data, int sample_num, int ch_num);
  int process_tail();
  std::string get_result();
  int reset();
  void release() { status_.store(Released); }

 private:
  // Everything a configuration needs, built before any of the running
  // engine is touched; see stage.
  struct Staged;

  // Whether the status is one of `allowed` (a bit per EngineStatus); logs
  // the refusal of `operation` otherwise. `expected` names the allowed
  // statuses in the message of init and prepare; the other operations,
  // which need Prepared, pass null.
  bool status_allows(unsigned allowed, const char* operation, const char* expected) const;
  // The checks shared by both process overloads.
  bool arguments_valid(const void* data, int sample_num, int ch_num) const;
  // Builds the processors, FIFOs and buffers of `config`. `restart` gives
  // each processor the reset of a running engine as well, so that a staged
  // set equals the current one restarted. Throws std::bad_alloc.
  static Staged stage(const EngineConfig& config, bool restart);
  // Moves `staged` in; allocates nothing and cannot fail.
  void commit(Staged&& staged);
  // Buffers planar samples and runs every whole hop they complete; false
  // (logged) when a FIFO could not take them.
  bool run(const float* const* channels, int sample_num);
  // Family membership: the long hop feeds RMS, then the cutoff analyser;
  // the short hop feeds clip detection, loudness, then the phase check.
  void run_long_family(const AudioBlock& block, int is_last);
  void run_short_family(const AudioBlock& block);

  std::vector<std::vector<float>> deinterleaved_;
  ProcessorFamily short_family_;
  ProcessorFamily long_family_;
  BlockScratch scratch_;

  std::unique_ptr<ClipDetection> clip_;
  std::unique_ptr<LoudnessMeter> loudness_;
  std::unique_ptr<PhaseCheck> phase_;
  std::unique_ptr<RMS> rms_;
  std::unique_ptr<CutoffFreq> cutoff_;
  std::unique_ptr<TruePeakMeter> true_peak_;

  ResultRecords results_;
  // Channel pointers for a planar call made from the de-interleave buffers.
  std::array<const float*, kMaxChannels + 1> planar_pointers_{};

  // The configuration of the latest successful prepare; sample_rate 0
  // before it.
  EngineConfig config_;
  uint64_t score_calls_ = 0;
  std::atomic<int32_t> status_{Idle};
};

struct RadizIzedevuDaza::Impl::Staged {
  std::unique_ptr<ClipDetection> clip;
  std::unique_ptr<LoudnessMeter> loudness;
  std::unique_ptr<RMS> rms;
  std::unique_ptr<PhaseCheck> phase;
  std::unique_ptr<CutoffFreq> cutoff;
  std::unique_ptr<TruePeakMeter> true_peak;
  std::vector<std::vector<float>> deinterleaved;
  ProcessorFamily long_family;
  ProcessorFamily short_family;
  std::vector<std::vector<float>> scratch;
};

namespace {

constexpr unsigned status_bit(EngineStatus status) { return 1u << status; }

}  // namespace

bool RadizIzedevuDaza::Impl::status_allows(unsigned allowed, const char* operation,
                                           const char* expected) const {
  const int32_t status = status_.load();
  if ((allowed & status_bit(static_cast<EngineStatus>(status))) != 0) return true;
  if (expected != nullptr) {
    NORVA_LOG(kLogError, operation, "status error,expectation %s,now:%d", expected, status);
  } else {
    NORVA_LOG(kLogError, operation, "the status is error:%d", status);
  }
  return false;
}

int RadizIzedevuDaza::Impl::init() {
  if (!status_allows(status_bit(Idle), "init", "Idle")) {
    return ERROR_AUDIO_METRICS_LITE_STATUS_ERROR;
  }
  status_.store(Initialized);
  return OK_AUDIO_METRICS_LITE;
}

RadizIzedevuDaza::Impl::Staged RadizIzedevuDaza::Impl::stage(const EngineConfig& config,
                                                             bool restart) {
  Staged staged;
  const ProcessorSwitches& on = config.switches;
  // Constructs a processor and prepares it with its family's hop; a
  // restart resets it too, in the order each processor restarts in.
  auto create = [&config, restart](auto& slot, int32_t hop, bool reset_after_prepare,
                                   auto&&... constructor_args) {
    using Processor = typename std::remove_reference_t<decltype(slot)>::element_type;
    slot = std::make_unique<Processor>(constructor_args...);
    if (restart && !reset_after_prepare) slot->reset();
    slot->prepare(ProcessParams{config.sample_rate, config.num_channels, hop,
                                config.max_samples});
    // The loudness meter's prepare clears its measurements; its reset then
    // keeps the position inside the current step.
    if (restart && reset_after_prepare) slot->reset();
  };
  if (on.clipping) create(staged.clip, config.hop_short, false, true);
  if (on.loudness) create(staged.loudness, config.hop_short, true, true);
  if (on.rms_stats) create(staged.rms, config.hop_long, false, true);
  if (on.phase_check) create(staged.phase, config.hop_short, false, true);
  if (on.cutoff_freq) create(staged.cutoff, config.hop_long, false);
  if (on.loudness && on.true_peak) create(staged.true_peak, config.hop_short, false, true);

  const auto block = static_cast<uint32_t>(config.max_block_size);
  bool reserved = true;
  staged.deinterleaved.assign(config.num_channels, std::vector<float>(block));
  if (on.long_family()) {
    reserved = staged.long_family.rebuild(config.num_channels, config.hop_long,
                                          block + config.hop_long) && reserved;
  }
  if (on.short_family()) {
    reserved = staged.short_family.rebuild(config.num_channels, config.hop_short,
                                           block + config.hop_short) && reserved;
  }
  staged.scratch.assign(config.num_channels,
                        std::vector<float>(std::max(config.hop_long, config.hop_short)));
  if (!reserved) throw std::bad_alloc();
  return staged;
}

void RadizIzedevuDaza::Impl::commit(Staged&& staged) {
  const ProcessorSwitches& on = config_.switches;
  // Nothing feeds or reads a processor whose switch is off, nor the FIFOs
  // of a family whose processors are all off: they stay as they were until
  // a configuration that needs them replaces them.
  if (staged.clip) clip_ = std::move(staged.clip);
  if (staged.loudness) loudness_ = std::move(staged.loudness);
  if (staged.rms) rms_ = std::move(staged.rms);
  if (staged.phase) phase_ = std::move(staged.phase);
  if (staged.cutoff) cutoff_ = std::move(staged.cutoff);
  if (staged.true_peak) true_peak_ = std::move(staged.true_peak);
  deinterleaved_ = std::move(staged.deinterleaved);
  if (on.long_family()) long_family_ = std::move(staged.long_family);
  if (on.short_family()) short_family_ = std::move(staged.short_family);
  scratch_.channels = std::move(staged.scratch);
  results_ = ResultRecords{};
  status_.store(Prepared);
}

int RadizIzedevuDaza::Impl::prepare(const std::string& text) {
  if (!status_allows(status_bit(Initialized) | status_bit(Prepared), "prepare",
                     "Initialized/Prepared")) {
    return ERROR_AUDIO_METRICS_LITE_STATUS_ERROR;
  }
  EngineConfig config;
  if (!parse_engine_config(text, config)) return ERROR_AUDIO_METRICS_LITE_PARAM_ERROR;

  // Committed only when everything was built, so that a prepare that runs
  // out of memory leaves the engine as it was.
  Staged staged;
  try {
    staged = stage(config, /*restart=*/false);
  } catch (const std::bad_alloc&) {
    NORVA_LOG(kLogError, "prepare", "out of memory");
    return ERROR_AUDIO_METRICS_LITE_PARAM_ERROR;
  }
  config_ = config;
  commit(std::move(staged));
  return OK_AUDIO_METRICS_LITE;
}

bool RadizIzedevuDaza::Impl::arguments_valid(const void* data, int sample_num,
                                             int ch_num) const {
  if (sample_num < 1 || sample_num > config_.max_block_size) {
    NORVA_LOG(kLogError, "process", "sample_num:%d > max_block_size_:%d", sample_num,
              config_.max_block_size);
    return false;
  }
  if (ch_num < 1 || ch_num != config_.num_channels) {
    NORVA_LOG(kLogError, "process", "ch_num:%d > num_channels:%d", ch_num,
              config_.num_channels);
    return false;
  }
  if (data == nullptr) {
    NORVA_LOG(kLogError, "process", "data is nullptr");
    return false;
  }
  return true;
}

void RadizIzedevuDaza::Impl::run_long_family(const AudioBlock& block, int is_last) {
  if (config_.switches.rms_stats) rms_->process(block);
  if (config_.switches.cutoff_freq) cutoff_->process(block, is_last);
}

void RadizIzedevuDaza::Impl::run_short_family(const AudioBlock& block) {
  if (config_.switches.clipping) clip_->process(block);
  if (config_.switches.loudness) loudness_->process(block);
  if (config_.switches.loudness && config_.switches.true_peak) true_peak_->process(block);
  if (config_.switches.phase_check) phase_->process(block);
}

bool RadizIzedevuDaza::Impl::run(const float* const* channels, int sample_num) {
  const ProcessorSwitches& on = config_.switches;
  const auto n = static_cast<uint32_t>(sample_num);
  // The FIFOs were reserved for a whole block plus the rest of a hop, so
  // appending only fails if that reservation could not be renewed; the
  // samples are then refused rather than lost silently.
  if ((on.long_family() && !long_family_.append(channels, n)) ||
      (on.short_family() && !short_family_.append(channels, n))) {
    NORVA_LOG(kLogError, "process", "fifo cannot hold %d samples", sample_num);
    return false;
  }
  if (on.long_family()) {
    long_family_.deliver_hops(scratch_, [this](const AudioBlock& b) { run_long_family(b, 0); });
  }
  if (on.short_family()) {
    short_family_.deliver_hops(scratch_, [this](const AudioBlock& b) { run_short_family(b); });
  }
  return true;
}

int RadizIzedevuDaza::Impl::process(const float* const* data, int sample_num, int ch_num) {
  if (!status_allows(status_bit(Prepared), "process", nullptr)) {
    return ERROR_AUDIO_METRICS_LITE_STATUS_ERROR;
  }
  if (!arguments_valid(data, sample_num, ch_num)) return ERROR_AUDIO_METRICS_LITE_PARAM_ERROR;
  for (int c = 0; c < ch_num; ++c) {
    if (data[c] == nullptr) {
      NORVA_LOG(kLogError, "process", "data[%d] is nullptr", c);
      return ERROR_AUDIO_METRICS_LITE_PARAM_ERROR;
    }
  }
  return run(data, sample_num) ? OK_AUDIO_METRICS_LITE : ERROR_AUDIO_METRICS_LITE_PARAM_ERROR;
}

int RadizIzedevuDaza::Impl::process_interleaved(const float* data, int sample_num,
                                                int ch_num) {
  if (!status_allows(status_bit(Prepared), "process", nullptr)) {
    return ERROR_AUDIO_METRICS_LITE_STATUS_ERROR;
  }
  if (!arguments_valid(data, sample_num, ch_num)) return ERROR_AUDIO_METRICS_LITE_PARAM_ERROR;

  if (ch_num == 1) {
    // One interleaved channel is already planar.
    planar_pointers_[0] = data;
  } else if (ch_num == 2) {
    dravik::vector_deinterleave(data, deinterleaved_[0].data(), deinterleaved_[1].data(),
                                static_cast<size_t>(sample_num));
    planar_pointers_[0] = deinterleaved_[0].data();
    planar_pointers_[1] = deinterleaved_[1].data();
  } else {
    for (int c = 0; c < ch_num; ++c) {
      float* channel = deinterleaved_[c].data();
      for (int i = 0; i < sample_num; ++i) {
        channel[i] = data[static_cast<size_t>(i) * ch_num + c];
      }
      planar_pointers_[c] = channel;
    }
  }
  planar_pointers_[ch_num] = nullptr;
  return run(planar_pointers_.data(), sample_num) ? OK_AUDIO_METRICS_LITE
                                                 : ERROR_AUDIO_METRICS_LITE_PARAM_ERROR;
}

int RadizIzedevuDaza::Impl::process_tail() {
  if (!status_allows(status_bit(Prepared), "process_tail", nullptr)) {
    return ERROR_AUDIO_METRICS_LITE_STATUS_ERROR;
  }
  if (config_.switches.long_family()) {
    long_family_.deliver_rest(scratch_, [this](const AudioBlock& b) { run_long_family(b, 1); });
  }
  if (config_.switches.short_family()) {
    short_family_.deliver_rest(scratch_, [this](const AudioBlock& b) { run_short_family(b); });
  }
  return OK_AUDIO_METRICS_LITE;
}

std::string RadizIzedevuDaza::Impl::get_result() {
  if (!status_allows(status_bit(Prepared), "get_result", nullptr)) return std::string();
  try {
    const ProcessorSwitches& on = config_.switches;
    nlohmann::json report = nlohmann::json::object();
    add_report_frame(report, config_.num_channels, config_.sample_rate);
    if (on.clipping) add_clipping_section(report, *clip_, results_.clip);
    if (on.loudness) add_loudness_section(report, *loudness_, results_.loudness);
    if (on.loudness && on.true_peak) add_true_peak_keys(report, *true_peak_, config_.num_channels);
    if (on.phase_check) add_phase_check_section(report, *phase_, results_.phase);
    if (on.rms_stats) add_rms_stats_section(report, *rms_, config_.num_channels, results_.rms);
    if (on.cutoff_freq) add_cutoff_frequency_section(report, *cutoff_, results_.cutoff);
    get_score_result(report, results_, config_.score, score_calls_);
    return serialize_report(report);
  } catch (const std::exception&) {
    NORVA_LOG(kLogError, "get_result", "the report could not be built");
    return std::string();
  }
}

int RadizIzedevuDaza::Impl::reset() {
  // Without a successful prepare there is no configuration to restart
  // with, and marking the engine Prepared would leave it without processors.
  if (config_.sample_rate == 0) {
    NORVA_LOG(kLogError, "reset", "the status is error:%d", status_.load());
    return ERROR_AUDIO_METRICS_LITE_STATUS_ERROR;
  }
  // A restarted set is built whole before it replaces the running one, so
  // a reset that runs out of memory (std::bad_alloc, reported by the
  // facade) leaves the engine as it was. The scoring configuration and the
  // count of reports stay.
  commit(stage(config_, /*restart=*/true));
  return OK_AUDIO_METRICS_LITE;
}

// The facade: every call is forwarded, and no exception leaves it.

namespace {

// Runs `operation`'s `call`. An exception (running out of memory, or one a
// processor might throw one day) becomes one log line and the -1 of a
// failed call instead of reaching the caller.
template <typename Call>
int guarded(const char* operation, Call&& call) {
  try {
    return call();
  } catch (const std::exception&) {
    NORVA_LOG(kLogError, operation, "%s failed", operation);
    return ERROR_AUDIO_METRICS_LITE_PARAM_ERROR;
  }
}

}  // namespace

RadizIzedevuDaza::RadizIzedevuDaza() : impl_(std::make_unique<Impl>()) {}

RadizIzedevuDaza::~RadizIzedevuDaza() = default;

int RadizIzedevuDaza::init() { return impl_->init(); }

int RadizIzedevuDaza::prepare(const std::string& config) {
  return guarded("prepare", [&] { return impl_->prepare(config); });
}

int RadizIzedevuDaza::process(float** data, int sample_num, int ch_num) {
  return guarded("process", [&] { return impl_->process(data, sample_num, ch_num); });
}

int RadizIzedevuDaza::process(float* data, int sample_num, int ch_num) {
  return guarded("process",
                 [&] { return impl_->process_interleaved(data, sample_num, ch_num); });
}

int RadizIzedevuDaza::process_tail() {
  return guarded("process_tail", [&] { return impl_->process_tail(); });
}

// get_result catches inside, where it knows that it failed to build a report.
std::string RadizIzedevuDaza::get_result(int) { return impl_->get_result(); }

int RadizIzedevuDaza::reset() {
  return guarded("reset", [&] { return impl_->reset(); });
}

void RadizIzedevuDaza::release() { impl_->release(); }

std::string RadizIzedevuDaza::version() { return kLibraryVersion; }

}  // namespace RadizIzedevuDaza
}  // namespace NORVA
