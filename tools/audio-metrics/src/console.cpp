/*
 * Writes messages, report text and a progress line that is redrawn in place, with one mutex making
 * the threads take turns. progress() stores each job's state in running_ and adds its newly read
 * audio to a running total; draw_locked() turns both into text through progress_line(), which fits
 * names and percentages to the terminal. line() and output() erase the progress line before they
 * write, and a later progress() call brings it back. The _locked methods expect the caller to hold
 * the mutex, which is not recursive.
 */
#include "console.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cwchar>

namespace audio_metrics_tool {
namespace {

// Files shorter than this finish before a progress line would help.
constexpr double kProgressMinSeconds = 5.0;
constexpr auto kRedrawPeriod = std::chrono::milliseconds(200);
constexpr size_t kFallbackWidth = 80;

// Asked again at each draw, so a resized window takes effect at the next one. The fallback serves
// when the ioctl fails or reports zero columns.
size_t terminal_width(std::FILE* terminal) {
  winsize size{};
  if (ioctl(fileno(terminal), TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return kFallbackWidth;
}

constexpr char kCutMark[] = "...";
// A name shorter than this says nothing; the line is cut at its end instead.
constexpr size_t kShortestName = 8;

// Byte length and column width of each character of `text`; bytes that are
// not a character in the locale count as one column each.
struct Glyph {
  size_t bytes;
  size_t columns;
};

std::vector<Glyph> glyphs_of(const std::string& text) {
  std::vector<Glyph> glyphs;
  std::mbstate_t state{};
  for (size_t at = 0; at < text.size();) {
    wchar_t character = 0;
    const size_t length = std::mbrtowc(&character, text.data() + at, text.size() - at, &state);
    // mbrtowc reports invalid and truncated sequences as huge size_t values, so one comparison
    // catches both; 0 means a NUL character. The state is reset because it is unspecified after an
    // error, and stepping one byte keeps the loop moving.
    if (length == 0 || length > text.size() - at) {
      state = std::mbstate_t{};
      glyphs.push_back({1, 1});
      ++at;
      continue;
    }
    const int width = wcwidth(character);
    // wcwidth gives -1 for unprintable characters, which count as one column here; combining marks
    // keep their width of 0.
    glyphs.push_back({length, width < 0 ? 1u : static_cast<size_t>(width)});
    at += length;
  }
  return glyphs;
}

size_t width_of(const std::string& text) {
  size_t columns = 0;
  for (const auto& glyph : glyphs_of(text)) columns += glyph.columns;
  return columns;
}

// The start of `text` that fits in `columns`.
std::string keep_start_within(const std::string& text, size_t columns) {
  size_t used = 0;
  size_t bytes = 0;
  for (const auto& glyph : glyphs_of(text)) {
    if (used + glyph.columns > columns) break;
    used += glyph.columns;
    bytes += glyph.bytes;
  }
  return text.substr(0, bytes);
}

}  // namespace

std::string keep_end_within(const std::string& text, size_t columns) {
  const auto glyphs = glyphs_of(text);
  size_t total = 0;
  for (const auto& glyph : glyphs) total += glyph.columns;
  if (total <= columns) return text;
  const size_t mark = sizeof kCutMark - 1;
  // With no room for more than the mark, the mark itself is cut, down to an empty string for 0
  // columns.
  if (columns <= mark) return std::string(kCutMark, columns);
  size_t used = mark;
  size_t bytes = 0;
  // Walks backwards from the end, with the mark already counted in used. "recording.wav" (13
  // columns) cut to 10 leaves 7 for the name and gives "...ing.wav".
  for (auto glyph = glyphs.rbegin(); glyph != glyphs.rend(); ++glyph) {
    if (used + glyph->columns > columns) break;
    used += glyph->columns;
    bytes += glyph->bytes;
  }
  return kCutMark + text.substr(text.size() - bytes);
}

std::string progress_line(const std::vector<ProgressEntry>& entries, double speed,
                          size_t width) {
  // The last column stays free, since a line that wrapped could not be erased by a carriage
  // return, which only reaches the start of the current row.
  const size_t room = width > 1 ? width - 1 : 0;
  std::vector<std::string> states;
  size_t fixed = 0;
  for (const auto& entry : entries) {
    char state[32];
    if (entry.total > 0) {
      std::snprintf(state, sizeof state, " %3d%%",
                    static_cast<int>(100.0 * static_cast<double>(entry.done) /
                                     static_cast<double>(entry.total)));
    } else {
      std::snprintf(state, sizeof state, " ...");
    }
    states.emplace_back(state);
    // The 2 is the gap that the assembly loop below puts before each entry but the first; both
    // must change together.
    fixed += states.back().size() + (states.size() > 1 ? 2 : 0);
  }
  std::string tail;
  if (speed > 0.0) {
    char text[64];
    std::snprintf(text, sizeof text, "  (%.0fx real time)", speed);
    tail = text;
  }
  // The speed goes first when the names would become too short.
  if (fixed + tail.size() + kShortestName * entries.size() > room) tail.clear();
  fixed += tail.size();
  // Short names keep their length; the long ones share what is left.
  size_t name_room = room > fixed ? room - fixed : 0;
  std::vector<size_t> order(entries.size());
  std::vector<size_t> widths(entries.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    order[i] = i;
    widths[i] = width_of(entries[i].name);
  }
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return widths[a] < widths[b]; });
  std::vector<size_t> allowed(entries.size());
  for (size_t k = 0; k < order.size(); ++k) {
    // Going from the shortest name up, each gets at most an equal share of what remains, and what
    // it leaves unused passes to the longer ones. Widths 4, 20 and 30 with 40 columns: min(4, 13)
    // = 4, then min(20, 18) = 18, then min(30, 18) = 18.
    allowed[order[k]] = std::min(widths[order[k]], name_room / (order.size() - k));
    name_room -= allowed[order[k]];
  }

