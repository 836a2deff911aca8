#include "engine.h"

#include <algorithm>
#include <cassert>
#include <exception>
#include <memory>
#include <new>
#include <type_traits>

#include <nlohmann/json.hpp>

#include "dravik/vector_kernels.h"
#include "log_print.h"
#include "report.h"
#include "scoring.h"

// The engine is the facade's private half: its lines name the facade's
// file, which applications' log filters match on.
#define ENGINE_LOG(priority, operation, fmt, ...) \
  NORVA_LOG_AS("RadizIzedevuDaza.cpp", priority, operation, fmt, ##__VA_ARGS__)

namespace NORVA {
namespace RadizIzedevuDaza {

struct RadizIzedevuDaza::Impl::Staged {
  ProcessorSet processors;
  std::vector<std::vector<float>> deinterleaved;
  std::array<ProcessorFamily, kHopCount> families;
  std::vector<std::vector<float>> scratch;
};

namespace {

constexpr unsigned status_bit(EngineStatus status) { return 1u << status; }

constexpr size_t family_index(Hop hop) { return static_cast<size_t>(hop); }

int32_t hop_length(const EngineConfig& config, Hop hop) {
  return hop == Hop::kLong ? config.hop_long : config.hop_short;
}

template <typename Processor>
std::unique_ptr<Processor> make_processor() {
  return std::make_unique<Processor>(/*vectorized=*/true);
}
template <>
std::unique_ptr<CutoffFreq> make_processor<CutoffFreq>() {
  return std::make_unique<CutoffFreq>();
}

template <typename Processor>
void feed(Processor& processor, const AudioBlock& block, bool /*is_last*/) {
  processor.process(block);
}
// The cutoff analyser pads the stream's last, shorter block with zeros.
void feed(CutoffFreq& cutoff, const AudioBlock& block, bool is_last) {
  cutoff.process(block, is_last ? 1 : 0);
}

// One report builder per processor, called alike.
void add_section(nlohmann::json& report, const ClipDetection& clip, const EngineConfig&,
                 ResultRecords& results) {
  add_clipping_section(report, clip, results.clip);
}
void add_section(nlohmann::json& report, const LoudnessMeter& meter, const EngineConfig& config,
                 ResultRecords& results) {
  add_loudness_section(report, meter, config.loudness, results.loudness);
}
void add_section(nlohmann::json& report, const TruePeakMeter& meter,
                 const EngineConfig& config, ResultRecords&) {
  add_true_peak_keys(report, meter, config.num_channels);
}
void add_section(nlohmann::json& report, PhaseCheck& phase, const EngineConfig&,
                 ResultRecords& results) {
  add_phase_check_section(report, phase, results.phase);
}
void add_section(nlohmann::json& report, const RMS& rms, const EngineConfig& config,
                 ResultRecords& results) {
  add_rms_stats_section(report, rms, config.num_channels, results.rms);
}
void add_section(nlohmann::json& report, CutoffFreq& cutoff, const EngineConfig&,
                 ResultRecords& results) {
  add_cutoff_frequency_section(report, cutoff, results.cutoff);
}

}  // namespace

bool RadizIzedevuDaza::Impl::status_allows(unsigned allowed, const char* operation,
                                           const char* expected) const {
  const int32_t status = status_.load();
  if ((allowed & status_bit(static_cast<EngineStatus>(status))) != 0) return true;
  if (expected != nullptr) {
    ENGINE_LOG(kLogError, operation, "status error,expectation %s,now:%d", expected, status);
  } else {
    ENGINE_LOG(kLogError, operation, "the status is error:%d", status);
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
  // Each processor that is on is built and prepared with its family's
  // hop; a restart resets it too.
  for_each_membership([&](const auto& membership) {
    if (!membership.is_on(on)) return;
    auto& slot = staged.processors.*membership.slot;
    using Processor = typename std::remove_reference_t<decltype(slot)>::element_type;
    slot = make_processor<Processor>();
    configure(*slot, config);
    if (restart && !membership.reset_after_prepare) slot->reset();
    slot->prepare(ProcessParams{config.sample_rate, config.num_channels,
                                hop_length(config, membership.hop), config.max_samples});
    if (restart && membership.reset_after_prepare) slot->reset();
  });

  const auto block = static_cast<uint32_t>(config.max_block_size);
  bool reserved = true;
  staged.deinterleaved.assign(config.num_channels, std::vector<float>(block));
  for (const Hop hop : kHops) {
    if (!family_is_on(on, hop)) continue;
    const int32_t length = hop_length(config, hop);
    reserved = staged.families[family_index(hop)].rebuild(config.num_channels, length,
                                                          block + length) && reserved;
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
  for_each_membership([&](const auto& membership) {
    auto& slot = staged.processors.*membership.slot;
    if (slot) processors_.*membership.slot = std::move(slot);
  });
  deinterleaved_ = std::move(staged.deinterleaved);
  for (const Hop hop : kHops) {
    if (family_is_on(on, hop)) {
      families_[family_index(hop)] = std::move(staged.families[family_index(hop)]);
    }
  }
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
    ENGINE_LOG(kLogError, "prepare", "out of memory");
    return ERROR_AUDIO_METRICS_LITE_PARAM_ERROR;
  }
  config_ = config;
  commit(std::move(staged));
  return OK_AUDIO_METRICS_LITE;
}

bool RadizIzedevuDaza::Impl::arguments_valid(const void* data, int sample_num,
                                             int ch_num) const {
  if (sample_num < 1 || sample_num > config_.max_block_size) {
    ENGINE_LOG(kLogError, "process", "sample_num:%d > max_block_size_:%d", sample_num,
              config_.max_block_size);
    return false;
  }
  if (ch_num < 1 || ch_num != config_.num_channels) {
    ENGINE_LOG(kLogError, "process", "ch_num:%d > num_channels:%d", ch_num,
              config_.num_channels);
    return false;
  }
  if (data == nullptr) {
    ENGINE_LOG(kLogError, "process", "data is nullptr");
    return false;
  }
  return true;
}

void RadizIzedevuDaza::Impl::run_family(Hop hop, const AudioBlock& block, bool is_last) {
  for_each_membership([&](const auto& membership) {
    if (membership.hop == hop && membership.is_on(config_.switches)) {
      feed(*(processors_.*membership.slot), block, is_last);
    }
  });
}

bool RadizIzedevuDaza::Impl::run(const float* const* channels, int sample_num) {
  const ProcessorSwitches& on = config_.switches;
  const auto n = static_cast<uint32_t>(sample_num);
  // The FIFOs were reserved for a whole block plus the rest of a hop, so
  // appending only fails if that reservation could not be renewed; the
  // samples are then refused rather than lost silently.
  for (const Hop hop : kHops) {
    if (family_is_on(on, hop) && !families_[family_index(hop)].append(channels, n)) {
      ENGINE_LOG(kLogError, "process", "fifo cannot hold %d samples", sample_num);
      return false;
    }
  }
  for (const Hop hop : kHops) {
    if (!family_is_on(on, hop)) continue;
    families_[family_index(hop)].deliver_hops(
        scratch_, [this, hop](const AudioBlock& b) { run_family(hop, b, false); });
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
      ENGINE_LOG(kLogError, "process", "data[%d] is nullptr", c);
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

  // prepare accepts no more than two channels, and ch_num is the
  // configured count.
  assert(ch_num == 1 || ch_num == 2);
  if (ch_num == 1) {
    // One interleaved channel is already planar.
    planar_pointers_[0] = data;
  } else {
    dravik::vector_deinterleave(data, deinterleaved_[0].data(), deinterleaved_[1].data(),
                                static_cast<size_t>(sample_num));
    planar_pointers_[0] = deinterleaved_[0].data();
    planar_pointers_[1] = deinterleaved_[1].data();
  }
  planar_pointers_[ch_num] = nullptr;
  return run(planar_pointers_.data(), sample_num) ? OK_AUDIO_METRICS_LITE
                                                 : ERROR_AUDIO_METRICS_LITE_PARAM_ERROR;
}

int RadizIzedevuDaza::Impl::process_tail() {
  if (!status_allows(status_bit(Prepared), "process_tail", nullptr)) {
    return ERROR_AUDIO_METRICS_LITE_STATUS_ERROR;
  }
  for (const Hop hop : kHops) {
    if (!family_is_on(config_.switches, hop)) continue;
    families_[family_index(hop)].deliver_rest(
        scratch_, [this, hop](const AudioBlock& b) { run_family(hop, b, true); });
  }
  return OK_AUDIO_METRICS_LITE;
}

std::string RadizIzedevuDaza::Impl::get_result() {
  if (!status_allows(status_bit(Prepared), "get_result", nullptr)) return std::string();
  try {
    const ProcessorSwitches& on = config_.switches;
    nlohmann::json report = nlohmann::json::object();
    add_report_frame(report, config_.num_channels, config_.sample_rate);
    for_each_membership([&](const auto& membership) {
      if (membership.is_on(on)) {
        add_section(report, *(processors_.*membership.slot), config_, results_);
      }
    });
    get_score_result(report, results_, config_.score, score_calls_);
    return serialize_report(report);
  } catch (const std::exception&) {
    ENGINE_LOG(kLogError, "get_result", "the report could not be built");
    return std::string();
  }
}

int RadizIzedevuDaza::Impl::reset() {
  // Without a successful prepare there is no configuration to restart
  // with, and marking the engine Prepared would leave it without processors.
  if (config_.sample_rate == 0) {
    ENGINE_LOG(kLogError, "reset", "the status is error:%d", status_.load());
    return ERROR_AUDIO_METRICS_LITE_STATUS_ERROR;
  }
  // A restarted set is built whole before it replaces the running one, so
  // a reset that runs out of memory (std::bad_alloc, reported by the
  // facade) leaves the engine as it was. The scoring configuration and the
  // count of reports stay.
  commit(stage(config_, /*restart=*/true));
  return OK_AUDIO_METRICS_LITE;
}

}  // namespace RadizIzedevuDaza
}  // namespace NORVA
