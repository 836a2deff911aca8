#include "analysis_batch.h"

#include <algorithm>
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

#include <audio_metrics_lite/RadizIzedevuDaza.h>

#include "analysis_config.h"
#include "delimited_text.h"
#include "delivery_target.h"
#include "demo_programme.h"
#include "input_scan.h"
#include "library_log.h"
#include "report_columns.h"
#include "report_format.h"
#include "audio_file_reader.h"
#include "stream_analysis.h"

namespace audio_metrics_tool {
namespace {

constexpr char kProgramName[] = "audio-metrics";

// Every message of the program starts with its name, as a shell user expects.
std::string with_program_name(const std::string& text) {
  return std::string(kProgramName) + ": " + text;
}

// A monitor reading --interval lines wants what a meter shows as well.
MeasurementChoice choice_of(const Options& options) {
  return {options.only, options.true_peak, options.interval_seconds > 0.0};
}

// Text of one analysis on its way from the analysing thread to the writer,
// so that the file being written streams while later ones wait their turn.
class JobOutput {
 public:
  // The queue has no size limit, so a worker never blocks on the writer; a job far down the list
  // may hold its whole output here until its turn comes. One notify is enough because a single
  // thread takes from each job.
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
    // The predicate covers text appended, or the job closed, before the wait began. Testing for
    // emptiness afterwards, rather than for closed_, lets chunks queued before close() still be
    // delivered.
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

// One input and its outcome. The name, origin and argument are set before the threads start; the
// worker that claims the job writes the flags, and the writer reads them after the output has been
// drained.
struct Job {
  std::string name;
  // Set for a passage of the demo programme instead of a file.
  std::optional<DemoPassage> demo;
  bool found_in_directory = false;
  // Index into the files given on the command line, used at the end to tell which argument yielded
  // something to analyse.
  size_t argument = 0;
  // Found in a directory, and no sound file after all.
  bool passed_over = false;
  JobOutput output;
  bool failed = false;
  // Analysed, but with something wrong in the audio.
  bool warned = false;
  bool missed_target = false;
};

// Header and table rows are requested only after is_table_format has accepted the format, so
// anything other than TSV can map to a comma.
Separator separator_of(OutputFormat format) {
  return format == OutputFormat::kTsv ? Separator::kTab : Separator::kComma;
}

// The CSV and TSV columns: --columns, or every one of the options' table.
std::vector<std::string> table_columns_of(const Options& options) {
  std::vector<std::string> columns = table_columns(table_layout_of(options));
  if (!options.columns) return columns;
  std::vector<std::string> chosen;
  // The command line has checked the names.
  choose_columns(*options.columns, columns, chosen);
  return chosen;
}

class Batch {
 public:
  Batch(const Options& options, const std::optional<UserConfig>& user_config, Console& console,
        bool several)
      : options_(options),
        user_config_(user_config),
        console_(console),
        several_(several),
        columns_(table_columns_of(options)) {}

  std::string header_row() const { return delimited_row(columns_, separator_of(options_.format)); }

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
      console_.line(with_program_name(job.name + ": " + error));
      if (options_.format == OutputFormat::kJsonl) {
        job.output.append(file_error_line(job.name, error) + "\n");
      } else if (is_table_format(options_.format)) {
        TableRow row;
        row.file = job.name;
        row.error = error;
        job.output.append(table_row(row));
      }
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
      bool not_audio = false;
      ReaderOptions reading;
      reading.raw = options_.raw;
      reading.stream = options_.stream;
      reading.keep_non_finite = options_.keep_non_finite;
      source = AudioFileReader::open(job.name, reading, error, not_audio);
      // A directory holds covers and notes too; only its sound files count.
      if (!source && job.found_in_directory && not_audio) {
        job.passed_over = true;
        return "";
      }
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
      plan.config = user_config_text(*user_config_, choice_of(options_));
      if (!options_.block_size_given) plan.block_size = user_config_->max_block_size;
    } else {
      plan.config = default_config(format, plan.block_size, choice_of(options_)).dump();
    }

