/*
 * Wraps FFmpeg's demuxer, decoder and sample converter as a source of interleaved float frames.
 * FfmpegSource::open() probes the bytes, opens container and decoder, and returns a source only
 * once everything in its State is ready. From then on read() pulls: it copies out pending samples,
 * and when they run out decode_more() feeds packets to the decoder until convert() has appended a
 * frame. State carries everything between calls, including two kinds of ending: `error` makes
 * read() fail, while `stopped_by` keeps the frames already decoded and surfaces in warnings(). The
 * InputFile is borrowed through the I/O callbacks, so it must outlive the source.
 */
#include "ffmpeg_source.h"

#include "audio_formats.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>

namespace audio_metrics_tool {
namespace {

// Bytes FFmpeg may look at to find the format and the stream parameters:
// enough for every container of the table, bounded for hostile input.
constexpr int64_t kProbeBytes = 5 << 20;
// Bounds how much of the stream, in its own playing time, avformat_find_stream_info may analyse
// for missing parameters: 5 seconds.
constexpr int64_t kAnalyseMicroseconds = 5'000'000;
// 64 KiB, the size of the buffer that read_packet fills for the demuxer.
constexpr int kIoBufferBytes = 1 << 16;
// A damaged stream is given up after this many packets in a row that the
// decoder rejects, so no file can keep the reader busy without progress.
constexpr int kRejectedInARow = 256;
// The frames a compressed stream may fall short of its announced length
// without having lost bytes: an encoder's padding that the container
// counts in its length but the decoder trims.
constexpr int64_t kCodecSlackFrames = 4096;

// FFmpeg's free functions take the address of a pointer and null it; passing the deleter's own
// parameter satisfies that, here and in the deleters below.
struct FormatCloser {
  void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};
// avio_context_free leaves the buffer alone, so it goes first. It is freed through io->buffer and
// not through the pointer open() allocated, because libavformat may have swapped in another buffer
// since.
struct IoFreer {
  void operator()(AVIOContext* io) const {
    if (io != nullptr) av_freep(&io->buffer);
    avio_context_free(&io);
  }
};
struct CodecFreer {
  void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct PacketFreer {
  void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct FrameFreer {
  void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct ResamplerFreer {
  void operator()(SwrContext* context) const { swr_free(&context); }
};
struct DictionaryFreer {
  void operator()(AVDictionary* dictionary) const { av_dict_free(&dictionary); }
};

// FFmpeg's text for an error code, with its first letter lowered so that it can stand inside a
// longer message: "Invalid data found..." becomes "invalid data found...".
std::string error_text(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  std::string clause = text;
  if (!clause.empty()) clause[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(clause[0])));
  return clause;
}

// Every audio decoder FFmpeg has, comma-separated: the decoder whitelist.
const std::string& audio_decoders() {
  // Built by the first call and kept, since the set of registered decoders does not change while
  // the program runs.
  static const std::string list = [] {
    std::string names;
    void* at = nullptr;
    while (const AVCodec* codec = av_codec_iterate(&at)) {
      if (av_codec_is_decoder(codec) && codec->type == AVMEDIA_TYPE_AUDIO) {
        names += (names.empty() ? "" : ",") + std::string(codec->name);
      }
    }
    return names;
  }();
  return list;
}

// Fills FFmpeg's buffer from the InputFile. The end must be reported as AVERROR_EOF and not as 0,
// and a failure as a negated errno; EIO stands in when errno was left at 0, which would otherwise
// read as success.
int read_packet(void* opaque, uint8_t* buffer, int size) {
  const int64_t got = static_cast<InputFile*>(opaque)->read(buffer, size);
  if (got < 0) return AVERROR(errno != 0 ? errno : EIO);
  return got == 0 ? AVERROR_EOF : static_cast<int>(got);
}

// FFmpeg also uses this callback to ask for the size, which must not move the position. A negative
// size means unknown and is answered with ENOSYS. AVSEEK_FORCE is only a hint bit and is masked
// off, leaving a plain SEEK_SET, SEEK_CUR or SEEK_END for InputFile::seek.
int64_t seek_input(void* opaque, int64_t offset, int whence) {
  auto* file = static_cast<InputFile*>(opaque);
  if (whence & AVSEEK_SIZE) return file->size() >= 0 ? file->size() : AVERROR(ENOSYS);
  const int64_t at = file->seek(offset, whence & ~AVSEEK_FORCE);
  return at >= 0 ? at : AVERROR(ESPIPE);
}

// Files a container refers to (playlists, external data references) are
// never opened: only the bytes given are read.
int refuse_nested_open(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) {
  return AVERROR(EPERM);
}

// FFmpeg gives a demuxer several names in one string: "mov,mp4,m4a,3gp,3g2,mj2" yields "mov". A
// name without a comma comes back whole, and null gives an empty string.
std::string first_name(const char* names) {
  const std::string all = names != nullptr ? names : "";
  return all.substr(0, all.find(','));
}

// A container FFmpeg could not read from a pipe: MP4 and MOV keep their
// index (the moov box) where the writer put it, often at the end.
std::string needs_a_seekable_file(const char* demuxer) {
  const std::string name = first_name(demuxer) == "mov" ? "MP4" : first_name(demuxer);
  return name + " cannot be read from a pipe when its index is at the end; give the file's "
                "name instead, or redirect it (< FILE), or move the index to the front "
                "(ffmpeg -i IN -c copy -movflags +faststart OUT)";
}

// Shared by route_ffmpeg_log, which sets it, and log_line, which calls it. As a local static it is
// constructed on first use, whichever of the two comes first.
std::function<void(const std::string&)>& log_forward() {
  static std::function<void(const std::string&)> forward;
  return forward;
}

// FFmpeg's levels grow with verbosity, so anything above AV_LOG_WARNING is chatter and is dropped.
// print_prefix remembers between calls whether the last message ended its line; being per thread,
// a half-finished line on one thread does not disturb the prefix on another. A message longer than
// the buffer is cut.
void log_line(void* object, int level, const char* format, va_list arguments) {
  if (!log_forward() || level > AV_LOG_WARNING) return;
  static thread_local int print_prefix = 1;
  char line[1024];
  av_log_format_line2(object, level, format, arguments, line, sizeof line, &print_prefix);
  std::string text = line;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  if (!text.empty()) log_forward()("ffmpeg: " + text);
}

}  // namespace

// All that one open stream needs from open() to its destruction. Members are destroyed in reverse
// order of declaration, so `container` must stay below `io`: closing the container may still use
// the I/O context it was given.
struct FfmpegSource::State {
  std::string name;
  // Borrowed, never closed here; `io` holds the same pointer as its callbacks' argument.
  InputFile* file = nullptr;
  ReaderOptions options;
  std::unique_ptr<AVIOContext, IoFreer> io;
  std::unique_ptr<AVFormatContext, FormatCloser> container;
  std::unique_ptr<AVCodecContext, CodecFreer> decoder;
  std::unique_ptr<AVPacket, PacketFreer> packet;
  std::unique_ptr<AVFrame, FrameFreer> frame;
  std::unique_ptr<SwrContext, ResamplerFreer> converter;
  // The converter's input, to rebuild it when a frame's layout changes.
  int converter_format = -1;
  // A deep copy, because a layout can own memory; hence the uninit in the destructor and before
  // each overwrite.
  AVChannelLayout converter_layout{};
  // Index among all streams of the container, not among its audio streams, so that it can be
  // compared with a packet's stream_index.
  int stream = -1;
  StreamFormat format;
  SourceInfo info;
  bool exact_length = false;
  // The frames the container says it holds, for telling a cut file: the
  // stream's exact length, or the container's own (Matroska records it in
  // milliseconds); 0 when it does not say.
  int64_t container_frames = 0;
  // The container's length ends the stream: FFmpeg trims an MP4 edit
  // list's start (the encoder's priming) but not its end (the padding).
  bool stop_at_length = false;
  // Decoded frames not yet handed out, interleaved.
  std::vector<float> pending;
  // Counted in samples, not frames: everything before it has been handed out, and `pending` is
  // used up when it equals the size.
  size_t pending_at = 0;
  // Frames handed to the caller by read(), not frames decoded.
  int64_t frames_read = 0;
  int64_t non_finite = 0;
  int64_t rejected = 0;
  int rejected_in_a_row = 0;
  // The decoder has been sent its null packet: no more input follows, only the frames it still
  // holds.
  bool draining = false;
  // Stops further decoding; samples still in `pending` are handed out all the same.
  bool ended = false;
  // Why decoding ended early. It becomes a warning, or an error when not a single frame came out.
  std::string stopped_by;
  // Once set, every later read() returns -1.
  std::string error;

