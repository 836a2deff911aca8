// Runs every benchmark, prints Google Benchmark's table as it goes, and ends
// with a summary: real-time factors side by side, the ratios to libebur128
// and to the K-weighting bound, report cost, heap and the silence check,
// each against its goal.
#include <benchmark/benchmark.h>
#include <ebur128.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "bench_registry.h"

namespace aml_bench {

namespace {

// Goals the summary checks, as ratios of real-time factors to libebur128
// measuring I + LRA + M + S.
struct PipelineGoal {
  const char* label;
  // Ends in a slash because the rate and channel count are appended to it: "pipeline/all/" becomes
  // "pipeline/all/48000/2", which must equal a registered benchmark name exactly.
  const char* prefix;
  double stereo;
  double mono;
};
constexpr PipelineGoal kPipelineGoals[] = {
    {"all measurements", "pipeline/all/", 2.0, 1.8},
    {"all + true peak", "pipeline/all_true_peak/", 1.7, 1.5},
    // No worse than the previous round measured (5.4-5.6x stereo, 3.3x
    // mono), less about 10 % for a shared machine's noise.
    {"loudness alone", "pipeline/loudness/", 4.9, 2.9},
};
// The summary judges "well under" as a quarter of this, so a 600 s report has to come in below 250
// us.
constexpr double kGetResultGoalMicroseconds = 1000.0;
constexpr double kHeapGoalKiB = 1024.0;
constexpr double kSilenceSlowdownLimit = 1.5;
// The opt-in true peak costs at most this share of the loudness meter.
constexpr double kTruePeakOverMeterGoal = 0.30;

struct Figure {
  double cpu_seconds = 0;  // per iteration
  benchmark::UserCounters counters;
  // Set once a median has been stored, so that a single repetition reported later can't replace
  // it.
  bool is_median = false;
};

// Keeps the figures of every benchmark (the median when repetitions ran)
// while the console reporter prints them.
class CollectingReporter : public benchmark::ConsoleReporter {
 public:
  // The library may call this several times in a run, so figures build up in the map from call to
  // call.
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      // A benchmark that ended in SkipWithError leaves no figure; lookups then give -1 and the
      // summary shows a dash or drops the line.
      if (run.error_occurred) continue;
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      // Mean, standard deviation and the other aggregates are dropped; only single runs and
      // medians get past here.
      if (run.run_type == Run::RT_Aggregate && !median) continue;
      // function_name is the registered name without what the library appends for options such as
      // repetitions, so the summary's lookups work with or without them.
      Figure& figure = figures_[run.run_name.function_name];
      if (figure.is_median && !median) continue;
      // The adjusted time is per iteration in the benchmark's own unit; dividing by the multiplier
      // brings it back to seconds. In microseconds, 250 / 1e6 gives 0.00025.
      figure.cpu_seconds =
          run.GetAdjustedCPUTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
      figure.counters = run.counters;
      figure.is_median = median;
    }
    // The base class still has to see every run, the skipped ones included, or the console table
    // would lose rows.
    ConsoleReporter::ReportRuns(runs);
  }

  // The pointer leads into the map and stays valid while the reporter lives, as std::map doesn't
  // move its entries on insertion.
  const Figure* find(const std::string& name) const {
    auto it = figures_.find(name);
    return it == figures_.end() ? nullptr : &it->second;
  }

  // The named counter of a benchmark, or a negative value when it is missing.
  double counter(const std::string& name, const std::string& key) const {
    const Figure* f = find(name);
    if (f == nullptr) return -1;
    auto it = f->counters.find(key);
    return it == f->counters.end() ? -1 : it->second.value;
  }

 private:
  std::map<std::string, Figure> figures_;
};

