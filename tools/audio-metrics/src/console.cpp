#include "console.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>

namespace audio_metrics_tool {
namespace {

// Files shorter than this finish before a progress line would help.
constexpr double kProgressMinSeconds = 5.0;
constexpr auto kRedrawPeriod = std::chrono::milliseconds(200);
constexpr size_t kFallbackWidth = 80;

size_t terminal_width() {
  winsize size{};
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return kFallbackWidth;
}

}  // namespace

Console::Console(bool show_progress)
    : show_progress_(show_progress), start_(std::chrono::steady_clock::now()) {}

void Console::line(const std::string& text) {
  std::lock_guard<std::mutex> lock(mutex_);
  clear_locked();
  std::fprintf(stderr, "%s\n", text.c_str());
  std::fflush(stderr);
}

void Console::output(std::FILE* out, const std::string& text) {
  std::lock_guard<std::mutex> lock(mutex_);
  clear_locked();
  std::fwrite(text.data(), 1, text.size(), out);
  std::fflush(out);
}

void Console::progress(int job, const std::string& name, int64_t done, int64_t total,
                       int sample_rate) {
  if (!show_progress_ || sample_rate <= 0) return;
  std::lock_guard<std::mutex> lock(mutex_);
  const double seconds = static_cast<double>(done) / sample_rate;
  audio_seconds_done_ += seconds - job_seconds_[job];
  job_seconds_[job] = seconds;
  if (total >= 0 && static_cast<double>(total) / sample_rate < kProgressMinSeconds) return;
  running_[job] = Entry{name, done, total};
  const auto now = std::chrono::steady_clock::now();
  if (drawn_ && now - last_draw_ < kRedrawPeriod) return;
  last_draw_ = now;
  draw_locked();
}

void Console::finish(int job) {
  if (!show_progress_) return;
  std::lock_guard<std::mutex> lock(mutex_);
  job_seconds_.erase(job);
  if (running_.erase(job) == 0) return;
  clear_locked();
  if (!running_.empty()) draw_locked();
}

void Console::draw_locked() {
  const double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  std::string text;
  for (const auto& [job, entry] : running_) {
    char part[64];
    if (entry.total > 0) {
      std::snprintf(part, sizeof part, " %3d%%",
                    static_cast<int>(100.0 * static_cast<double>(entry.done) /
                                     static_cast<double>(entry.total)));
    } else {
      std::snprintf(part, sizeof part, " ...");
    }
    if (!text.empty()) text += "  ";
    text += entry.name + part;
  }
  if (wall > 0.0) {
    char speed[64];
    std::snprintf(speed, sizeof speed, "  (%.0fx real time)", audio_seconds_done_ / wall);
    text += speed;
  }
  const size_t width = terminal_width();
  if (text.size() >= width) text.resize(width - 1);
  std::fprintf(stderr, "\r\033[K%s", text.c_str());
  std::fflush(stderr);
  drawn_ = true;
}

void Console::clear_locked() {
  if (!drawn_) return;
  std::fprintf(stderr, "\r\033[K");
  drawn_ = false;
}

}  // namespace audio_metrics_tool
