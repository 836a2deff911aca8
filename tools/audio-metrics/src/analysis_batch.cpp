#include "analysis_batch.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "analysis_config.h"
#include "demo_programme.h"
#include "report_format.h"
#include "sound_file_source.h"
#include "stream_analysis.h"

namespace audio_metrics_tool {
namespace {

constexpr char kProgramName[] = "audio-metrics";

// Text of one analysis on its way from the analysing thread to the writer,
// so that the file being written streams while later ones wait their turn.
class JobOutput {
 public:
  void append(std::string text) {
    std::lock_guard<std::mutex> lock(mutex_);
    chunks_.push_back(std::move(text));
    ready_.notify_one();
  }
  void close() {
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
    ready_.notify_one();
  }
  // Waits for the next text; false once the job is closed and drained.
  bool take(std::string& text) {
    std::unique_lock<std::mutex> lock(mutex_);
    ready_.wait(lock, [this] { return closed_ || !chunks_.empty(); });
    if (chunks_.empty()) return false;
    text = std::move(chunks_.front());
    chunks_.pop_front();
    return true;
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::string> chunks_;
  bool closed_ = false;
};

struct Job {
  std::string name;
  // Set for a passage of the demo programme instead of a file.
  std::optional<DemoPassage> demo;
  JobOutput output;
  bool failed = false;
};

class Batch {
 public:
  Batch(const Options& options, const std::optional<UserConfig>& user_config, Console& console,
        bool several)
      : options_(options), user_config_(user_config), console_(console), several_(several) {}

  void run(int index, Job& job) {
    std::string error;
    try {
      error = analyse(index, job);
    } catch (const std::exception& failure) {
      // Out of memory and the like: this file fails, the others go on.
      error = std::string("could not be analysed (") + failure.what() + ")";
    }
    if (!error.empty()) {
      job.failed = true;
      console_.line(std::string(kProgramName) + ": " + job.name + ": " + error);
    }
    console_.finish(index);
    job.output.close();
  }

 private:
  std::string analyse(int index, Job& job) {
    std::unique_ptr<SampleSource> source;
    if (job.demo) {
      source = std::make_unique<DemoProgramme>(*job.demo);
    } else {
      std::string error;
      source = SoundFileSource::open(job.name, error);
      if (!source) return error;
    }
    const StreamFormat format = source->format();

    AnalysisPlan plan;
    plan.interval_seconds = options_.interval_seconds;
    plan.block_size = options_.block_size;
    if (user_config_) {
      if (std::string mismatch = check_against_stream(*user_config_, format); !mismatch.empty()) {
        return mismatch;
      }
      plan.config = user_config_text(*user_config_, options_.only);
      if (!options_.block_size_given) plan.block_size = user_config_->max_block_size;
    } else {
      plan.config = default_config(format, plan.block_size, options_.only).dump();
    }

    if (options_.print_config) {
      job.output.append(several_ ? "{\"file\":" + json_string(job.name) +
                                       ",\"config\":" + nlohmann::json::parse(plan.config).dump() +
                                       "}\n"
                                 : indented(plan.config) + "\n");
      return "";
    }

    const auto on_report = [&](const std::string& report, int64_t frames, bool final) {
      job.output.append(format_report(job.name, format, report, frames, final));
    };
    const auto on_progress = [&](int64_t done) {
      console_.progress(index, job.name, done, format.frames, format.sample_rate);
    };
    return analyse_stream(*source, plan, on_report, on_progress);
  }

  std::string format_report(const std::string& name, const StreamFormat& format,
                            const std::string& report, int64_t frames, bool final) const {
    if (options_.summary) {
      return summary_table(name, format, frames, report) + (several_ ? "\n" : "");
    }
    std::string text;
    if (options_.interval_seconds > 0.0) {
      text = interval_report_line(name, static_cast<double>(frames) / format.sample_rate, final,
                                  report);
    } else {
      text = several_ ? file_report_line(name, report) : report;
    }
    return (options_.pretty ? indented(text) : text) + "\n";
  }

  const Options& options_;
  const std::optional<UserConfig>& user_config_;
  Console& console_;
  const bool several_;
};

void usage_line(Console& console, const std::string& text) {
  console.line(std::string(kProgramName) + ": " + text);
}

}  // namespace

int run_analyses(const Options& options, std::FILE* out, Console& console) {
  std::optional<UserConfig> user_config;
  if (options.config_path) {
    user_config.emplace();
    if (const std::string error = load_user_config(*options.config_path, *user_config);
        !error.empty()) {
      usage_line(console, *options.config_path + ": " + error);
      return kExitUsage;
    }
    if (options.block_size_given && options.block_size > user_config->max_block_size) {
      usage_line(console, "--block-size " + std::to_string(options.block_size) +
                              " exceeds the \"max_block_size\" " +
                              std::to_string(user_config->max_block_size) + " of " +
                              *options.config_path);
      return kExitUsage;
    }
  }

  std::vector<std::unique_ptr<Job>> jobs;
  if (options.demo) {
    for (const DemoPassage passage : DemoProgramme::kPassages) {
      jobs.push_back(std::make_unique<Job>());
      jobs.back()->name = DemoProgramme::name(passage);
      jobs.back()->demo = passage;
    }
  }
  for (const auto& file : options.files) {
    jobs.push_back(std::make_unique<Job>());
    jobs.back()->name = file;
  }

  Batch batch(options, user_config, console, jobs.size() > 1);
  std::atomic<size_t> next_job{0};
  const auto work = [&] {
    for (size_t i = next_job++; i < jobs.size(); i = next_job++) {
      batch.run(static_cast<int>(i), *jobs[i]);
    }
  };
  const size_t workers = std::min(jobs.size(), static_cast<size_t>(options.jobs));
  std::vector<std::thread> threads;
  for (size_t i = 0; i < workers; ++i) threads.emplace_back(work);

  bool any_failed = false;
  for (auto& job : jobs) {
    std::string text;
    while (job->output.take(text)) console.output(out, text);
    any_failed = any_failed || job->failed;
  }
  for (auto& thread : threads) thread.join();
  return any_failed ? kExitSomeFailed : kExitAllAnalysed;
}

}  // namespace audio_metrics_tool
