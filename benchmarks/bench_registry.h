// The benchmark families, registered by name so that the summary at the end
// of a run can find every figure it relates.
#ifndef AML_BENCHMARKS_BENCH_REGISTRY_H
#define AML_BENCHMARKS_BENCH_REGISTRY_H

#include <string>
#include <vector>

namespace aml_bench {

struct Format {
  int sample_rate;
  int channels;
};

// The four stream formats of the throughput comparison.
const std::vector<Format>& throughput_formats();

// "<rate>/<channels>", the suffix of every per-format benchmark name.
std::string format_suffix(const Format& format);

// The name of the counter that holds seconds of audio per CPU second.
constexpr const char* kRealTimeFactor = "rtf";

// pipeline/<measurement>/<rate>/<channels>: the facade, 4096-frame
// interleaved blocks; <measurement> is "all" or one report section alone.
void register_pipeline_benchmarks();
// peer/libebur128/..., meter/..., limit/...: loudness against libebur128
// and against the two K-weighting biquads alone.
void register_loudness_benchmarks();
// get_result/..., heap/..., denormal/...
void register_report_benchmarks();
// true_peak/programme/..., true_peak/tone/...: the true-peak processor,
// whose cost the summary sets beside the loudness meter's.
void register_true_peak_benchmarks();

}  // namespace aml_bench

#endif  // AML_BENCHMARKS_BENCH_REGISTRY_H
