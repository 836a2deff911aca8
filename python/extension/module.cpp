// The compiled part of the Python package: the library's facade with the
// interpreter released around every call, errors turned into the package's
// exceptions and the library's log lines handed to Python's logging.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "delimited_text.h"
#include "delivery_target.h"
#include "ffmpeg_source.h"
#include "library_log.h"
#include "native_engine.h"
#include "native_file.h"
#include "report_columns.h"
#include "report_lines.h"
#include "stream_duration.h"

namespace py = pybind11;

namespace audio_metrics_python {
namespace {

constexpr const char* kLoggerName = "audio_metrics_lite";
// Python's logging levels.
constexpr int kLogDebug = 10;
constexpr int kLogWarning = 30;

// The library calls on the thread that called it, so each thread collects
// the lines of its own calls.
thread_local std::vector<std::string> library_lines;

// The package's exception classes, looked up once; never released, since
// they outlive every engine and the interpreter tears modules down itself.
struct ErrorTypes {
  py::handle parameter_error;
  py::handle state_error;
};

ErrorTypes& error_types() {
  static ErrorTypes types;
  return types;
}

[[noreturn]] void raise(py::handle type, const std::string& message) {
  PyErr_SetString(type.ptr(), message.c_str());
  throw py::error_already_set();
}

// Runs `operation` on the engine without the interpreter lock, then raises
// for a refusal, naming what was refused and the library's first error
// line as the reason. The library's lines go to the "audio_metrics_lite"
// logger: as warnings after a call that succeeded (where the library logs
// only what it survived), as debug lines after a refusal, whose reason the
// exception carries.
template <typename Operation>
void run(const std::string& what, Operation&& operation) {
  Outcome outcome = Outcome::kOk;
  std::string reason;
  std::vector<std::string> lines;
  {
    py::gil_scoped_release release;
    audio_metrics_tool::clear_library_error();
    library_lines.clear();
    outcome = operation();
    reason = audio_metrics_tool::first_library_error();
    lines = std::exchange(library_lines, {});
  }
  if (!lines.empty()) {
    const py::object logger = py::module_::import("logging").attr("getLogger")(kLoggerName);
    const int level = outcome == Outcome::kOk ? kLogWarning : kLogDebug;
    for (const auto& line : lines) logger.attr("log")(level, line);
  }
  switch (outcome) {
    case Outcome::kOk:
      return;
    case Outcome::kClosed:
      raise(error_types().state_error, "the engine is closed");
    case Outcome::kParameterError:
    case Outcome::kStateError: {
      if (reason.empty()) reason = outcome == Outcome::kParameterError ? "status -1" : "status -2";
      const py::handle type = outcome == Outcome::kParameterError
                                  ? error_types().parameter_error
                                  : error_types().state_error;
      raise(type, "the library refused " + what + " (" + reason + ")");
    }
  }
}

// Describes a 2-D array of shape (frames, channels). The caller has checked
// the shape; the type is checked here too, since this module is reachable
// on its own.
SampleView view_of(const py::array& samples) {
  if (samples.ndim() != 2) throw py::value_error("samples must be 2-D (frames, channels)");
  SampleView view;
  if (py::isinstance<py::array_t<float>>(samples)) {
    view.type = SampleType::kFloat32;
  } else if (py::isinstance<py::array_t<double>>(samples)) {
    view.type = SampleType::kFloat64;
  } else if (py::isinstance<py::array_t<int16_t>>(samples)) {
    view.type = SampleType::kInt16;
  } else if (py::isinstance<py::array_t<int32_t>>(samples)) {
    view.type = SampleType::kInt32;
  } else {
    throw py::type_error("samples must be float32, float64, int16 or int32 in native byte order");
  }
  view.data = static_cast<const char*>(samples.data());
  view.frames = samples.shape(0);
  view.channels = static_cast<int>(samples.shape(1));
  view.frame_stride = samples.strides(0);
  view.channel_stride = samples.strides(1);
  return view;
}

void bind_engine(py::module_& module) {
  py::class_<NativeEngine>(module, "Engine",
                           "One analysis stream of the library; see audio_metrics_lite.Engine.")
      .def(py::init([](const std::string& config) {
             auto engine = std::make_unique<NativeEngine>();
             run("the configuration", [&] { return engine->start(config); });
             return engine;
           }),
           py::arg("config"))
      .def(
          "process",
          [](NativeEngine& engine, const py::array& samples, int block_frames) {
            const SampleView view = view_of(samples);
            run("a block of samples", [&] { return engine.process(view, block_frames); });
          },
          py::arg("samples"), py::arg("block_frames"))
      .def("tail", [](NativeEngine& engine) {
        run("the end of the stream", [&] { return engine.tail(); });
      })
      .def("reset", [](NativeEngine& engine) {
        run("to reset", [&] { return engine.reset(); });
      })
      .def("report_json",
           [](NativeEngine& engine) {
             std::string text;
             run("to report", [&] { return engine.report(text); });
             return text;
           })
      .def("close",
           [](NativeEngine& engine) {
             py::gil_scoped_release release;
             engine.close();
           })
      .def_property_readonly("closed",
                             [](NativeEngine& engine) {
                               py::gil_scoped_release release;
                               return engine.closed();
                             })
      .def_property_readonly("frames_copied", [](NativeEngine& engine) {
        py::gil_scoped_release release;
        return engine.frames_copied();
      });
}

// A delivery target as Python holds it: (name, LUFS, tolerance, max dBTP).
using TargetFigures = std::tuple<std::string, double, double, double>;

TargetFigures figures_of(const audio_metrics_tool::DeliveryTarget& target) {
  return {target.name, target.integrated_loudness, target.tolerance, target.max_true_peak};
}

audio_metrics_tool::DeliveryTarget target_of(const TargetFigures& figures) {
  return {std::get<0>(figures), std::get<1>(figures), std::get<2>(figures), std::get<3>(figures)};
}

nlohmann::json parsed_or_throw(const std::string& text, const char* what) {
  nlohmann::json document = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (document.is_discarded()) throw py::value_error(std::string(what) + " is not JSON text");
  return document;
}

std::vector<py::bytes> as_bytes(const std::vector<std::string>& texts) {
  return {texts.begin(), texts.end()};
}

// The program's rules for what surrounds a report (tools/report_rules), so
// that the package applies each of them the way the program does. Texts
// that may hold file names travel as bytes: names need not be UTF-8.
void bind_report_rules(py::module_& module) {
  namespace rules = audio_metrics_tool;
  module.attr("MAX_DURATION_FRAMES") = rules::kMaxDurationFrames;
  module.def("announced_duration", &rules::announced_duration, py::arg("frames"),
             py::arg("sample_rate"));
  module.def("target_presets", [] {
    std::vector<TargetFigures> presets;
    for (const auto& preset : rules::delivery_target_presets()) presets.push_back(figures_of(preset));
    return presets;
  });
  module.def(
      "parse_target",
      [](const std::string& text) {
        rules::DeliveryTarget target;
        const std::string error = rules::parse_delivery_target(text, target);
        if (!error.empty()) throw py::value_error(error);
        return figures_of(target);
      },
      py::arg("text"));
  module.def("verdict_keys", &rules::verdict_keys);
  module.def(
      "target_verdict",
      [](const TargetFigures& target, const std::string& report, std::optional<double> seconds) {
        const nlohmann::json document = parsed_or_throw(report, "the report");
        return rules::target_verdict(target_of(target), document, seconds)
            .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
      },
      py::arg("target"), py::arg("report"), py::arg("seconds"));
  module.def(
      "table_columns",
      [](bool with_target, bool with_content_hash) {
        return rules::table_columns({with_target, with_content_hash});
      },
      py::arg("with_target"), py::arg("with_content_hash"));
  module.def(
      "choose_columns",
      [](const std::vector<std::string>& wanted, const std::vector<std::string>& available) {
        std::vector<std::string> chosen;
        const std::string error = rules::choose_columns(wanted, available, chosen);
        if (!error.empty()) throw py::value_error(error);
        return chosen;
      },
      py::arg("wanted"), py::arg("available"));
  module.def(
      "table_cells",
      [](const std::vector<std::string>& columns, const std::string& file,
         std::optional<double> duration, std::optional<std::string> sha256,
         std::optional<std::string> report, std::optional<std::string> target,
         const std::vector<std::string>& warnings, const std::string& error,
         std::optional<std::string> source) {
        rules::TableRow row;
        row.file = file;
        row.duration = duration;
        row.sha256 = std::move(sha256);
        const nlohmann::json report_document =
            report ? parsed_or_throw(*report, "the report") : nlohmann::json();
        const nlohmann::json target_document =
            target ? parsed_or_throw(*target, "the verdict") : nlohmann::json();
        const nlohmann::json source_document =
            source ? parsed_or_throw(*source, "the source") : nlohmann::json();
        row.report = report ? &report_document : nullptr;
        row.target = target ? &target_document : nullptr;
        row.source = source ? &source_document : nullptr;
        row.warnings = warnings;
        row.error = error;
        return as_bytes(rules::table_cells(row, columns));
      },
      py::arg("columns"), py::arg("file"), py::arg("duration"), py::arg("sha256"),
      py::arg("report"), py::arg("target"), py::arg("warnings"), py::arg("error"),
      py::arg("source") = py::none());
  module.def(
      "delimited_row",
      [](const std::vector<std::string>& fields, const std::string& separator) {
        if (separator != "," && separator != "\t") {
          throw py::value_error("the separator is a comma or a tab");
        }
        return py::bytes(rules::delimited_row(
            fields, separator == "," ? rules::Separator::kComma : rules::Separator::kTab));
      },
      py::arg("fields"), py::arg("separator"));
  module.def(
      "report_line",
      [](const std::string& name, const std::string& report, std::optional<std::string> target,
         const std::vector<std::string>& warnings, const std::string& source) {
        return rules::file_report_line_with_target_text(name, report, target ? &*target : nullptr,
                                                        warnings, source);
      },
      py::arg("name"), py::arg("report"), py::arg("target"), py::arg("warnings"),
      py::arg("source") = "");
  module.def("error_line", &rules::file_error_line, py::arg("name"), py::arg("error"));
  module.def("json_string", &rules::json_string, py::arg("text"));
}

}  // namespace
}  // namespace audio_metrics_python

PYBIND11_MODULE(_native, module) {
  using namespace audio_metrics_python;
  module.doc() = "The audio_metrics_lite library's facade; use the audio_metrics_lite package.";
  const py::module_ errors = py::module_::import("audio_metrics_lite._errors");
  error_types().parameter_error = py::object(errors.attr("ParameterError")).release();
  error_types().state_error = py::object(errors.attr("StateError")).release();
  audio_metrics_tool::install_library_log(
      [](const std::string& line) { library_lines.push_back(line); });
  // What FFmpeg's decoders say about a damaged file is summed up in the
  // analysis's warnings; its own lines would only clutter standard error.
  audio_metrics_tool::route_ffmpeg_log(nullptr);
  module.def("version", &NORVA::RadizIzedevuDaza::RadizIzedevuDaza::version,
             "The library's version string.");
  module.def("report_revision", [] { return std::string(AML_REPORT_REVISION); },
             "SHA-256 (hex) of the reports this build writes for the golden corpus.");
  bind_engine(module);
  bind_file_reader(module, py::object(errors.attr("AudioFileError")).release(),
                   py::object(errors.attr("ParameterError")).release());
  bind_report_rules(module);
}