  ~State() { av_channel_layout_uninit(&converter_layout); }

  bool convert(const AVFrame& decoded);
  // Decodes until frames are pending or the stream ends.
  bool decode_more();
  void reject(int code, const char* step);
};

// Counts a rejection and ends the stream at the 256th in a row; the total lives on in `rejected`
// for warnings(), while the run is reset by the next packet the decoder accepts.
void FfmpegSource::State::reject(int code, const char* step) {
  ++rejected;
  if (++rejected_in_a_row >= kRejectedInARow) {
    stopped_by = std::string(step) + ": " + error_text(code);
    ended = true;
  }
}

// Appends one decoded frame to `pending` as interleaved floats. False means the stream has ended,
// with the reason in `stopped_by` for a change in the stream, or in `error` for a failed
// conversion. A sample rate of 0 means the decoder left it unset and passes.
bool FfmpegSource::State::convert(const AVFrame& decoded) {
  if (decoded.sample_rate != format.sample_rate && decoded.sample_rate != 0) {
    stopped_by = "the sample rate changes from " + std::to_string(format.sample_rate) + " to " +
                 std::to_string(decoded.sample_rate) + " Hz";
    ended = true;
    return false;
  }
  // The caller sized its buffer by format.channels, so a frame with another count cannot be handed
  // on.
  if (decoded.ch_layout.nb_channels != format.channels) {
    stopped_by = "the channel count changes mid-stream";
    ended = true;
    return false;
  }
  // The converter is built for the first frame and again whenever the sample format or layout
  // differs, for instance when two channels of unspecified order turn into a named stereo layout.
  if (!converter || decoded.format != converter_format ||
      av_channel_layout_compare(&decoded.ch_layout, &converter_layout) != 0) {
    // Only the sample format and the interleaving change; the rate never.
    SwrContext* made = nullptr;
    // The same layout serves as input and output, so channels are neither mixed nor reordered.
    AVChannelLayout layout{};
    av_channel_layout_copy(&layout, &decoded.ch_layout);
    const int status = swr_alloc_set_opts2(
        &made, &layout, AV_SAMPLE_FMT_FLT, format.sample_rate, &layout,
        static_cast<AVSampleFormat>(decoded.format), format.sample_rate, 0, nullptr);
    av_channel_layout_uninit(&layout);
    // Takes ownership before the status is looked at, so a converter that fails to initialise is
    // freed too. The test below skips swr_init when allocation failed.
    converter.reset(made);
    if (status < 0 || swr_init(converter.get()) < 0) {
      error = "cannot convert the decoded samples (" + error_text(status < 0 ? status : AVERROR(EINVAL)) + ")";
      ended = true;
      return false;
    }
    // Recorded only after success, since the comparison above relies on these describing a working
    // converter.
    converter_format = decoded.format;
    av_channel_layout_uninit(&converter_layout);
    av_channel_layout_copy(&converter_layout, &decoded.ch_layout);
  }
  // Moves unread samples to the front and makes room behind them: with 2000 samples and pending_at
  // 1500, the last 500 move to index 0 and the new frame starts at index 500. When read() drives
  // the decoding, `pending` is already used up and nothing is kept.
  const size_t kept = pending.size() - pending_at;
  std::copy(pending.begin() + static_cast<std::ptrdiff_t>(pending_at), pending.end(), pending.begin());
  pending.resize(kept + static_cast<size_t>(decoded.nb_samples) * format.channels);
  pending_at = 0;
  // Taken after the resize, which may move the storage.
  auto* out = reinterpret_cast<uint8_t*>(pending.data() + kept);
  // Input and output rates are equal, so nb_samples frames of room suffice.
  const int converted = swr_convert(converter.get(), &out, decoded.nb_samples,
                                    const_cast<const uint8_t**>(decoded.extended_data),
                                    decoded.nb_samples);
  if (converted < 0) {
    error = "cannot convert the decoded samples (" + error_text(converted) + ")";
    ended = true;
    return false;
  }
  // Trims the room to what was really written; otherwise the tail would be heard as silence.
  pending.resize(kept + static_cast<size_t>(converted) * format.channels);
  // Looks at the new samples only, so none is counted twice.
  non_finite += count_non_finite(pending.data() + kept,
                                 static_cast<int64_t>(converted) * format.channels,
                                 options.keep_non_finite);
  return true;
}

// Takes frames out of the decoder before putting packets in: each turn first asks for a frame, and
// only when the decoder answers EAGAIN is the next packet read and sent. One packet may hold
// several frames or none, which this order covers. True means `pending` has samples; false means
// the stream has ended.
bool FfmpegSource::State::decode_more() {
  while (!ended) {
    const int received = avcodec_receive_frame(decoder.get(), frame.get());
    if (received == 0) {
      const bool converted = convert(*frame);
      av_frame_unref(frame.get());
      if (!converted) return false;
      // A frame that yields no samples is passed over, because returning true with nothing pending
      // would break the promise to read().
      if (pending.size() > pending_at) return true;
      continue;
    }
    if (received == AVERROR_EOF) {
      ended = true;
      return false;
    }
    // Before draining, a decoding error costs only the damaged part and the loop goes on. While
    // draining no new packet can move the decoder forward, so the first error ends the stream.
    if (received != AVERROR(EAGAIN)) {
      reject(received, "decoding");
      if (!draining) continue;
      ended = true;
      return false;
    }
    // A draining decoder that asks for input will get none: this is the end.
    if (draining) {
      ended = true;
      return false;
    }
    const int demuxed = av_read_frame(container.get(), packet.get());
    if (demuxed < 0) {
      // The end, or bytes that are not there: what was decoded stays.
      if (demuxed != AVERROR_EOF) stopped_by = "reading the container: " + error_text(demuxed);
      draining = true;
      // The null packet switches the decoder to draining, so that frames it holds back for delay
      // still come out, also after a read error.
      avcodec_send_packet(decoder.get(), nullptr);
      continue;
    }
    // The decoder must see the packets of its own stream only, so others are released unread.
    if (packet->stream_index != stream) {
      av_packet_unref(packet.get());
      continue;
    }
    const int sent = avcodec_send_packet(decoder.get(), packet.get());
    // The decoder keeps its own reference to what it needs, so the packet is emptied at once,
    // whether or not it was accepted.
    av_packet_unref(packet.get());
    if (sent < 0 && sent != AVERROR(EAGAIN)) {
      reject(sent, "decoding");
    } else {
      // An accepted packet breaks the run: 255 rejected packets, a good one and 255 more do not
      // stop the stream.
      rejected_in_a_row = 0;
    }
  }
  return false;
}

FfmpegSource::FfmpegSource(std::unique_ptr<State> state) : state_(std::move(state)) {}
// Defined here because destroying the unique_ptr needs the complete State, which the header only
// declares.
FfmpegSource::~FfmpegSource() = default;

const StreamFormat& FfmpegSource::format() const { return state_->format; }
std::string FfmpegSource::error() const { return state_->error; }

// Works from the bytes inwards: I/O, format, container, stream, decoder, then the announced
// length. Each step hands its result to `state` as soon as it exists, so an early return frees
// what was built so far. `not_audio` becomes true only in the two format checks; later failures
// concern a recognised container.
std::unique_ptr<FfmpegSource> FfmpegSource::open(InputFile& file, const std::string& name,
                                                 const ReaderOptions& options, std::string& error,
                                                 bool& not_audio) {
  not_audio = false;
  auto state = std::make_unique<State>();
  state->name = name;
  state->file = &file;
  state->options = options;
  // Must come from av_malloc, because libavformat may free or replace it.
  auto* buffer = static_cast<unsigned char*>(av_malloc(kIoBufferBytes));
  if (buffer == nullptr) {
    error = "out of memory";
    return nullptr;
  }
  state->io.reset(avio_alloc_context(buffer, kIoBufferBytes, 0, &file, read_packet, nullptr,
                                     file.seekable() ? seek_input : nullptr));
  if (!state->io) {
    // The buffer belongs to the I/O context only once that exists; here it has no other owner.
    av_free(buffer);
    error = "out of memory";
    return nullptr;
  }
  state->io->seekable = file.seekable() ? AVIO_SEEKABLE_NORMAL : 0;

  // The format is found among the table's demuxers only.
  const AVInputFormat* found = nullptr;
  // Reads as much as it needs to recognise the format, then rewinds the I/O context over the
  // probed bytes, so that the demuxer starts at the beginning even on a pipe.
  const int probed = av_probe_input_buffer2(state->io.get(), &found, name.c_str(), nullptr, 0,
                                            kProbeBytes);
  if (probed < 0 || found == nullptr) {
    not_audio = true;
    error = "not an audio file that can be read (format not recognised)";
    return nullptr;
  }
  // The probe picks from all of FFmpeg's demuxers, so its result is checked against the table
  // before anything is opened with it.
  if (!demuxer_allowed(found->name)) {
    not_audio = true;
    error = "not an audio file that can be read (" + first_name(found->name) +
            " is not an audio format this reader opens)";
    return nullptr;
  }

  AVFormatContext* context = avformat_alloc_context();
  if (context == nullptr) {
    error = "out of memory";
    return nullptr;
  }
  // With pb set, FFmpeg reads through our callbacks and does not open `name` itself. The custom
  // I/O flag makes closing the container leave pb alone, which `io` frees.
  context->pb = state->io.get();
  context->flags |= AVFMT_FLAG_CUSTOM_IO;
  context->io_open = refuse_nested_open;
  AVDictionary* settings = nullptr;
  av_dict_set(&settings, "protocol_whitelist", "file,pipe", 0);
  // The whitelists also bind demuxers and decoders that FFmpeg opens on its own while it analyses
  // the streams.
  av_dict_set(&settings, "format_whitelist", demuxer_whitelist().c_str(), 0);
  av_dict_set(&settings, "codec_whitelist", audio_decoders().c_str(), 0);
  av_dict_set_int(&settings, "probesize", kProbeBytes, 0);
  av_dict_set_int(&settings, "analyzeduration", kAnalyseMicroseconds, 0);
  std::unique_ptr<AVDictionary, DictionaryFreer> unused_settings;
  // On failure avformat_open_input frees the context itself.
  const int opened = avformat_open_input(&context, name.c_str(), found, &settings);
  // avformat_open_input leaves the entries it did not use in `settings`; they need freeing on
  // success and on failure alike.
  unused_settings.reset(settings);
  if (opened < 0) {
    error = file.seekable() ? "cannot be opened (" + error_text(opened) + ")"
                            : needs_a_seekable_file(found->name);
    return nullptr;
  }
  // Owned by the state from here on; `context` stays as a plain shorthand.
  state->container.reset(context);
  if (const int found_info = avformat_find_stream_info(context, nullptr); found_info < 0) {
    error = file.seekable() ? "its streams cannot be read (" + error_text(found_info) + ")"
                            : needs_a_seekable_file(found->name);
    return nullptr;
  }

  // options.stream counts audio streams only, so their container indexes are collected first: with
  // video at 0 and audio at 1 and 2, audio stream 1 is container stream 2.
  std::vector<int> audio_streams;
  for (unsigned i = 0; i < context->nb_streams; ++i) {
    if (context->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) audio_streams.push_back(static_cast<int>(i));
  }
  if (audio_streams.empty()) {
    error = "has no audio stream";
    return nullptr;
  }
  if (options.stream) {
    if (*options.stream < 0 || *options.stream >= static_cast<int>(audio_streams.size())) {
      error = "has " + std::to_string(audio_streams.size()) +
              (audio_streams.size() == 1 ? " audio stream" : " audio streams") +
              "; there is no audio stream " + std::to_string(*options.stream) +
              " (they count from 0)";
      return nullptr;
    }
    state->stream = audio_streams[static_cast<size_t>(*options.stream)];
  } else {
    // FFmpeg's own choice of default stream, with the first audio stream when it has none.
    state->stream = av_find_best_stream(context, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (state->stream < 0) state->stream = audio_streams.front();
  }
  AVStream* stream = context->streams[state->stream];
  // Only the chosen stream's packets are demuxed at all.
  for (unsigned i = 0; i < context->nb_streams; ++i) {
    if (static_cast<int>(i) != state->stream) context->streams[i]->discard = AVDISCARD_ALL;
  }
  const AVCodecParameters& parameters = *stream->codecpar;
  const AVCodec* codec = avcodec_find_decoder(parameters.codec_id);
  if (codec == nullptr) {
    error = std::string("its codec ") + avcodec_get_name(parameters.codec_id) +
            " cannot be decoded";
    return nullptr;
  }
  state->decoder.reset(avcodec_alloc_context3(codec));
  if (!state->decoder) {
    error = "out of memory";
    return nullptr;
  }
  if (const int copied = avcodec_parameters_to_context(state->decoder.get(), &parameters);
      copied < 0) {
    error = "its codec parameters cannot be used (" + error_text(copied) + ")";
    return nullptr;
  }
  // The unit of the packets' timestamps, which the decoder needs to adjust them when it trims
  // samples.
  state->decoder->pkt_timebase = stream->time_base;
  AVDictionary* decoder_settings = nullptr;
  av_dict_set(&decoder_settings, "codec_whitelist", audio_decoders().c_str(), 0);
  av_dict_set(&decoder_settings, "threads", "1", 0);
  const int started = avcodec_open2(state->decoder.get(), codec, &decoder_settings);
  av_dict_free(&decoder_settings);
  if (started < 0) {
    error = std::string("its ") + codec->name + " decoder cannot start (" + error_text(started) + ")";
    return nullptr;
  }
  // Checked after avcodec_open2, because a decoder may settle its channel layout and rate only
  // when it starts.
  const int channels = state->decoder->ch_layout.nb_channels;
  if (channels > 2) {
    char layout[64] = {};
    av_channel_layout_describe(&state->decoder->ch_layout, layout, sizeof layout);
    // A layout without a name reads "3 channels", which says nothing more.
    const bool named = state->decoder->ch_layout.order != AV_CHANNEL_ORDER_UNSPEC;
    error = "has " + std::to_string(channels) + " channels" +
            (named ? std::string(" (") + layout + ")" : std::string()) +
            "; only mono and stereo can be analysed";
    return nullptr;
  }
  if (channels < 1) {
    error = "has no channels";
    return nullptr;
  }
  // The rate is a divisor in the length calculations below, so it must be positive.
  if (state->decoder->sample_rate < 1) {
    error = "has no valid sample rate";
    return nullptr;
  }
  state->packet.reset(av_packet_alloc());
  state->frame.reset(av_frame_alloc());
  if (!state->packet || !state->frame) {
    error = "out of memory";
    return nullptr;
  }

  StreamFormat& format = state->format;
  format.sample_rate = state->decoder->sample_rate;
  format.channels = channels;
  // A length estimated from the bit rate is no announcement.
  state->exact_length = stream->duration != AV_NOPTS_VALUE && stream->duration > 0 &&
                        context->duration_estimation_method != AVFMT_DURATION_FROM_BITRATE;
  // Converts the duration from the stream's time base to frames: 10000 in units of 1/1000 s at
  // 44100 Hz is 441000 frames. Without an exact length format.frames is not set, and a duration
  // derived from the stream goes to container_frames alone, where it serves only the truncation
  // check.
  if (state->exact_length) {
    format.frames = av_rescale_q(stream->duration, stream->time_base, AVRational{1, format.sample_rate});
    state->container_frames = format.frames;
  } else if (context->duration != AV_NOPTS_VALUE && context->duration > 0 &&
             context->duration_estimation_method == AVFMT_DURATION_FROM_STREAM) {
    state->container_frames =
        av_rescale_q(context->duration, AVRational{1, AV_TIME_BASE}, AVRational{1, format.sample_rate});
  }
  SourceInfo& info = state->info;
  info.container = first_name(found->name);
  // FFmpeg's one demuxer for MP4 and MOV is listed first as "mov". Stopping at the length needs an
  // exact one, because read() takes format.frames as its limit.
  if (info.container == "mov") {
    info.container = "mp4";
    state->stop_at_length = state->exact_length;
  }
  info.codec = avcodec_get_name(parameters.codec_id);
  // The stream's own rate comes first; the container's covers all its streams and is only a
  // substitute.
  const int64_t bit_rate = parameters.bit_rate > 0 ? parameters.bit_rate : context->bit_rate;
  if (bit_rate > 0) info.bit_rate = bit_rate;
  info.sample_rate = format.sample_rate;
  info.channels = channels;
  return std::unique_ptr<FfmpegSource>(new FfmpegSource(std::move(state)));
}

// Returns fewer frames than asked only at the end of the stream, 0 after it, and -1 on an error.
// With stop_at_length the request is cut to what the announced length leaves: 900 of 1000 frames
// read and 200 asked gives 100, then 0.
int64_t FfmpegSource::read(float* interleaved, int64_t frames) {
  State& s = *state_;
  const int channels = s.format.channels;
  if (s.stop_at_length) frames = std::min(frames, s.format.frames - s.frames_read);
  int64_t got = 0;
  while (got < frames) {
    // Leaving the loop keeps what this call has already copied.
    if (s.pending.size() == s.pending_at && !s.decode_more()) break;
    const int64_t available = static_cast<int64_t>(s.pending.size() - s.pending_at) / channels;
    const int64_t taken = std::min(available, frames - got);
    std::copy_n(s.pending.begin() + static_cast<std::ptrdiff_t>(s.pending_at), taken * channels,
                interleaved + got * channels);
    s.pending_at += static_cast<size_t>(taken * channels);
    got += taken;
  }
  // A stream that broke off before its first frame has nothing to warn about, so the reason turns
  // into an error.
  if (got == 0 && s.frames_read == 0 && s.error.empty() && !s.stopped_by.empty()) {
    // An MP4 whose index follows its samples cannot go back to them in a pipe.
    s.error = !s.file->seekable() && s.info.container == "mp4"
                  ? needs_a_seekable_file("mov")
                  : "read error after 0 frames (" + s.stopped_by + ")";
  }
  if (!s.error.empty()) return -1;
  s.frames_read += got;
  return got;
}

// Compares against frames_read, so it is meaningful only after read() has reached the end;
// earlier, frames not yet asked for would count as missing.
std::vector<std::string> FfmpegSource::warnings() const {
  const State& s = *state_;
  std::vector<std::string> found;
  const std::string read_text = std::to_string(s.frames_read);
  const bool announced = s.format.frames > 0;
  // A known reason for stopping outranks the length check. That check allows 4096 frames: of
  // 441000, reading 437000 is 4000 short and passes, reading 436000 is 5000 short and is reported.
  // An unknown length of 0 never triggers it.
  if (!s.stopped_by.empty()) {
    found.push_back("damaged or truncated: decoding stopped after " + read_text +
                    (announced ? " of the " + std::to_string(s.format.frames) +
                                     " frames its header announces"
                               : " frames") +
                    " (" + s.stopped_by + ")");
  } else if (s.rejected == 0 && s.container_frames - s.frames_read > kCodecSlackFrames) {
    // (Rejected packets explain a shortfall without any byte missing.)
    found.push_back("truncated: " + read_text + " of the " + std::to_string(s.container_frames) +
                    " frames its header announces");
  }
  if (s.rejected > 0) {
    found.push_back(std::to_string(s.rejected) +
                    (s.rejected == 1 ? " damaged packet was" : " damaged packets were") +
                    " skipped (the decoder rejected them)");
  }
  if (s.non_finite > 0) {
    found.push_back(s.options.keep_non_finite
                        ? "contains " + std::to_string(s.non_finite) + " NaN or infinite samples"
                        : std::to_string(s.non_finite) +
                              " NaN or infinite samples replaced by silence");
  }
  return found;
}

SourceInfo FfmpegSource::source_info() const {
  SourceInfo info = state_->info;
  // The frames handed out so far, not the announced length.
  info.frames = state_->frames_read;
  return info;
}

// The callback is process-wide and replaces FFmpeg's default, which prints to standard error; that
// is why an empty `forward` silences it.
void route_ffmpeg_log(std::function<void(const std::string&)> forward) {
  log_forward() = std::move(forward);
  av_log_set_callback(log_line);
}

}  // namespace audio_metrics_tool
