// The file reader for Python: opens a file as audio-metrics does and streams
// it through an engine in C++, the interpreter released.
#ifndef AUDIO_METRICS_LITE_PYTHON_NATIVE_FILE_H
#define AUDIO_METRICS_LITE_PYTHON_NATIVE_FILE_H

#include <pybind11/pybind11.h>

namespace audio_metrics_python {

// Adds FileReader to `module`; `audio_file_error`, `parameter_error` are the
// package's exception classes.
void bind_file_reader(pybind11::module_& module, pybind11::handle audio_file_error,
                      pybind11::handle parameter_error);

}  // namespace audio_metrics_python

#endif  // AUDIO_METRICS_LITE_PYTHON_NATIVE_FILE_H
