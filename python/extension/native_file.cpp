/*
 * Opens one audio file, streams it once through an analysis engine and hands the report to Python,
 * beside helpers that list the accepted extensions and expand input paths. Opening, analysing,
 * hashing and scanning run without the interpreter lock; they gather results in plain C++ values,
 * and Python objects or exceptions are made only after the lock is back. Failures arrive as text
 * and are raised through two exception types that bind_file_reader stores, so it must run before a
 * file is opened.
 */
#include "native_file.h"

#include <pybind11/stl.h>

#include <memory>
#include <optional>
#include <string>

#include "audio_file_reader.h"
#include "audio_formats.h"
#include "input_scan.h"
#include "stream_analysis.h"

namespace py = pybind11;

namespace audio_metrics_python {
namespace {

using audio_metrics_tool::AudioFileReader;

// Handles hold no reference of their own, so the caller must keep both classes alive; they are
// null until bind_file_reader sets them.
py::handle audio_file_error_type;
py::handle parameter_error_type;

// Calls the exception class with path and reason, so the raised instance is built from both as
// separate arguments. Needs the interpreter lock.
[[noreturn]] void raise_file_error(const std::string& path, const std::string& reason) {
  py::object error = audio_file_error_type(path, reason);
  PyErr_SetObject(audio_file_error_type.ptr(), error.ptr());
  throw py::error_already_set();
}

// One open file; analysed once.
class NativeFile {
 public:
  NativeFile(const std::string& path, std::optional<int> stream, bool keep_non_finite,
             bool hash)
      : path_(path) {
    audio_metrics_tool::ReaderOptions options;
    options.stream = stream;
    options.keep_non_finite = keep_non_finite;
    options.hash = hash;
    std::string error;
    bool not_audio = false;
    {
      // The inner scope ends the release before raise_file_error below touches Python.
      py::gil_scoped_release release;
      reader_ = AudioFileReader::open(path, options, error, not_audio);
    }
    // Throwing here means no object exists without a reader, so the methods use reader_ unchecked.
    if (!reader_) raise_file_error(path, error);
  }

  int sample_rate() const { return reader_->format().sample_rate; }
  int channels() const { return reader_->format().channels; }
  std::optional<int64_t> announced_frames() const {
    const int64_t frames = reader_->format().frames;
    // A frame count of zero or less reaches Python as None.
    return frames > 0 ? std::optional<int64_t>(frames) : std::nullopt;
  }

  // Streams the whole file through an engine of `config`, `block_size`
  // frames per call; returns the report text and the frames read.
  py::tuple analyse(const std::string& config, int block_size) {
    if (analysed_) throw py::value_error("the file has been analysed already");
    // Set before the run, so a failed analysis also uses up the file: the reader may have moved
    // on, and nothing here rewinds it.
    analysed_ = true;
    audio_metrics_tool::AnalysisPlan plan;
    plan.config = config;
    plan.block_size = block_size;
    std::string report;
    int64_t frames = 0;
    std::string error;
    {
      py::gil_scoped_release release;
      error = audio_metrics_tool::analyse_stream(
          *reader_, plan,
          [&](const std::string& text, int64_t position, bool) {
            // Runs without the interpreter lock, so it writes only C++ locals. Each call
            // overwrites the last, so the final report and position are the ones returned.
            report = text;
            frames = position;
          },
          [](int64_t) {});
    }
    if (!error.empty()) {
      // The library's refusals are the caller's parameters; the rest is
      // the file's.
      if (error.rfind("the library refused", 0) == 0) {
        // The split rests on the error text starting with these exact words; a refusal worded
        // differently would be raised as a file error instead.
        PyErr_SetString(parameter_error_type.ptr(), error.c_str());
        throw py::error_already_set();
      }
      raise_file_error(path_, error);
    }
    return py::make_tuple(report, frames);
  }

  std::vector<std::string> warnings() const { return reader_->warnings(); }

  py::dict source() const {
    const audio_metrics_tool::SourceInfo info = reader_->source_info();
    py::dict described;
    described["container"] = info.container;
    described["codec"] = info.codec;
    // The cast gives both branches one type; an absent bit rate becomes None, while a present 0
    // stays 0.
    described["bit_rate"] = info.bit_rate ? py::object(py::int_(*info.bit_rate)) : py::none();
    described["sample_rate"] = info.sample_rate;
    described["channels"] = info.channels;
    described["frames"] = info.frames;
    return described;
  }

  std::string sha256() {
    // The string is turned into a Python object after this returns, when the lock is held again.
    py::gil_scoped_release release;
    return reader_->sha256();
  }

 private:
  std::string path_;
  std::unique_ptr<AudioFileReader> reader_;
  bool analysed_ = false;
};

}  // namespace

void bind_file_reader(py::module_& module, py::handle audio_file_error,
                      py::handle parameter_error) {
  audio_file_error_type = audio_file_error;
  parameter_error_type = parameter_error;
  py::class_<NativeFile>(module, "FileReader",
                         "One audio file opened by the reader audio-metrics uses.")
      .def(py::init<const std::string&, std::optional<int>, bool, bool>(), py::arg("path"),
           py::arg("stream") = py::none(), py::arg("keep_non_finite") = false,
           py::arg("hash") = false)
      .def_property_readonly("sample_rate", &NativeFile::sample_rate)
      .def_property_readonly("channels", &NativeFile::channels)
      .def_property_readonly("announced_frames", &NativeFile::announced_frames)
      .def("analyse", &NativeFile::analyse, py::arg("config"), py::arg("block_size"))
      .def("warnings", &NativeFile::warnings)
      .def("source", &NativeFile::source)
      .def("sha256", &NativeFile::sha256);
  module.def("audio_extensions", [] {
    std::vector<std::string> extensions;
    for (const auto& format : audio_metrics_tool::audio_formats()) {
      extensions.emplace_back(format.extension);
    }
    return extensions;
  }, "The file name extensions the reader takes for audio, with the dot.");
  module.def(
      "scan_inputs",
      [](const std::vector<std::string>& paths) {
        // Declared outside the release so that the callbacks can fill them without the lock and
        // make_tuple can convert them with it.
        std::vector<std::string> found;
        std::vector<std::pair<std::string, std::string>> unreadable;
        std::vector<std::string> not_audio;
        {
          py::gil_scoped_release release;
          const auto inputs = audio_metrics_tool::expand_inputs(
              paths, true,
              [&](const std::string& path, const std::string& reason) {
                unreadable.emplace_back(path, reason);
              },
              [](const std::string&, const std::string&) {},
              [&](const std::string& path, const std::string&) { not_audio.push_back(path); });
          for (const auto& input : inputs) found.push_back(input.path);
        }
        return py::make_tuple(found, unreadable, not_audio);
      },
      py::arg("paths"),
      "audio-metrics -r's discovery: (files, [(path, reason) not readable], [not audio]).");
  module.def("skipped_summary", &audio_metrics_tool::skipped_summary, py::arg("paths"),
             "\"3 files skipped, not audio: notes.txt, ...\", or \"\".");
}

}  // namespace audio_metrics_python
