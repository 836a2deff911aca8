// Running out of memory inside a facade call: every allocation the call
// makes through operator new is made to fail in turn, by replacing the
// global allocation functions of this test program, which the shared
// library's calls resolve to. No exception may leave the facade, the call
// reports its failure, and the engine stays usable.
//
// Calls that build JSON (prepare parses, get_result builds the report) fail
// one allocation at a time only, each in a forked child first:
// nlohmann::json's destructor allocates a stack for the children of a
// nested value, and a failure there ends the process (std::terminate)
// inside the JSON library, out of reach of any handler. Those allocation
// points are counted and printed, and the rest checked in full. The other
// calls are also run with every allocation from the failing one on failing.
#include <audio_metrics_lite/RadizIzedevuDaza.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>


#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/config_documents.h"
#include "support/output_capture.h"

namespace {

// While armed, allocations are numbered from 0; number g_fail_at fails, and
// with g_fail_onwards every later one too.
std::atomic<bool> g_armed{false};
std::atomic<long> g_count{0};
std::atomic<long> g_fail_at{-1};
std::atomic<bool> g_fail_onwards{false};

bool injected_failure() {
  if (!g_armed.load(std::memory_order_relaxed)) return false;
  const long n = g_count.fetch_add(1);
  const long fail_at = g_fail_at.load();
  return fail_at >= 0 && (n == fail_at || (g_fail_onwards.load() && n > fail_at));
}

void* allocate(std::size_t size) {
  if (injected_failure()) throw std::bad_alloc();
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}

void* allocate_aligned(std::size_t size, std::align_val_t alignment) {
  if (injected_failure()) throw std::bad_alloc();
  void* p = nullptr;
  const std::size_t align = std::max(static_cast<std::size_t>(alignment), sizeof(void*));
  if (posix_memalign(&p, align, size == 0 ? 1 : size) == 0) return p;
  throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return allocate(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
  return operator new(size, tag);
}
void* operator new(std::size_t size, std::align_val_t alignment) {
  return allocate_aligned(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
  return allocate_aligned(size, alignment);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }

namespace {

using NORVA::RadizIzedevuDaza::RadizIzedevuDaza;
using nlohmann::json;

constexpr int kOk = NORVA::RadizIzedevuDaza::OK_AUDIO_METRICS_LITE;
constexpr int kParamError = NORVA::RadizIzedevuDaza::ERROR_AUDIO_METRICS_LITE_PARAM_ERROR;
constexpr int kStatusError = NORVA::RadizIzedevuDaza::ERROR_AUDIO_METRICS_LITE_STATUS_ERROR;
constexpr int kMaxBlock = 4096;

// What one call under failure injection did.
struct Outcome {
  long allocations = 0;  // attempted while armed
  bool escaped = false;  // an exception left the call
};

// Runs `call` with allocation `fail_at` failing (-1: none), and with
// `onwards` every later one too. Nothing else allocates while armed.
Outcome run_failing(long fail_at, bool onwards, const std::function<void()>& call) {
  g_count = 0;
  g_fail_at = fail_at;
  g_fail_onwards = onwards;
  bool escaped = false;
  g_armed = true;
  try {
    call();
  } catch (...) {
    escaped = true;
  }
  g_armed = false;
  return {g_count.load(), escaped};
}

// Exit status of a child that std::terminate ended with a bad_alloc in
// flight (a failure inside a noexcept destructor).
constexpr int kTerminatedByBadAlloc = 86;

void exit_if_bad_alloc() {
  try {
    if (const std::exception_ptr in_flight = std::current_exception()) {
      std::rethrow_exception(in_flight);
    }
  } catch (const std::bad_alloc&) {
    _exit(kTerminatedByBadAlloc);
  } catch (...) {
  }
  std::abort();
}

// Whether `call`, with allocation `fail_at` failing, ends the process
// through std::terminate with a bad_alloc. Run in a forked child, on the
// child's copy of everything; any other end of the child (a crash) fails.
bool ends_the_process(long fail_at, const std::function<void()>& call) {
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    const int quiet = open("/dev/null", O_WRONLY);
    dup2(quiet, STDOUT_FILENO);
    dup2(quiet, STDERR_FILENO);
    std::set_terminate(exit_if_bad_alloc);
    run_failing(fail_at, false, call);
    _exit(0);
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child) {
    ADD_FAILURE() << "no child process for allocation " << fail_at;
    return false;
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == kTerminatedByBadAlloc) return true;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << "allocation " << fail_at << ": the child ended with status " << status;
  return false;
}

void note_terminating_points(const std::string& call, long points, long allocations) {
  std::cout << call << ": " << points << " of " << allocations
            << " allocation points end the process inside nlohmann::json's destructor\n";
}

long count_allocations(const std::function<void()>& call) {
  return run_failing(-1, false, call).allocations;
}

std::string config(int sample_rate, int channels) {
  return aml_test::make_config(sample_rate, channels, kMaxBlock);
}

// Feeds `seconds` of a tone, interleaved, in whole blocks, from a buffer
// allocated up front so that feeding allocates nothing of its own; the
// tone's phase runs on from `first_frame`. An amplitude above 1 is clipped
// to full scale.
class Feeder {
 public:
  explicit Feeder(int channels, float amplitude = 0.4f)
      : frames_(static_cast<size_t>(kMaxBlock) * channels), amplitude_(amplitude) {}

  void feed(RadizIzedevuDaza& engine, int sample_rate, int channels, double seconds,
            long first_frame = 0) {
    const long total = static_cast<long>(seconds * sample_rate);
    for (long start = 0; start < total; start += kMaxBlock) {
      for (int i = 0; i < kMaxBlock; ++i) {
        const long t = first_frame + start + i;
        for (int c = 0; c < channels; ++c) {
          const float x = amplitude_ * std::sin(0.031f * static_cast<float>(t % 100000) *
                                                static_cast<float>(c + 1));
          frames_[static_cast<size_t>(i) * channels + c] = std::clamp(x, -1.0f, 1.0f);
        }
      }
      engine.process(frames_.data(), kMaxBlock, channels);
    }
  }

 private:
  std::vector<float> frames_;
  float amplitude_;
};

void feed(RadizIzedevuDaza& engine, int sample_rate, int channels, double seconds,
          long first_frame = 0) {
  Feeder(channels).feed(engine, sample_rate, channels, seconds, first_frame);
}

// The report without the running means, which count get_result calls.
json without_means(const std::string& report) {
  json parsed = json::parse(report, nullptr, false);
  if (parsed.is_object() && parsed.contains("anomaly_info")) {
    parsed["anomaly_info"].erase("score_mean");
  }
  return parsed;
}

struct Stream {
  int sample_rate;
  int channels;
};

const Stream kStreams[] = {{48000, 2}, {44100, 1}};

std::string name_of(const Stream& s, long fail_at, bool onwards) {
  return std::to_string(s.sample_rate) + " Hz, " + std::to_string(s.channels) +
         " channel(s), allocation " + std::to_string(fail_at) + (onwards ? " and on" : " only");
}

TEST(AllocationFailure, PrepareOfAFreshEngineFailsAndLeavesItInitialized) {
  for (const Stream& s : kStreams) {
    const std::string text = config(s.sample_rate, s.channels);
    RadizIzedevuDaza reference;
    ASSERT_EQ(reference.init(), kOk);
    int result = 0;
    const long allocations = count_allocations([&] { result = reference.prepare(text); });
    ASSERT_EQ(result, kOk);
    ASSERT_GT(allocations, 0);
    feed(reference, s.sample_rate, s.channels, 0.5);
    const std::string expected = reference.get_result();

    long terminating = 0;
    for (long n = 0; n < allocations; ++n) {
      const bool onwards = false;  // one allocation at a time (see the top)
      const std::string name = name_of(s, n, onwards);
      RadizIzedevuDaza engine;
      ASSERT_EQ(engine.init(), kOk);
      if (ends_the_process(n, [&] { engine.prepare(text); })) {
        ++terminating;
        continue;
      }
      aml_test::StderrCapture capture;
      const Outcome outcome = run_failing(n, onwards, [&] { result = engine.prepare(text); });
      const std::string log = capture.take();
      ASSERT_FALSE(outcome.escaped) << name;
      EXPECT_EQ(result, kParamError) << name;
      EXPECT_NE(log.find("[NORVACORE: prepare@"), std::string::npos) << name << ": " << log;

      // Still only initialized: nothing to process or report yet.
      std::vector<float> frames(static_cast<size_t>(kMaxBlock) * s.channels, 0.1f);
      {
        aml_test::StderrCapture quiet;
        EXPECT_EQ(engine.process(frames.data(), kMaxBlock, s.channels), kStatusError) << name;
        EXPECT_EQ(engine.get_result(), "") << name;
      }

      ASSERT_EQ(engine.prepare(text), kOk) << name;
      feed(engine, s.sample_rate, s.channels, 0.5);
      EXPECT_EQ(engine.get_result(), expected) << name;
    }
    note_terminating_points("prepare", terminating, allocations);
    EXPECT_LT(terminating, allocations);
  }
}

TEST(AllocationFailure, PrepareOfARunningEngineKeepsItsMeasurements) {
  // Running in stereo at 48 kHz; the failed prepare asks for mono.
  const std::string running = config(48000, 2);
  const std::string wanted = config(44100, 1);
  RadizIzedevuDaza reference;
  ASSERT_EQ(reference.init(), kOk);
  ASSERT_EQ(reference.prepare(running), kOk);
  feed(reference, 48000, 2, 1.0);
  reference.get_result();
  const std::string expected_now = reference.get_result();
  feed(reference, 48000, 2, 1.0, 48000);
  const std::string expected_later = reference.get_result();

  RadizIzedevuDaza counter;
  ASSERT_EQ(counter.init(), kOk);
  ASSERT_EQ(counter.prepare(running), kOk);
  const long allocations = count_allocations([&] { counter.prepare(wanted); });
  ASSERT_GT(allocations, 0);

  long terminating = 0;
  for (long n = 0; n < allocations; ++n) {
    const bool onwards = false;  // one allocation at a time (see the top)
    const std::string name = "allocation " + std::to_string(n) + (onwards ? " and on" : " only");
    RadizIzedevuDaza engine;
    ASSERT_EQ(engine.init(), kOk);
    ASSERT_EQ(engine.prepare(running), kOk);
    feed(engine, 48000, 2, 1.0);
    engine.get_result();
    if (ends_the_process(n, [&] { engine.prepare(wanted); })) {
      ++terminating;
      continue;
    }
    int result = 0;
    aml_test::StderrCapture quiet;
    const Outcome outcome = run_failing(n, onwards, [&] { result = engine.prepare(wanted); });
    quiet.take();
    ASSERT_FALSE(outcome.escaped) << name;
    EXPECT_EQ(result, kParamError) << name;
    EXPECT_EQ(engine.get_result(), expected_now) << name;
    feed(engine, 48000, 2, 1.0, 48000);
    EXPECT_EQ(engine.get_result(), expected_later) << name;
  }
  note_terminating_points("prepare of a running engine", terminating, allocations);
  EXPECT_LT(terminating, allocations);
}

TEST(AllocationFailure, FailedResetLeavesTheEngineAsItWasAndALaterResetRecovers) {
  for (const Stream& s : kStreams) {
    const std::string text = config(s.sample_rate, s.channels);
    // What the engine reports after 0.5 s, a reset that succeeded or not,
    // and 0.5 s more.
    std::string after[2];
    for (const bool reset : {false, true}) {
      RadizIzedevuDaza engine;
      ASSERT_EQ(engine.init(), kOk);
      ASSERT_EQ(engine.prepare(text), kOk);
      feed(engine, s.sample_rate, s.channels, 0.5);
      if (reset) {
        ASSERT_EQ(engine.reset(), kOk);
      }
      feed(engine, s.sample_rate, s.channels, 0.5, 1000);
      after[reset] = engine.get_result();
    }
    // Reference: feed, report, reset, feed, report.
    RadizIzedevuDaza reference;
    ASSERT_EQ(reference.init(), kOk);
    ASSERT_EQ(reference.prepare(text), kOk);
    feed(reference, s.sample_rate, s.channels, 1.0);
    reference.get_result();
    int result = 0;
    const long allocations = count_allocations([&] { result = reference.reset(); });
    ASSERT_EQ(result, kOk);
    ASSERT_GT(allocations, 0);
    feed(reference, s.sample_rate, s.channels, 1.0);
    const std::string expected = reference.get_result();

    for (long n = 0; n < allocations; ++n) {
      for (const bool onwards : {false, true}) {
        const std::string name = name_of(s, n, onwards);
        RadizIzedevuDaza engine;
        ASSERT_EQ(engine.init(), kOk);
        ASSERT_EQ(engine.prepare(text), kOk);
        feed(engine, s.sample_rate, s.channels, 0.5);
        aml_test::StderrCapture capture;
        const Outcome outcome = run_failing(n, onwards, [&] { result = engine.reset(); });
        const std::string log = capture.take();
        ASSERT_FALSE(outcome.escaped) << name;
        EXPECT_TRUE(result == kOk || result == kParamError) << name << ": " << result;
        if (result != kOk) {
          EXPECT_NE(log.find("[NORVACORE: reset@"), std::string::npos) << name << ": " << log;
        }
        // A reset happens whole or not at all.
        feed(engine, s.sample_rate, s.channels, 0.5, 1000);
        EXPECT_EQ(engine.get_result(), after[result == kOk]) << name;

        ASSERT_EQ(engine.reset(), kOk) << name;
        feed(engine, s.sample_rate, s.channels, 1.0);
        EXPECT_EQ(engine.get_result(), expected) << name;
      }
    }
  }
}

TEST(AllocationFailure, GetResultGivesAnEmptyStringAndTheNextReportIsWhole) {
  for (const Stream& s : kStreams) {
    RadizIzedevuDaza engine;
    ASSERT_EQ(engine.init(), kOk);
    ASSERT_EQ(engine.prepare(config(s.sample_rate, s.channels)), kOk);
    feed(engine, s.sample_rate, s.channels, 1.0);
    std::string report;
    const long allocations = count_allocations([&] { report = engine.get_result(); });
    ASSERT_GT(allocations, 0);
    const json expected = without_means(report);

    long terminating = 0;
    for (long n = 0; n < allocations; ++n) {
      const bool onwards = false;  // one allocation at a time (see the top)
      const std::string name = name_of(s, n, onwards);
      if (ends_the_process(n, [&] { engine.get_result(); })) {
        ++terminating;
        continue;
      }
      aml_test::StderrCapture capture;
      const Outcome outcome = run_failing(n, onwards, [&] { report = engine.get_result(); });
      const std::string log = capture.take();
      ASSERT_FALSE(outcome.escaped) << name;
      if (report.empty()) {
        EXPECT_NE(log.find("[NORVACORE: get_result@"), std::string::npos) << name << ": " << log;
      } else {
        EXPECT_EQ(without_means(report), expected) << name;
      }
      EXPECT_EQ(without_means(engine.get_result()), expected) << name;
    }
    note_terminating_points("get_result", terminating, allocations);
    EXPECT_LT(terminating, allocations);
  }
}

TEST(AllocationFailure, ProcessNeverThrows) {
  // Only the clip position history allocates in process, as events are
  // found; every other buffer is sized by prepare.
  constexpr double kSeconds = 3.2;
  struct Case {
    const char* name;
    Stream stream;
    float amplitude;  // above 1: clipped at full scale
  };
  const Case cases[] = {
      {"stereo clipped tone", {48000, 2}, 1.6f},
      {"mono clipped tone", {44100, 1}, 1.6f},
  };
  for (const Case& c : cases) {
    const Stream& s = c.stream;
    const std::string text = config(s.sample_rate, s.channels);
    RadizIzedevuDaza counter;
    ASSERT_EQ(counter.init(), kOk);
    ASSERT_EQ(counter.prepare(text), kOk);
    Feeder feeder(s.channels, c.amplitude);
    const long allocations =
        count_allocations([&] { feeder.feed(counter, s.sample_rate, s.channels, kSeconds); });
    ASSERT_GT(allocations, 0) << c.name;

    for (long n = 0; n < allocations; ++n) {
      for (const bool onwards : {false, true}) {
        const std::string name = std::string(c.name) + ", " + name_of(s, n, onwards);
        RadizIzedevuDaza engine;
        ASSERT_EQ(engine.init(), kOk);
        ASSERT_EQ(engine.prepare(text), kOk);
        Feeder failing(s.channels, c.amplitude);
        aml_test::StderrCapture quiet;
        const Outcome outcome = run_failing(
            n, onwards, [&] { failing.feed(engine, s.sample_rate, s.channels, kSeconds); });
        quiet.take();
        ASSERT_FALSE(outcome.escaped) << name;
        const std::string report = engine.get_result();
        EXPECT_FALSE(json::parse(report, nullptr, false).is_discarded()) << name;
      }
    }
  }
}

}  // namespace
