// The facade: every call is forwarded to the engine (engine.h), and no
// exception leaves it.
#include "RadizIzedevuDaza.h"

#include <exception>
#include <memory>

#include "engine.h"
#include "log_print.h"
#include "report.h"

namespace NORVA {
namespace RadizIzedevuDaza {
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