  std::string text;
  for (size_t i = 0; i < entries.size(); ++i) {
    if (i > 0) text += "  ";
    text += keep_end_within(entries[i].name, allowed[i]) + states[i];
  }
  text += tail;
  // Needed when the percentages and gaps alone exceed the room, which shortening names cannot
  // cure.
  return width_of(text) > room ? keep_start_within(text, room) : text;
}

Console::Console(std::FILE* messages, bool show_progress, bool quiet)
    : messages_(messages),
      show_progress_(show_progress),
      quiet_(quiet),
      start_(std::chrono::steady_clock::now()) {}

void Console::note(const std::string& text) {
  if (!quiet_) line(text);
}

void Console::line(const std::string& text) {
  std::lock_guard<std::mutex> lock(mutex_);
  clear_locked();
  std::fprintf(messages_, "%s\n", text.c_str());
  std::fflush(messages_);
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
  // Only the audio read since this job's last call is added, so done must be the job's running
  // count, not the size of one block.
  audio_seconds_done_ += seconds - job_seconds_[job];
  job_seconds_[job] = seconds;
  // Short files still count towards the speed above but never enter running_. A negative total
  // passes this test and is shown as "...".
  if (total >= 0 && static_cast<double>(total) / sample_rate < kProgressMinSeconds) return;
  running_[job] = ProgressEntry{name, done, total};
  const auto now = std::chrono::steady_clock::now();
  // The limit applies only while a line is on screen; after an erasure the next update draws at
  // once.
  if (drawn_ && now - last_draw_ < kRedrawPeriod) return;
  last_draw_ = now;
  draw_locked();
}

void Console::finish(int job) {
  if (!show_progress_) return;
  std::lock_guard<std::mutex> lock(mutex_);
  // Erased even for jobs that were never shown: a reused job number must start from zero, or its
  // first difference would be taken against the previous file. The audio total is kept.
  job_seconds_.erase(job);
  if (running_.erase(job) == 0) return;
  clear_locked();
  if (!running_.empty()) draw_locked();
}

void Console::draw_locked() {
  const double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  std::vector<ProgressEntry> entries;
  for (const auto& [job, entry] : running_) entries.push_back(entry);
  const std::string text =
      progress_line(entries, wall > 0.0 ? audio_seconds_done_ / wall : 0.0,
                    terminal_width(messages_));
  // Returns to the first column and erases to the end of the line; no newline follows, so the next
  // draw overwrites this text.
  std::fprintf(messages_, "\r\033[K%s", text.c_str());
  std::fflush(messages_);
  drawn_ = true;
}

void Console::clear_locked() {
  if (!drawn_) return;
  // Flushed at once: the report that follows goes to another stream, and
  // must not land on the progress line.
  std::fprintf(messages_, "\r\033[K");
  std::fflush(messages_);
  drawn_ = false;
}

}  // namespace audio_metrics_tool