std::string cell(double value, const char* format = "%9.1f") {
  // As wide as a "%9.1f" or "%8.2fx" cell, so columns stay aligned where a figure is missing.
  if (value < 0) return "        -";
  char text[32];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

const char* verdict(bool reached) { return reached ? "goal reached" : "GOAL MISSED"; }

// Passes the "missing" mark on: a negative a, or a b that is negative or zero, gives -1 rather
// than a meaningless quotient. A zero a over a positive b is a real 0.
double ratio(double a, double b) { return a < 0 || b <= 0 ? -1 : a / b; }

// Everything is looked up by name, so a run narrowed by a filter still prints, with gaps for what
// didn't run.
void print_summary(const CollectingReporter& r) {
  const std::vector<Format>& formats = throughput_formats();
  auto rtf = [&](const std::string& prefix, const Format& f) {
    return r.counter(prefix + format_suffix(f), kRealTimeFactor);
  };
  auto row = [&](const char* label, const std::function<double(const Format&)>& value,
                 const char* format) {
    std::printf("  %-34s", label);
    for (const Format& f : formats) std::printf(" %s", cell(value(f), format).c_str());
    std::printf("\n");
  };
  auto header = [&](const char* title) {
    std::printf("\n%s\n  %-34s", title, "");
    for (const Format& f : formats) std::printf(" %9s", format_suffix(f).c_str());
    std::printf("\n");
  };

  int major = 0, minor = 0, patch = 0;
  ebur128_get_version(&major, &minor, &patch);
  std::printf("\n==== Summary (libebur128 %d.%d.%d; medians when repeated) ====\n", major,
              minor, patch);
  header("Real-time factor: seconds of audio per second of CPU, 4096-frame blocks");
  const struct {
    const char* label;
    const char* prefix;
  } rows[] = {
      {"facade, all measurements", "pipeline/all/"},
      {"facade, all + true peak", "pipeline/all_true_peak/"},
      {"facade, clipping alone", "pipeline/clipping/"},
      {"facade, loudness alone", "pipeline/loudness/"},
      {"facade, phase_check alone", "pipeline/phase_check/"},
      {"facade, rms_stats alone", "pipeline/rms_stats/"},
      {"facade, cutoff_freq alone", "pipeline/cutoff_freq/"},
      {"loudness meter processor", "meter/"},
      {"libebur128 (I|LRA|M|S)", "peer/libebur128/"},
      {"K-weighting biquads (bound)", "limit/"},
  };
  // The phase_check row shows dashes in its mono columns, since that benchmark is registered for
  // stereo only.
  for (const auto& rw : rows) {
    row(rw.label, [&](const Format& f) { return rtf(rw.prefix, f); }, "%9.0f");
  }

  header("Ratios of real-time factors");
  row("loudness alone / libebur128", [&](const Format& f) {
    return ratio(rtf("pipeline/loudness/", f), rtf("peer/libebur128/", f));
  }, "%8.2fx");
  row("all measurements / libebur128", [&](const Format& f) {
    return ratio(rtf("pipeline/all/", f), rtf("peer/libebur128/", f));
  }, "%8.2fx");
  row("all + true peak / libebur128", [&](const Format& f) {
    return ratio(rtf("pipeline/all_true_peak/", f), rtf("peer/libebur128/", f));
  }, "%8.2fx");
  row("meter processor / libebur128", [&](const Format& f) {
    return ratio(rtf("meter/", f), rtf("peer/libebur128/", f));
  }, "%8.2fx");
  // The bound goes on top here, so this tells how many times faster the bare filters run than the
  // whole measurement; the rows above put libebur128 underneath.
  row("bound / loudness alone", [&](const Format& f) {
    return ratio(rtf("limit/", f), rtf("pipeline/loudness/", f));
  }, "%8.2fx");
  row("bound / meter processor", [&](const Format& f) {
    return ratio(rtf("limit/", f), rtf("meter/", f));
  }, "%8.2fx");
  row("heap allocations per call, all", [&](const Format& f) {
    return r.counter("pipeline/all/" + format_suffix(f), "allocs_per_call");
  }, "%9.4f");

  // Each goal with the lowest ratio it was checked against, per channel
  // count (both rates together); builds without the true peak skip it.
  std::printf("\nGoals (lowest ratio over 44.1 and 48 kHz)\n");
  for (const PipelineGoal& goal : kPipelineGoals) {
    for (const int channels : {2, 1}) {
      double lowest = -1;
      bool reached = true;
      // With mono ratios of 3.1 at 44.1 kHz and 2.8 at 48 kHz, lowest ends at 2.8, and a mono goal
      // of 2.9 is missed although one rate meets it.
      for (const Format& f : formats) {
        if (f.channels != channels) continue;
        const double value = ratio(rtf(goal.prefix, f), rtf("peer/libebur128/", f));
        if (value < 0) continue;
        lowest = lowest < 0 ? value : std::min(lowest, value);
        reached = reached && value >= (channels == 1 ? goal.mono : goal.stereo);
      }
      // reached is still true when no format had figures, so the line must be left out or it would
      // claim a goal nobody measured.
      if (lowest < 0) continue;
      std::printf("  %-16s >= %.1fx libebur128 in %-6s: %5.2fx  %s\n", goal.label,
                  channels == 1 ? goal.mono : goal.stereo, channels == 1 ? "mono" : "stereo",
                  lowest, verdict(reached));
    }
  }
  bool allocation_goal = true, allocations_measured = false;
  for (const Format& f : formats) {
    const double calls = r.counter("pipeline/all/" + format_suffix(f), "allocs_per_call");
    allocations_measured = allocations_measured || calls >= 0;
    // Exact comparison is meant: one allocation in the whole run makes the counter non-zero. A
    // missing format reads -1 and fails too, once another format was measured.
    allocation_goal = allocation_goal && calls == 0;
  }
  if (allocations_measured) {
    std::printf("  no heap allocation in process from the first block, all measurements: %s\n",
                verdict(allocation_goal));
  }

  std::printf("\nget_result, 48000 Hz stereo, all measurements (microseconds per call)\n");
  for (const char* kind : {"programme", "clipped_square"}) {
    for (int seconds : {10, 60, 600, 3600}) {
      const std::string name =
          std::string("get_result/") + kind + "/" + std::to_string(seconds) + "s";
      const Figure* f = r.find(name);
      if (f == nullptr) continue;
      std::printf("  %-14s %5d s: %9.1f us, report %.0f bytes\n", kind, seconds,
                  f->cpu_seconds * 1e6, r.counter(name, "report_bytes"));
    }
  }
  if (const Figure* f = r.find("get_result/programme/600s")) {
    std::printf("  600 s well under %.0f us: %s\n", kGetResultGoalMicroseconds,
                verdict(f->cpu_seconds * 1e6 < kGetResultGoalMicroseconds / 4));
  }

  std::printf("\nHeap, 48000 Hz stereo, all measurements\n");
  const double heap = r.counter("heap/engine/600s/48000/2", "KiB_after_600s");
  // The strings returned by cell live until the end of this printf statement, which is what keeps
  // their c_str() pointers usable.
  std::printf("  engine after prepare: %s KiB, after 600 s: %s KiB (%s KiB of it by new), "
              "after a report: %s KiB\n",
              cell(r.counter("heap/engine/600s/48000/2", "KiB_after_prepare")).c_str(),
              cell(heap).c_str(),
              cell(r.counter("heap/engine/600s/48000/2", "KiB_by_new_600s")).c_str(),
              cell(r.counter("heap/engine/600s/48000/2", "KiB_after_report")).c_str());
  std::printf("  libebur128 after 600 s: %s KiB\n",
              cell(r.counter("heap/libebur128/600s/48000/2", "KiB_after_600s")).c_str());
  // Without this test a missing figure, -1, would pass as below the limit.
  if (heap >= 0) {
    std::printf("  engine below %.0f KiB: %s\n", kHeapGoalKiB, verdict(heap < kHeapGoalKiB));
  }

  header("True peak: CPU time as a share of the loudness meter's");
  // Time per block is the inverse of the real-time factor.
  row("programme", [&](const Format& f) {
    // Operands are swapped against the speed ratios above: a meter at 1000 times real time and a
    // true peak at 4000 give 0.25, a quarter of the meter's time.
    return ratio(rtf("meter/", f), rtf("true_peak/programme/", f));
  }, "%8.2fx");
  row("steady tone (nothing skipped)", [&](const Format& f) {
    return ratio(rtf("meter/", f), rtf("true_peak/tone/", f));
  }, "%8.2fx");
  bool true_peak_goal = true;
  for (const Format& f : formats) {
    const double share = ratio(rtf("meter/", f), rtf("true_peak/programme/", f));
    // The share >= 0 test stops a missing figure, -1, from slipping under the upper limit.
    true_peak_goal = true_peak_goal && share >= 0 && share <= kTruePeakOverMeterGoal;
  }
  std::printf("  true peak <= %.0f%% of the meter on programme in every format: %s\n",
              kTruePeakOverMeterGoal * 100, verdict(true_peak_goal));

  std::printf("\nDigital silence after a loud passage: time per block, silence / loud\n");
  for (const char* format : {"48000/2", "44100/1"}) {
    for (const char* what : {"all", "loudness"}) {
      const std::string base = std::string("denormal/") + what + "/";
      // Loud over silence in real-time factors is silence over loud in time: 600 against 300 gives
      // 2.00x, beyond the 1.5x limit.
      const double slowdown = ratio(r.counter(base + "loud/" + format, kRealTimeFactor),
                                    r.counter(base + "silence_after_loud/" + format,
                                              kRealTimeFactor));
      if (slowdown < 0) continue;
      std::printf("  %-8s %-8s %6.2fx  (limit %.1fx: %s)\n", what, format, slowdown,
                  kSilenceSlowdownLimit, verdict(slowdown <= kSilenceSlowdownLimit));
    }
  }
}

}  // namespace

}  // namespace aml_bench

int main(int argc, char** argv) {
  aml_bench::register_pipeline_benchmarks();
  aml_bench::register_loudness_benchmarks();
  aml_bench::register_report_benchmarks();
  aml_bench::register_true_peak_benchmarks();
  // Takes the library's own flags out of argv, so whatever remains afterwards is unrecognized and
  // ends the program with 1.
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  aml_bench::CollectingReporter reporter;
  // Handing over the reporter replaces the default console one; it has to outlive the run because
  // print_summary reads its figures.
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  aml_bench::print_summary(reporter);
  // Missed goals are only printed; they don't change the exit code.
  return 0;
}