    if (options_.print_config) {
      const bool lines = several_ || options_.format == OutputFormat::kJsonl;
      job.output.append(lines ? "{\"file\":" + json_string(job.name) +
                                    ",\"config\":" + nlohmann::json::parse(plan.config).dump() +
                                    "}\n"
                              : indented(plan.config) + "\n");
      return "";
    }

    const auto on_report = [&](const std::string& report, int64_t frames, bool final) {
      std::vector<std::string> warnings;
      if (final) {
        warnings = source->warnings();
        job.warned = !warnings.empty();
        for (const auto& warning : warnings) {
          console_.note(with_program_name(job.name + ": warning: " + warning));
        }
      }
      const SourceInfo described = final ? source->source_info() : SourceInfo{};
      job.output.append(format_report(job, format, report, frames, final, warnings, described));
    };
    const auto on_progress = [&](int64_t done) {
      console_.progress(index, job.name, done, format.frames, format.sample_rate);
    };
    return analyse_stream(*source, plan, on_report, on_progress);
  }

  std::string format_report(Job& job, const StreamFormat& format, const std::string& report,
                            int64_t frames, bool final,
                            const std::vector<std::string>& warnings,
                            const SourceInfo& described) const {
    std::optional<nlohmann::ordered_json> verdict;
    if (final && options_.target) {
      verdict = target_verdict(*options_.target, nlohmann::json::parse(report), frames,
                               format.sample_rate);
      job.missed_target = !(*verdict)["pass"].get<bool>();
    }
    const nlohmann::ordered_json* target = verdict ? &*verdict : nullptr;
    if (options_.summary) {
      return summary_table(job.name, format, frames, report, target, &described) +
             (several_ ? "\n" : "");
    }
    if (is_table_format(options_.format)) {
      const nlohmann::json document = nlohmann::json::parse(report);
      const nlohmann::json verdict_document =
          target != nullptr ? nlohmann::json::parse(target->dump()) : nlohmann::json();
      TableRow row;
      row.file = job.name;
      row.duration = static_cast<double>(frames) / format.sample_rate;
      row.report = &document;
      row.target = target != nullptr ? &verdict_document : nullptr;
      const nlohmann::json source_document_json =
          described.container.empty() ? nlohmann::json()
                                      : nlohmann::json::parse(source_text(described));
      row.source = described.container.empty() ? nullptr : &source_document_json;
      row.warnings = warnings;
      return table_row(row);
    }
    const bool jsonl = options_.format == OutputFormat::kJsonl;
    std::string text;
    if (options_.interval_seconds > 0.0) {
      text = interval_report_line(job.name, static_cast<double>(frames) / format.sample_rate,
                                  final, report, jsonl ? warnings : std::vector<std::string>{});
    } else if (jsonl) {
      text = file_report_line(job.name, report, target, warnings, source_text(described));
    } else {
      text = several_ ? file_report_line(job.name, report, target) : report;
    }
    return (options_.pretty ? indented(text) : text) + "\n";
  }

  std::string table_row(const TableRow& row) const {
    return delimited_row(table_cells(row, columns_), separator_of(options_.format));
  }

  const Options& options_;
  const std::optional<UserConfig>& user_config_;
  Console& console_;
  const bool several_;
  const std::vector<std::string> columns_;
};

void error_line(Console& console, const std::string& text) {
  console.line(with_program_name(text));
}

// A --config document is tried on the library before any file is read, so
// that values it refuses are a usage error and not one failure per file.
std::string library_refusal(const std::string& config) {
  // Cleared first so that the reason read below belongs to this trial and not to an earlier call.
  clear_library_error();
  NORVA::RadizIzedevuDaza::RadizIzedevuDaza engine;
  int status = engine.init();
  if (status == 0) status = engine.prepare(config);
  if (status == 0) return "";
  const std::string reason = first_library_error();
  return reason.empty() ? "status " + std::to_string(status) : reason;
}

}  // namespace

