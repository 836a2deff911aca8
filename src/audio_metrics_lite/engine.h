// The engine behind the facade: its status lifecycle, the intake and block
// scheduling of samples, and the calls that build the report. The facade
// (RadizIzedevuDaza.cpp) only forwards to it and keeps exceptions in.
#ifndef AUDIO_METRICS_LITE_ENGINE_H
#define AUDIO_METRICS_LITE_ENGINE_H

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "RadizIzedevuDaza.h"
#include "engine_config.h"
#include "processor_family.h"
#include "processor_set.h"
#include "result_records.h"

namespace NORVA {
namespace RadizIzedevuDaza {

enum EngineStatus : int32_t { Idle = 0, Initialized = 1, Prepared = 2, Released = 3 };

// Members are declared in the reverse of the order in which destruction
// frees them. Operations return the facade's status codes; prepare and
// reset may throw std::bad_alloc, which the facade turns into -1.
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
  // Feeds `block` to every processor of `hop`'s family that is on;
  // `is_last` marks the shorter block of process_tail.
  void run_family(Hop hop, const AudioBlock& block, bool is_last);

  std::vector<std::vector<float>> deinterleaved_;
  std::array<ProcessorFamily, kHopCount> families_;
  BlockScratch scratch_;

  ProcessorSet processors_;

  ResultRecords results_;
  // Channel pointers for a planar call made from the de-interleave buffers.
  std::array<const float*, kMaxChannels + 1> planar_pointers_{};

  // The configuration of the latest successful prepare; sample_rate 0
  // before it.
  EngineConfig config_;
  uint64_t score_calls_ = 0;
  std::atomic<int32_t> status_{Idle};
};

}  // namespace RadizIzedevuDaza
}  // namespace NORVA

#endif  // AUDIO_METRICS_LITE_ENGINE_H
