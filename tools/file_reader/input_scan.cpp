/*
 * Builds one list of inputs from the arguments, in their order. A directory argument, when
 * recursion is on, goes to scan(), which calls itself for subdirectories; every level appends to
 * the same vector and reports through the same three handlers. An entry that is passed over does
 * not stop the walk.
 */
#include "input_scan.h"

#include "audio_formats.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <filesystem>
#include <system_error>

namespace audio_metrics_tool {
namespace {

std::string reason_of(const std::error_code& error) {
  std::string text = error.message();
  // The cast matters: std::tolower is undefined for a negative char, which a localized message can
  // contain.
  if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  return text;
}

std::string joined(const std::string& directory, const std::string& name) {
  return !directory.empty() && directory.back() == '/' ? directory + name
                                                       : directory + "/" + name;
}

// Names a skip summary lists before it says "...".
constexpr size_t kNamesListed = 5;

// Holds references only, so the handlers must outlive the scan; expand_inputs() keeps them alive
// for the whole walk.
struct SkipHandlers {
  const SkipHandler& unreadable;
  const SkipHandler& hidden;
  const SkipHandler& not_audio;
};

void scan(const std::string& directory, size_t argument, std::vector<Input>& inputs,
          const SkipHandlers& skip) {
  std::error_code error;
  std::vector<std::string> names;
  std::filesystem::directory_iterator entries(directory, error);
  for (; !error && entries != std::filesystem::directory_iterator(); entries.increment(error)) {
    names.push_back(entries->path().filename().string());
  }
  // An error partway through the listing also lands here: the names gathered so far are dropped
  // and nothing from this directory is added.
  if (error) {
    skip.unreadable(directory, reason_of(error));
    return;
  }
  // Directory iteration has no specified order; sorting makes the result repeatable.
  std::sort(names.begin(), names.end());
  for (const auto& name : names) {
    const std::string path = joined(directory, name);
    if (name.empty() || name[0] == '.') {
      skip.hidden(path, "hidden");
      continue;
    }
    struct stat link {};
    struct stat target {};
    // lstat describes the entry itself, stat what it points to. A dangling link passes the first
    // and fails the second, so it is reported as unreadable. The short circuit leaves errno from
    // the call that failed.
    if (::lstat(path.c_str(), &link) != 0 || ::stat(path.c_str(), &target) != 0) {
      skip.unreadable(path, reason_of(std::error_code(errno, std::generic_category())));
      continue;
    }
    if (S_ISDIR(target.st_mode)) {
      // Recursing here, in the middle of the sorted names, puts the subdirectory's files at its
      // own place in the list.
      if (!S_ISLNK(link.st_mode)) scan(path, argument, inputs, skip);
      continue;
    }
    if (!S_ISREG(target.st_mode)) continue;
    if (!has_audio_extension(name)) {
      skip.not_audio(path, "not audio");
      continue;
    }
    if (::access(path.c_str(), R_OK) != 0) {
      skip.unreadable(path, reason_of(std::error_code(errno, std::generic_category())));
      continue;
    }
    inputs.push_back({path, true, argument});
  }
}

}  // namespace

bool is_directory(const std::string& argument) {
  struct stat status {};
  return argument != "-" && ::stat(argument.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

std::vector<Input> expand_inputs(const std::vector<std::string>& arguments, bool recursive,
                                 const SkipHandler& on_unreadable, const SkipHandler& on_hidden,
                                 const SkipHandler& on_not_audio) {
  std::vector<Input> inputs;
  const SkipHandlers skip{on_unreadable, on_hidden, on_not_audio};
  for (size_t i = 0; i < arguments.size(); ++i) {
    if (recursive && is_directory(arguments[i])) {
      scan(arguments[i], i, inputs, skip);
    } else {
      inputs.push_back({arguments[i], false, i});
    }
  }
  return inputs;
}

std::string skipped_summary(const std::vector<std::string>& paths) {
  if (paths.empty()) return "";
  std::string text = std::to_string(paths.size()) + (paths.size() == 1 ? " file" : " files") +
                     " skipped, not audio: ";
  for (size_t i = 0; i < paths.size() && i < kNamesListed; ++i) {
    // Seven paths give five names, then ", ...".
    text += (i == 0 ? "" : ", ") + std::filesystem::path(paths[i]).filename().string();
  }
  return paths.size() > kNamesListed ? text + ", ..." : text;
}

}  // namespace audio_metrics_tool