int run_analyses(const Options& options, std::FILE* out, Console& console) {
  std::optional<UserConfig> user_config;
  if (options.config_path) {
    user_config.emplace();
    if (const std::string error = load_user_config(*options.config_path, *user_config);
        !error.empty()) {
      error_line(console, *options.config_path + ": " + error);
      return kExitUsage;
    }
    if (options.block_size_given && options.block_size > user_config->max_block_size) {
      error_line(console, "--block-size " + std::to_string(options.block_size) +
                              " exceeds the \"max_block_size\" " +
                              std::to_string(user_config->max_block_size) + " of " +
                              *options.config_path);
      return kExitUsage;
    }
    const std::string refusal =
        library_refusal(user_config_text(*user_config, choice_of(options)));
    if (!refusal.empty()) {
      error_line(console, *options.config_path + ": the library refuses it (" + refusal + ")");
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
  bool unreadable_entries = false;
  std::vector<std::string> not_audio;
  // An entry that cannot be read may have been a sound file: it counts
  // like a failed one. A hidden one is only mentioned.
  const auto inputs = expand_inputs(
      options.files, options.recursive,
      [&](const std::string& path, const std::string& reason) {
        unreadable_entries = true;
        error_line(console, path + ": skipped (" + reason + ")");
      },
      [&](const std::string& path, const std::string& reason) {
        console.note(with_program_name(path + ": skipped (" + reason + ")"));
      },
      [&](const std::string& path, const std::string&) { not_audio.push_back(path); });
  bool scanned = false;
  for (const auto& input : inputs) {
    jobs.push_back(std::make_unique<Job>());
    jobs.back()->name = input.path;
    jobs.back()->found_in_directory = input.found_in_directory;
    jobs.back()->argument = input.argument;
    scanned = scanned || input.found_in_directory;
  }

  // One bare report only for one named file; a scanned directory, however
  // many sound files it holds, and a target verdict give lines.
  Batch batch(options, user_config, console,
              jobs.size() > 1 || scanned || options.target.has_value());
  if (is_table_format(options.format) && !options.print_config) console.output(out, batch.header_row());
  std::atomic<size_t> next_job{0};
  const auto work = [&] {
    for (size_t i = next_job++; i < jobs.size(); i = next_job++) {
      batch.run(static_cast<int>(i), *jobs[i]);
    }
  };
  const size_t workers = std::min(jobs.size(), static_cast<size_t>(options.jobs));
  std::vector<std::thread> threads;
  for (size_t i = 0; i < workers; ++i) threads.emplace_back(work);

  bool any_failed = unreadable_entries;
  bool any_missed = false;
  for (auto& job : jobs) {
    std::string text;
    while (job->output.take(text)) console.output(out, text);
    any_failed = any_failed || job->failed || job->warned;
    any_missed = any_missed || job->missed_target;
  }
  for (auto& thread : threads) thread.join();
  // What a scan left out is said, never silently dropped: the names
  // without an audio extension, and the files that were no audio after all.
  for (const auto& job : jobs) {
    if (job->passed_over) not_audio.push_back(job->name);
  }
  if (const std::string skipped = skipped_summary(not_audio); !skipped.empty()) {
    console.note(with_program_name(skipped));
  }
  // A directory that gave nothing to analyse would otherwise pass unnoticed.
  if (options.recursive) {
    for (size_t i = 0; i < options.files.size(); ++i) {
      const bool analysed = std::any_of(jobs.begin(), jobs.end(), [i](const auto& job) {
        return job->argument == i && !job->passed_over;
      });
      if (!analysed && is_directory(options.files[i])) {
        console.note(with_program_name(options.files[i] + ": no sound files found"));
      }
    }
  }
  if (any_failed) return kExitSomeFailed;
  return any_missed ? kExitTargetMissed : kExitAllAnalysed;
}

}  // namespace audio_metrics_tool
