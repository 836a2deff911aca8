/*
 * Splits RATE:CHANNELS:ENCODING at its first two colons and checks the fields from left to right,
 * so the message names the first bad one. The encoding is looked up in a table that supplies
 * libsndfile's subtype and the sample size.
 */
#include "raw_pcm_format.h"

#include <sndfile.h>

#include "number_text.h"

namespace audio_metrics_tool {
namespace {

struct Encoding {
  const char* name;
  int subtype;
  // Bytes of one sample of one channel; a stereo s24le frame therefore takes 2 * 3 = 6.
  int bytes;
};

// Little-endian only: what Android's AudioRecord and most capture tools dump.
constexpr Encoding kEncodings[] = {
    {"s16le", SF_FORMAT_PCM_16, 2}, {"s24le", SF_FORMAT_PCM_24, 3},
    {"s32le", SF_FORMAT_PCM_32, 4}, {"f32le", SF_FORMAT_FLOAT, 4},
    {"f64le", SF_FORMAT_DOUBLE, 8},
};

// The same bound as a configuration document's "sample_rate"; the library
// itself says which rates it analyses.
constexpr long kMaxRawSampleRate = 1000000000;

// "s16le, s24le, ...", for the messages.
std::string encoding_names() {
  std::string names;
  for (const auto& encoding : kEncodings) {
    if (!names.empty()) names += ", ";
    names += encoding.name;
  }
  return names;
}

}  // namespace

std::string parse_raw_pcm_format(const std::string& text, RawPcmFormat& format) {
  const std::string usage = "--raw wants RATE:CHANNELS:ENCODING (for example 48000:1:s16le; "
                            "ENCODING one of " + encoding_names() + "), not '" + text + "'";
  const auto first = text.find(':');
  // Without a first colon this stays npos too, so the one test below covers both missing
  // separators.
  const auto second = first == std::string::npos ? first : text.find(':', first + 1);
  if (second == std::string::npos) return usage;
  RawPcmFormat parsed;
  if (!parse_whole_number(text.substr(0, first), 1, kMaxRawSampleRate, parsed.sample_rate)) {
    return "--raw: the sample rate must be a whole number of Hz from 1 to " +
           std::to_string(kMaxRawSampleRate) + ", not '" + text.substr(0, first) + "'";
  }
  // For "48000:1:s16le" the colons are at 5 and 7, so this takes one character from 6, "1", and
  // the encoding starts at 8.
  const std::string channels = text.substr(first + 1, second - first - 1);
  if (!parse_whole_number(channels, 1, 2, parsed.channels)) {
    return "--raw: the channel count must be 1 or 2, not '" + channels + "'";
  }
  // Takes all the rest, so a third colon ends up in the encoding and is refused as unknown.
  parsed.encoding = text.substr(second + 1);
  for (const auto& encoding : kEncodings) {
    if (parsed.encoding == encoding.name) {
      parsed.sndfile_format = SF_FORMAT_RAW | encoding.subtype | SF_ENDIAN_LITTLE;
      parsed.bytes_per_sample = encoding.bytes;
      // The caller's format is written only here, after every field has passed; on an error it
      // keeps its old value.
      format = parsed;
      return "";
    }
  }
  return "--raw: unknown encoding '" + parsed.encoding + "' (choose from " + encoding_names() +
         ")";
}

}  // namespace audio_metrics_tool
