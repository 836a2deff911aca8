// The one table of the file formats the reader opens: the file name
// extensions that directory scans (audio-metrics -r, the catalog's scan, the
// shell completion) take for audio, and the FFmpeg demuxers a file may be
// opened with. Nothing outside it is ever probed: no playlists, no concat
// lists, no images, no devices.
#ifndef AUDIO_FILE_READER_AUDIO_FORMATS_H
#define AUDIO_FILE_READER_AUDIO_FORMATS_H

#include <string>
#include <vector>

namespace audio_metrics_tool {

struct AudioFormat {
  // Lower case, with the dot: ".m4a".
  const char* extension;
  // The FFmpeg demuxer for it; empty where only libsndfile reads it.
  const char* demuxer;
};

const std::vector<AudioFormat>& audio_formats();

// Whether `name` ends in an extension of the table, in any case.
bool has_audio_extension(const std::string& name);

// The distinct demuxers of the table, comma-separated, as FFmpeg's
// "format_whitelist" takes them.
std::string demuxer_whitelist();

// Whether the FFmpeg demuxer named `names` (FFmpeg's comma-separated list,
// "mov,mp4,m4a,3gp,3g2,mj2") is one of the table's.
bool demuxer_allowed(const std::string& names);

}  // namespace audio_metrics_tool

#endif  // AUDIO_FILE_READER_AUDIO_FORMATS_H
