// The report document: its frame, one builder per section and the text form.
#ifndef AUDIO_METRICS_LITE_REPORT_H
#define AUDIO_METRICS_LITE_REPORT_H

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "engine_config.h"
#include "result_records.h"

namespace NORVA {
namespace RadizIzedevuDaza {

class ClipDetection;
class LoudnessMeter;
class PhaseCheck;
class RMS;
class CutoffFreq;
class TruePeakMeter;

extern const char kLibraryVersion[];

// "version" and "audio_params".
void add_report_frame(nlohmann::json& report, int32_t num_channels, int32_t sample_rate);

// Each builder fills its record from the processor first, then writes its
// section from the record.
void add_clipping_section(nlohmann::json& report, const ClipDetection& clip,
                          ClipResult& result);
// With `options.current_loudness` the section also holds the momentary and
// short-term loudness of the last completed step.
void add_loudness_section(nlohmann::json& report, const LoudnessMeter& meter,
                          const LoudnessOptions& options, LoudnessResult& result);
// Adds "true_peak", "true_peak_left" and, in stereo, "true_peak_right" to
// the "loudness" section, which must exist.
void add_true_peak_keys(nlohmann::json& report, const TruePeakMeter& meter,
                        int32_t num_channels);
void add_phase_check_section(nlohmann::json& report, PhaseCheck& phase,
                             PhaseResult& result);
void add_rms_stats_section(nlohmann::json& report, const RMS& rms, int32_t num_channels,
                           RmsResult& result);
void add_cutoff_frequency_section(nlohmann::json& report, CutoffFreq& cutoff,
                                  CutoffResult& result);

// Compact text: no whitespace, keys in byte order, floats in the shortest
// form that reads back to the same double, NaN and infinity as null.
std::string serialize_report(const nlohmann::json& report);

}  // namespace RadizIzedevuDaza
}  // namespace NORVA

#endif  // AUDIO_METRICS_LITE_REPORT_H
