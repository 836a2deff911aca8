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
#include "score_config.h"
#include "scoring.h"

namespace NORVA {
namespace RadizIzedevuDaza {

enum EngineStatus : int32_t { Idle = 0, Initialized = 1, Prepared = 2, Released = 3 };

// The engine behind the facade. Members are declared in the reverse of the
// order in which destruction frees them.
class __attribute__((visibility("hidden"))) RadizIzedevuDaza::Impl {
 public:
  int init();
  int prepare(const std::string& config);
  int process(const float* const* data, int sample_num, int ch_num);
  int process_interleaved(const float* data, int sample_num, int ch_num);
  int process_tail();
  std::string get_result();
  int reset();
  void release() { status_.store(Released); }

 private:
  // What prepare builds before anything of the running engine is touched.
  struct Staged;

  // The argument checks shared by both process overloads (-1 or 0).
  int check_process_arguments(const void* data, int sample_num, int ch_num) const;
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

  std::unique_ptr<ResultRecords> results_ = std::make_unique<ResultRecords>();
  std::unique_ptr<ScoreConfig> score_config_ = std::make_unique<ScoreConfig>();
  // Channel pointers for a planar call made from the de-interleave buffers.
  std::array<const float*, kMaxChannels + 1> planar_pointers_{};

  int32_t max_block_size_ = 0;
  ProcessParams params_;
  int32_t hop_long_ = 0;
  int32_t hop_short_ = 0;
  uint64_t score_calls_ = 0;
  ProcessorSwitches switches_;
  bool configured_ = false;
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

int RadizIzedevuDaza::Impl::init() {
  const int32_t status = status_.load();
  if (status != Idle) {
    NORVA_LOG(kLogError, "init", "status error,expectation Idle,now:%d", status);
    return ERROR_AUDIO_METRICS_LITE_STATUS_ERROR;
  }
  status_.store(Initialized);
  return OK_AUDIO_METRICS_LITE;
}

int RadizIzedevuDaza::Impl::prepare(const std::string& text) {
  const int32_t status = status_.load();
  if (status != Initialized && status != Prepared) {
    NORVA_LOG(kLogError, "prepare", "status error,expectation Initialized/Prepared,now:%d",
              status);
    return ERROR_AUDIO_METRICS_LITE_STATUS_ERROR;
  }

  EngineConfig config;
  if (parse_engine_config(text, config) != 0) return ERROR_AUDIO_METRICS_LITE_PARAM_ERROR;

  // Build everything first and commit only when nothing failed, so that a
  // prepare that runs out of memory leaves the engine as it was.
  Staged staged;
  ProcessParams params{config.sample_rate, config.num_channels, 0, config.max_samples};
  const ProcessorSwitches& on = config.switches;
  try {
    // Constructs a processor and prepares it with its family's hop.
    auto create = [&params](auto& slot, int32_t hop, auto&&... constructor_args) {
      using Processor = typename std::remove_reference_t<decltype(slot)>::element_type;
      slot = std::make_unique<Processor>(constructor_args...);
      params.block_size = hop;
      slot->prepare(params);
    };
    if (on.clipping) create(staged.clip, config.hop_short, true);
    if (on.loudness) create(staged.loudness, config.hop_short, true);
    if (on.rms_stats) create(staged.rms, config.hop_long, true);
    if (on.phase_check) create(staged.phase, config.hop_short, true);
    if (on.cutoff_freq) create(staged.cutoff, config.hop_long);
    if (on.loudness && on.true_peak) create(staged.true_peak, config.hop_short, true);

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
  } catch (const std::bad_alloc&) {
    NORVA_LOG(kLogError, "prepare", "out of memory");
    return ERROR_AUDIO_METRICS_LITE_PARAM_ERROR;
  }

  max_block_size_ = config.max_block_size;
  params_ = params;
  hop_long_ = config.hop_long;
  hop_short_ = config.hop_short;
  switches_ = config.switches;
  *score_config_ = config.score;
  *results_ = ResultRecords{};
  // A processor or FIFO set whose switch is now off stays in place unfed.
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
  configured_ = true;
  status_.store(Prepared);
  return OK_AUDIO_METRICS_LITE;
}

int RadizIzedevuDaza::Impl::check_process_arguments(const void* data, int sample_num,
                                                    int ch_num) const {
  if (sample_num < 1 || sample_num > max_block_size_) {
    NORVA_LOG(kLogError, "process", "sample_num:%d > max_block_size_:%d", sample_num,
              max_block_size_);
    return ERROR_AUDIO_METRICS_LITE_PARAM_ERROR;
  }
  if (ch_num < 1 || ch_num != params_.num_channels) {
    NORVA_LOG(kLogError, "process", "ch_num:%d > num_channels:%d", ch_num,
              params_.num_channels);
    return ERROR_AUDIO_METRICS_LITE_PARAM_ERROR;
  }
  if (data == nullptr) {
    NORVA_LOG(kLogError, "process", "data is nullptr");
    return ERROR_AUDIO_METRICS_LITE_PARAM_ERROR;
  }
  return OK_AUDIO_METRICS_LITE;
}

void RadizIzedevuDaza::Impl::run_long_family(const AudioBlock& block, int is_last) {
  if (switches_.rms_stats) rms_->process(block);
  if (switches_.cutoff_freq) cutoff_->process(block, is_last);
}

void RadizIzedevuDaza::Impl::run_short_family(const AudioBlock& block) {
  if (switches_.clipping) clip_->process(block);
  if (switches_.loudness) loudness_->process(block);
  if (switches_.loudness && switches_.true_peak) true_peak_->process(block);
  if (switches_.phase_check) phase_->process(block);
}

int RadizIzedevuDaza::Impl::process(const float* const* data, int sample_num, int ch_num) {
  const int32_t status = status_.load();
  if (status != Prepared) {
    NORVA_LOG(kLogError, "process", "the status is error:%d", status);
    return ERROR_AUDIO_METRICS_LITE_STATUS_ERROR;
  }
  const int checked = check_process_arguments(data, sample_num, ch_num);
  if (checked != OK_AUDIO_METRICS_LITE) return checked;
  for (int c = 0; c < ch_num; ++c) {
    if (data[c] == nullptr) {
      NORVA_LOG(kLogError, "process", "data[%d] is nullptr", c);
      return ERROR_AUDIO_METRICS_LITE_PARAM_ERROR;
    }
  }

  const auto n = static_cast<uint32_t>(sample_num);
  // The FIFOs were reserved for a whole block plus the rest of a hop, so
  // appending only fails if that reservation could not be renewed; the
  // samples are then refused rather than lost silently.
  if ((switches_.long_family() && !long_family_.append(data, n)) ||
      (switches_.short_family() && !short_family_.append(data, n))) {
    NORVA_LOG(kLogError, "process", "fifo cannot hold %d samples", sample_num);
    return ERROR_AUDIO_METRICS_LITE_PARAM_ERROR;
  }
  if (switches_.long_family()) {
    long_family_.deliver_hops(scratch_, [this](const AudioBlock& b) { run_long_family(b, 0); });
  }
  if (switches_.short_family()) {
    short_family_.deliver_hops(scratch_, [this](const AudioBlock& b) { run_short_family(b); });
  }
  return OK_AUDIO_METRICS_LITE;
}

int RadizIzedevuDaza::Impl::process_interleaved(const float* data, int sample_num,
                                                int ch_num) {
  const int32_t status = status_.load();
  if (status != Prepared) {
    NORVA_LOG(kLogError, "process", "the status is error:%d", status);
    return ERROR_AUDIO_METRICS_LITE_STATUS_ERROR;
  }
  const int checked = check_process_arguments(data, sample_num, ch_num);
  if (checked != OK_AUDIO_METRICS_LITE) return checked;

  if (ch_num == 1) {
    // One interleaved channel is already planar.
    planar_pointers_[0] = data;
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
  return process(planar_pointers_.data(), sample_num, ch_num);
}

int RadizIzedevuDaza::Impl::process_tail() {
  const int32_t status = status_.load();
  if (status != Prepared) {
    NORVA_LOG(kLogError, "process_tail", "the status is error:%d", status);
    return ERROR_AUDIO_METRICS_LITE_STATUS_ERROR;
  }
  if (switches_.long_family()) {
    long_family_.deliver_rest(scratch_, [this](const AudioBlock& b) { run_long_family(b, 1); });
  }
  if (switches_.short_family()) {
    short_family_.deliver_rest(scratch_, [this](const AudioBlock& b) { run_short_family(b); });
  }
  return OK_AUDIO_METRICS_LITE;
}

std::string RadizIzedevuDaza::Impl::get_result() {
  const int32_t status = status_.load();
  if (status != Prepared) {
    NORVA_LOG(kLogError, "get_result", "the status is error:%d", status);
    return std::string();
  }
  try {
    nlohmann::json report = nlohmann::json::object();
    add_report_frame(report, params_.num_channels, params_.sample_rate);
    ResultRecords& results = *results_;
    if (switches_.clipping) add_clipping_section(report, *clip_, results.clip);
    if (switches_.loudness) add_loudness_section(report, *loudness_, results.loudness);
    if (switches_.loudness && switches_.true_peak) {
      add_true_peak_keys(report, *true_peak_, params_.num_channels);
    }
    if (switches_.phase_check) add_phase_check_section(report, *phase_, results.phase);
    if (switches_.rms_stats) {
      add_rms_stats_section(report, *rms_, params_.num_channels, results.rms);
    }
    if (switches_.cutoff_freq) add_cutoff_frequency_section(report, *cutoff_, results.cutoff);
    get_score_result(report, results, *score_config_, score_calls_);
    return serialize_report(report);
  } catch (const std::exception&) {
    NORVA_LOG(kLogError, "get_result", "the report could not be built");
    return std::string();
  }
}

int RadizIzedevuDaza::Impl::reset() {
  // Without a successful prepare there is no configuration to restart
  // with, and marking the engine Prepared would leave it without processors.
  if (!configured_) {
    NORVA_LOG(kLogError, "reset", "the status is error:%d", status_.load());
    return ERROR_AUDIO_METRICS_LITE_STATUS_ERROR;
  }
  const auto block = static_cast<uint32_t>(max_block_size_);
  for (auto& channel : deinterleaved_) channel.resize(block);
  for (auto& channel : scratch_.channels) channel.resize(std::max(hop_long_, hop_short_));
  if (switches_.long_family()) {
    long_family_.rebuild(params_.num_channels, hop_long_, block + hop_long_);
  }
  if (switches_.short_family()) {
    short_family_.rebuild(params_.num_channels, hop_short_, block + hop_short_);
  }

  // Every processor that exists, enabled or not, restarts with its hop.
  auto reset_then_prepare = [this](auto& processor, int32_t hop) {
    if (!processor) return;
    processor->reset();
    params_.block_size = hop;
    processor->prepare(params_);
  };
  reset_then_prepare(clip_, hop_short_);
  // The loudness meter's prepare clears its measurements; its reset then
  // keeps the position inside the current step.
  if (loudness_) {
    params_.block_size = hop_short_;
    loudness_->prepare(params_);
    loudness_->reset();
  }
  reset_then_prepare(phase_, hop_short_);
  reset_then_prepare(rms_, hop_long_);
  reset_then_prepare(cutoff_, hop_long_);
  reset_then_prepare(true_peak_, hop_short_);
  *results_ = ResultRecords{};
  status_.store(Prepared);
  return OK_AUDIO_METRICS_LITE;
}

// The facade: every call is forwarded, and no exception leaves it.

RadizIzedevuDaza::RadizIzedevuDaza() : impl_(std::make_unique<Impl>()) {}

RadizIzedevuDaza::~RadizIzedevuDaza() = default;

int RadizIzedevuDaza::init() { return impl_->init(); }

int RadizIzedevuDaza::prepare(const std::string& config) {
  try {
    return impl_->prepare(config);
  } catch (const std::exception&) {
    NORVA_LOG(kLogError, "prepare", "prepare failed");
    return ERROR_AUDIO_METRICS_LITE_PARAM_ERROR;
  }
}

// The processors do not throw; the guards keep that promise to callers even
// if one ever did.
int RadizIzedevuDaza::process(float** data, int sample_num, int ch_num) {
  try {
    return impl_->process(data, sample_num, ch_num);
  } catch (const std::exception&) {
    NORVA_LOG(kLogError, "process", "process failed");
    return ERROR_AUDIO_METRICS_LITE_PARAM_ERROR;
  }
}

int RadizIzedevuDaza::process(float* data, int sample_num, int ch_num) {
  try {
    return impl_->process_interleaved(data, sample_num, ch_num);
  } catch (const std::exception&) {
    NORVA_LOG(kLogError, "process", "process failed");
    return ERROR_AUDIO_METRICS_LITE_PARAM_ERROR;
  }
}

int RadizIzedevuDaza::process_tail() {
  try {
    return impl_->process_tail();
  } catch (const std::exception&) {
    NORVA_LOG(kLogError, "process_tail", "process_tail failed");
    return ERROR_AUDIO_METRICS_LITE_PARAM_ERROR;
  }
}

std::string RadizIzedevuDaza::get_result(int) { return impl_->get_result(); }

int RadizIzedevuDaza::reset() {
  try {
    return impl_->reset();
  } catch (const std::exception&) {
    NORVA_LOG(kLogError, "reset", "reset failed");
    return ERROR_AUDIO_METRICS_LITE_PARAM_ERROR;
  }
}

void RadizIzedevuDaza::release() { impl_->release(); }

std::string RadizIzedevuDaza::version() { return kLibraryVersion; }

}  // namespace RadizIzedevuDaza
}  // namespace NORVA
