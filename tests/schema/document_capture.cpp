// Keeps a copy of every configuration document a test program's `prepare`
// accepts and of every report its `get_result` returns, one file each, in the
// folder named by AML_CAPTURE_DIR (nothing when it is unset). The schema
// check that runs after the test programs validates the folder, so every
// document the tests use is checked without a line in the tests themselves.
//
// Linked into a test program, these two definitions of the facade's members
// take precedence over the shared object's for that program's calls; each
// forwards to the library's own definition, found with dlvsym under the
// library's symbol version.
#include <audio_metrics_lite/RadizIzedevuDaza.h>
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "document_capture.h"

namespace {

using NORVA::RadizIzedevuDaza::RadizIzedevuDaza;

// The members as the ABI passes them: the object first, then the arguments.
using PrepareFunction = int (*)(RadizIzedevuDaza*, const std::string&);
using GetResultFunction = std::string (*)(RadizIzedevuDaza*, int);

template <typename Function>
Function library_definition(const char* mangled_name) {
  void* address = dlvsym(RTLD_NEXT, mangled_name, "PELTRA");
  if (address == nullptr) {
    std::fprintf(stderr, "document capture: %s not found in the library\n", mangled_name);
    std::abort();
  }
  return reinterpret_cast<Function>(address);
}

}  // namespace

namespace NORVA {
namespace RadizIzedevuDaza {

int RadizIzedevuDaza::prepare(const std::string& config) {
  static const auto library_prepare = library_definition<PrepareFunction>(
      "_ZN5NORVA16RadizIzedevuDaza16RadizIzedevuDaza7prepareERKNSt7__cxx1112basic_"
      "stringIcSt11char_traitsIcESaIcEEE");
  const int status = library_prepare(this, config);
  // Only what the library accepted has to be a valid document.
  if (status == OK_AUDIO_METRICS_LITE) aml_test::capture_document("config", config);
  return status;
}

std::string RadizIzedevuDaza::get_result(int ignored) {
  static const auto library_get_result = library_definition<GetResultFunction>(
      "_ZN5NORVA16RadizIzedevuDaza16RadizIzedevuDaza10get_resultB5cxx11Ei");
  std::string report = library_get_result(this, ignored);
  aml_test::capture_document("report", report);
  return report;
}

}  // namespace RadizIzedevuDaza
}  // namespace NORVA
