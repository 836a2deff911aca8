/*
 * Holds the table of file formats and answers questions about it. has_audio_extension() matches
 * file names against the extension column, while demuxer_whitelist() and demuxer_allowed() use the
 * demuxer column. All of them go through audio_formats(), so a new row takes effect everywhere at
 * once.
 */
#include "audio_formats.h"

#include <algorithm>
#include <cctype>
#include <set>
#include <sstream>

namespace audio_metrics_tool {

const std::vector<AudioFormat>& audio_formats() {
  static const std::vector<AudioFormat> formats = {
      // PCM and lossless containers.
      {".wav", "wav"}, {".wave", "wav"}, {".bwf", "wav"}, {".rf64", "wav"}, {".w64", "w64"},
      {".aif", "aiff"}, {".aiff", "aiff"}, {".aifc", "aiff"}, {".au", "au"}, {".snd", "au"},
      {".caf", "caf"}, {".flac", "flac"}, {".wv", "wv"}, {".ape", "ape"},
      // Compressed audio, raw streams and containers.
      {".mp3", "mp3"}, {".mp2", "mp3"}, {".ogg", "ogg"}, {".oga", "ogg"}, {".opus", "ogg"},
      {".m4a", "mov"}, {".m4b", "mov"}, {".mp4", "mov"}, {".mov", "mov"}, {".3gp", "mov"},
      {".3g2", "mov"}, {".aac", "aac"}, {".adts", "aac"}, {".mka", "matroska"},
      {".mkv", "matroska"}, {".webm", "matroska"}, {".wma", "asf"}, {".asf", "asf"},
      {".wmv", "asf"}, {".ac3", "ac3"}, {".eac3", "eac3"}, {".ec3", "eac3"},
      {".amr", "amr"}, {".awb", "amrwb"}, {".ts", "mpegts"}, {".m2ts", "mpegts"},
      {".mts", "mpegts"},
      // Formats of libsndfile's alone.
      {".avr", ""}, {".htk", ""}, {".iff", ""}, {".mat", ""}, {".mpc", ""}, {".nist", ""},
      {".paf", ""}, {".pvf", ""}, {".sd2", ""}, {".sds", ""}, {".sf", ""}, {".svx", ""},
      {".voc", ""}, {".vox", ""}, {".wve", ""}, {".xi", ""},
  };
  return formats;
}

// Looks only at what follows the last dot, lower-cased: "take.1.WAV" is looked up as ".wav". A dot
// before the last slash belongs to a folder, so "a.wav/notes" has no extension.
bool has_audio_extension(const std::string& name) {
  const auto dot = name.rfind('.');
  const auto slash = name.rfind('/');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return false;
  std::string extension = name.substr(dot);
  // Taking unsigned char matters: std::tolower is undefined for negative values, which bytes of a
  // UTF-8 name can have.
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  const auto& formats = audio_formats();
  return std::any_of(formats.begin(), formats.end(),
                     [&](const AudioFormat& format) { return extension == format.extension; });
}

std::string demuxer_whitelist() {
  // Many extensions share a demuxer; the set keeps each name once, in sorted order.
  std::set<std::string> names;
  for (const auto& format : audio_formats()) {
    // Rows without a demuxer are left out, or the list would hold an empty entry.
    if (*format.demuxer != '\0') names.insert(format.demuxer);
  }
  std::string list;
  for (const auto& name : names) list += (list.empty() ? "" : ",") + name;
  return list;
}

bool demuxer_allowed(const std::string& names) {
  std::istringstream list(names);
  std::string name;
  while (std::getline(list, name, ',')) {
    for (const auto& format : audio_formats()) {
      // Whole names are compared, and one match is enough: "mov,mp4,m4a" passes through "mov".
      if (name == format.demuxer) return true;
    }
  }
  return false;
}

}  // namespace audio_metrics_tool
