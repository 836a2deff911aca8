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
  // The position in the arguments of what it was given as or found under.
  size_t argument = 0;
};

// Receives an entry that the scan passes over: one that could not be looked
// at and the reason (a clause), or a hidden one.
using SkipHandler = std::function<void(const std::string& path, const std::string& reason)>;

// Expands `arguments` in order. With `recursive`, a directory becomes the
// regular files below it: names in byte order within each directory, a
// subdirectory's files where its name sorts; names starting with "." are
// left out (`on_hidden`), and so are symbolic links to directories (no
// loops) and devices, pipes and sockets, and files whose name ends in no
// extension of the reader's table (`on_not_audio`). Without it a directory
// stays an input (and fails as one); a file named directly is always one.
// Whether `argument` names a directory (standard input, "-", never does).
bool is_directory(const std::string& argument);

std::vector<Input> expand_inputs(const std::vector<std::string>& arguments, bool recursive,
                                 const SkipHandler& on_unreadable, const SkipHandler& on_hidden,
                                 const SkipHandler& on_not_audio);

// "3 files skipped, not audio: notes.txt, cover.jpg, x.pdf": the count and
// the first names (without their folders), "" for none.
std::string skipped_summary(const std::vector<std::string>& paths);

}  // namespace audio_metrics_tool

#endif  // AUDIO_METRICS_TOOL_INPUT_SCAN_H
