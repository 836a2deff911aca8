// Turns the command line's inputs into the list of streams to analyse:
// files as given, and with -r the sound files under each directory.
#ifndef AUDIO_METRICS_TOOL_INPUT_SCAN_H
#define AUDIO_METRICS_TOOL_INPUT_SCAN_H

#include <functional>
#include <string>
#include <vector>

namespace audio_metrics_tool {

struct Input {
  std::string path;
  // Found by scanning a directory: a file that turns out not to be audio
  // is passed over without a word.
  bool found_in_directory = false;
};

// Receives an entry that could not be looked at and the reason (a clause).
using UnreadableHandler = std::function<void(const std::string& path, const std::string& reason)>;

// Expands `arguments` in order. With `recursive`, a directory becomes the
// regular files below it: names in byte order within each directory, a
// subdirectory's files where its name sorts; names starting with "." are
// left out, and so are symbolic links to directories (no loops) and
// devices, pipes and sockets. Without it a directory stays an input (and
// fails as one).
std::vector<Input> expand_inputs(const std::vector<std::string>& arguments, bool recursive,
                                 const UnreadableHandler& on_unreadable);

}  // namespace audio_metrics_tool

#endif  // AUDIO_METRICS_TOOL_INPUT_SCAN_H
