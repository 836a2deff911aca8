// Copies of the documents a test program uses, for the schema check.
#ifndef AUDIO_METRICS_LITE_TESTS_SCHEMA_DOCUMENT_CAPTURE_H
#define AUDIO_METRICS_LITE_TESTS_SCHEMA_DOCUMENT_CAPTURE_H

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace aml_test {

// Writes `text` to a file of its own in the folder named by AML_CAPTURE_DIR;
// does nothing when the variable is unset or the text is empty. `kind` is
// "config" (a configuration document), "report" (a report) or "output" (a
// program's standard output, which may hold reports, configurations or any
// other text).
inline void capture_document(const char* kind, const std::string& text) {
  static const char* const folder = std::getenv("AML_CAPTURE_DIR");
  static std::atomic<unsigned> count{0};
  if (folder == nullptr || *folder == '\0' || text.empty()) return;
  const std::string path = std::string(folder) + "/" + kind + "-" + std::to_string(getpid()) +
                           "-" + std::to_string(count.fetch_add(1)) + ".txt";
  if (std::FILE* file = std::fopen(path.c_str(), "wb")) {
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
  }
}

}  // namespace aml_test

#endif  // AUDIO_METRICS_LITE_TESTS_SCHEMA_DOCUMENT_CAPTURE_H
