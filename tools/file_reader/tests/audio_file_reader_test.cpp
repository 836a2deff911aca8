/*
 * Runs the file reader end to end on real files: each test writes a signal with libsndfile, often
 * converts it with a command-line encoder, and reads it back through read_all, which gathers
 * samples, warnings, source details and the digest. The encoders run through the shell, so most
 * tests need tools such as ffmpeg, lame or oggenc on the path, and a failed command ends the test
 * at its ASSERT. The files live in a ScratchDir owned by the test, so paths are built from it and
 * hold only while it exists. Some tests go below the reader, to InputFile for hashing and to the
 * format table for names.
 */
#include "audio_file_reader.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "audio_formats.h"
#include "input_file.h"
#include "reader_test_support.h"

namespace audio_metrics_tool {
namespace {

using reader_test::read_all;
using reader_test::run;
using reader_test::ScratchDir;

// The measurement behind the choice of decoder for PCM and lossless files:
// FFmpeg and libsndfile hand over the same float samples for every sample
// format, so either keeps the reports; libsndfile stays for them because
// its header log tells exactly how many bytes a cut file lacks.
TEST(AudioFileReader, FfmpegAndLibsndfileGiveTheSameSamplesOfLosslessFiles) {
  ScratchDir dir;
  struct Case {
    const char* file;
    int format;
  };
  const Case cases[] = {
      {"u8.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_U8},
      {"s16.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16},
      {"s24.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24},
      {"s32.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_32},
      {"f32.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT},
      {"f64.wav", SF_FORMAT_WAV | SF_FORMAT_DOUBLE},
      {"s16.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16},
      {"s24.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_24},
      {"s16.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
      {"s24.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24},
  };
  // 44137 frames are ten blocks of 4096 and a last one of 3177, so read_all also meets a short
  // final block.
  const auto samples = reader_test::test_signal(44100, 2, 44100 + 37);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string path = dir.file(c.file);
    ASSERT_TRUE(reader_test::write_sound_file(path, c.format, 44100, 2, samples));
    // Default options leave the decoder to the reader; the second read below forces FFmpeg on the
    // same file.
    const auto chosen = read_all(path);
    ReaderOptions ffmpeg;
    ffmpeg.decoder = DecoderChoice::kFfmpeg;
    const auto by_ffmpeg = read_all(path, ffmpeg);
    ASSERT_EQ(chosen.error, "");
    ASSERT_EQ(by_ffmpeg.error, "");
    // Only the length is compared with the source signal, because the integer formats round the
    // samples when they are written. Exact equality is asked of the two decoders alone.
    EXPECT_EQ(chosen.samples.size(), samples.size());
    // This has to be an ASSERT: memcmp below reads chosen.samples.size() floats from both buffers
    // and would run past the end of a shorter one.
    ASSERT_EQ(by_ffmpeg.samples.size(), chosen.samples.size());
    // Comparing bytes is stricter than comparing floats: 0.0 and -0.0 would count as different.
    EXPECT_EQ(std::memcmp(by_ffmpeg.samples.data(), chosen.samples.data(),
                          chosen.samples.size() * sizeof(float)),
              0);
    EXPECT_EQ(chosen.warnings, std::vector<std::string>{});
    EXPECT_EQ(by_ffmpeg.warnings, std::vector<std::string>{});
  }
}

// N frames in, N frames out, where the format records the encoder's delay
// and padding; never a false "truncated".
TEST(AudioFileReader, EncoderDelayAndPaddingAreRemoved) {
  ScratchDir dir;
  const std::string wav48 = dir.file("source48.wav");
  const std::string wav44 = dir.file("source44.wav");
  // The length fits no whole number of codec frames, so the encoder has to pad: 96101 is 83 MP3
  // frames of 1152 with 485 left over, or 100 Opus packets of 960 with 101 left over. Padding left
  // in would show up as extra frames.
  constexpr int64_t kFrames48 = 96101;
  // Three seconds at 44100 Hz, which is 129 AAC frames of 1024 with 204 left over.
  constexpr int64_t kFrames44 = 132300;
  ASSERT_TRUE(reader_test::write_sound_file(wav48, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 2,
                                            reader_test::test_signal(48000, 2, kFrames48)));
  ASSERT_TRUE(reader_test::write_sound_file(wav44, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2,
                                            reader_test::test_signal(44100, 2, kFrames44)));
  struct Case {
    const char* file;
    // Everything before the output path, with a trailing space so that the path can be appended
    // directly.
    std::string command;
    int64_t frames;
    const char* codec;
  };
  const Case cases[] = {
      {"lame.mp3", "lame --quiet " + wav48 + " ", kFrames48, "mp3"},
      {"opusenc.opus", "opusenc --quiet " + wav48 + " ", kFrames48, "opus"},
      {"oggenc.ogg", "oggenc -Q -o ", kFrames48, "vorbis"},
      {"ffmpeg.m4a", "ffmpeg -v error -y -i " + wav44 + " -c:a aac ", kFrames44, "aac"},
      {"ffmpeg.webm", "ffmpeg -v error -y -i " + wav48 + " -c:a libopus ", kFrames48, "opus"},
      {"ffmpeg_alac.m4a", "ffmpeg -v error -y -i " + wav48 + " -c:a alac ", kFrames48, "alac"},
      {"wavpack.wv", "wavpack -q " + wav48 + " -o ", kFrames48, "wavpack"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string path = dir.file(c.file);
    // oggenc names its output before the input.
    const std::string command = std::string(c.file) == "oggenc.ogg" ? c.command + path + " " + wav48
                                                                    : c.command + path;
    ASSERT_TRUE(run(command)) << command;
    const auto back = read_all(path);
    // Stops before the division below: when the file can't be opened, read_all returns with
    // channels still 0.
    ASSERT_EQ(back.error, "");
    EXPECT_EQ(static_cast<int64_t>(back.samples.size()) / back.channels, c.frames);
    EXPECT_EQ(back.warnings, std::vector<std::string>{});
    EXPECT_EQ(back.source.codec, c.codec);
    // The length reported in the source details is checked apart from the number of samples
    // delivered, since either could be wrong alone.
    EXPECT_EQ(back.source.frames, c.frames);
    EXPECT_TRUE(back.source.bit_rate.has_value());
  }
}

// The digest of the bytes as the decoder reads them equals the file's,
// also where the demuxer seeks (MP4 with its index at the end) or stops
// before the end (trailing tags).
TEST(AudioFileReader, HashIsTheSha256OfTheWholeFile) {
  ScratchDir dir;
  const std::string wav = dir.file("a.wav");
  ASSERT_TRUE(reader_test::write_sound_file(wav, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2,
                                            reader_test::test_signal(44100, 2, 50000)));
  ASSERT_TRUE(run("ffmpeg -v error -y -i " + wav + " -c:a aac " + dir.file("end.m4a")));
  // The faststart flag moves the MP4 index in front of the audio, so the two m4a files make the
  // demuxer read in a different order.
  ASSERT_TRUE(run("ffmpeg -v error -y -i " + wav + " -c:a aac -movflags +faststart " +
                  dir.file("front.m4a")));
  // An ID3v1 tag sits in the last 128 bytes, behind the final MP3 frame, so the digest must cover
  // bytes that hold no audio.
  ASSERT_TRUE(run("lame --quiet --id3v1-only --tt title " + wav + " " + dir.file("a.mp3")));
  ASSERT_TRUE(run("flac -s -o " + dir.file("a.flac") + " " + wav));
  ASSERT_TRUE(run("oggenc -Q -o " + dir.file("a.ogg") + " " + wav));
  for (const char* name : {"a.wav", "end.m4a", "front.m4a", "a.mp3", "a.flac", "a.ogg"}) {
    SCOPED_TRACE(name);
    ReaderOptions options;
    options.hash = true;
    const auto back = read_all(dir.file(name), options);
    ASSERT_EQ(back.error, "");
    EXPECT_EQ(back.sha256, reader_test::sha256_of(reader_test::read_bytes(dir.file(name))));
  }
  EXPECT_EQ(read_all(wav).sha256, "") << "only when asked for";
}

// A file many times the hashing queue, read in small pieces with a jump
// ahead and back: the digest covers what was read, what was jumped over
// and the unread rest, each byte once.
TEST(AudioFileReader, HashCoversSkippedAndUnreadBytesOfALargeFile) {
  ScratchDir dir;
  std::string bytes(5 << 20, '\0');
  // The product is shifted and cut to its low byte, giving varied content instead of a constant
  // fill: byte 0 is 0 and byte 1 is 0xBB.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 2654435761u) >> 13);
  const std::string path = dir.file("large.bin");
  reader_test::write_bytes(path, bytes);
  std::string error;
  auto input = InputFile::open(path, error);
  ASSERT_NE(input, nullptr) << error;
  // Hashing is requested on InputFile itself, with no decoder in between, so the test alone
  // decides the order of reads and seeks.
  input->hash_contents();
  // The piece size does not divide 1 MiB: with full reads the loop below ends after 257 pieces, at
  // byte 1051901, a little past the mark.
  std::vector<char> piece(4093);
  while (input->position() < (1 << 20)) ASSERT_GT(input->read(piece.data(), 4093), 0);
  // Leaves a gap of about 2 MiB that no read call touches but that still belongs in the digest.
  ASSERT_EQ(input->seek(3 << 20, SEEK_SET), 3 << 20);
  ASSERT_EQ(input->read(piece.data(), 4093), 4093);
  // Goes back over bytes 1000 to 5092, which were already read once and must not enter the digest
  // a second time.
  ASSERT_EQ(input->seek(1000, SEEK_SET), 1000);
  ASSERT_EQ(input->read(piece.data(), 4093), 4093);
  // The furthest read ended at byte 3149821 of 5242880, so roughly the last 2 MiB are still unread
  // when the digest is asked for.
  EXPECT_EQ(input->sha256(), reader_test::sha256_of(bytes));
  EXPECT_EQ(input->sha256(), reader_test::sha256_of(bytes)) << "asked again";
}

// A reader closed half-way with hashing on (an error, a cancelled scan)
// stops its hashing thread: no hang, nothing left behind.
TEST(AudioFileReader, ClosingAHashingReaderMidFileStopsTheHashing) {
  ScratchDir dir;
  const std::string wav = dir.file("long.wav");
  ASSERT_TRUE(reader_test::write_sound_file(wav, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 2,
                                            reader_test::test_signal(48000, 2, 48000 * 30)));
  ReaderOptions options;
  options.hash = true;
  // Closes before any read, after one block, and after 200 blocks, which is 819200 of the 1440000
  // frames. All blocks are therefore full, and the file is never read to its end.
  for (int blocks : {0, 1, 200}) {
    SCOPED_TRACE(blocks);
    std::string error;
    bool not_audio = false;
    // The reader is destroyed at the end of each pass without sha256() being called, which is the
    // case under test. A hashing thread that did not stop would show as a test that hangs.
    auto reader = AudioFileReader::open(wav, options, error, not_audio);
    ASSERT_NE(reader, nullptr) << error;
    std::vector<float> block(4096 * 2);
    for (int i = 0; i < blocks; ++i) ASSERT_EQ(reader->read(block.data(), 4096), 4096);
  }
}

// A listener on 127.0.0.1 that counts the connections it is offered.
class Listener {
 public:
  Listener() {
    // Non-blocking and closed on exec, so the encoders started by other commands do not inherit
    // the socket.
    socket_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in address{};
    // The port stays 0 from the zeroed struct, so the system picks a free one. getsockname then
    // writes it back into the address, which is why it must follow bind.
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (::bind(socket_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        ::listen(socket_, 4) != 0 ||
        ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
      // ASSERT macros return from the function and can't be used in a constructor, so the failure
      // is recorded and construction goes on.
      ADD_FAILURE() << "no listener on 127.0.0.1";
    }
    port_ = ntohs(address.sin_port);
  }
  ~Listener() { ::close(socket_); }
  int port() const { return port_; }
  // Whether a connection is waiting, after at most 100 ms.
  bool was_contacted() const {
    // The kernel completes connections to a listening socket by itself, and one that waits to be
    // accepted makes the socket readable. Nothing here accepts, so a single check at the end of a
    // test is enough. A timeout gives 0, which reads as not contacted.
    pollfd waiting{socket_, POLLIN, 0};
    return ::poll(&waiting, 1, 100) > 0;
  }

 private:
  int socket_ = -1;
  int port_ = 0;
};

// Files that refer to other files or to the network are refused, and what
// they refer to is never read.
TEST(AudioFileReader, PlaylistsAndConcatListsAreRefused) {
  ScratchDir dir;
  Listener listener;
  const std::string wav = dir.file("local.wav");
  // The target is a real, readable file, so a list that was followed would yield samples and a
  // refusal can't be put down to a missing target.
  ASSERT_TRUE(reader_test::write_sound_file(wav, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 8000, 1,
                                            reader_test::test_signal(8000, 1, 8000)));
  const std::string url = "http://127.0.0.1:" + std::to_string(listener.port()) + "/a.wav";
  for (const std::string& target : {wav, url}) {
    SCOPED_TRACE(target);
    // The last name puts an audio extension on the same playlist text, so a harmless name must not
    // get it through.
    for (const char* name : {"list.m3u8", "list.m3u", "list.wav"}) {
      const std::string playlist = dir.file(name);
      reader_test::write_bytes(playlist, "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:1.0,\n" +
                                             target + "\n#EXT-X-ENDLIST\n");
      const auto back = read_all(playlist);
      EXPECT_NE(back.error, "") << name;
      EXPECT_TRUE(back.samples.empty());
    }
    const std::string concat = dir.file("list.ffconcat");
    reader_test::write_bytes(concat, "ffconcat version 1.0\nfile '" + target + "'\n");
    EXPECT_NE(read_all(concat).error, "");
  }
  // FFmpeg would take this string for its concat protocol. The expected error shows that the whole
  // string is looked up as one path.
  EXPECT_EQ(read_all("concat:" + wav + "|" + wav).error, "no such file")
      << "a name is a file's name, never a protocol";
  EXPECT_EQ(read_all(url).error, "no such file");
  // Checked last so that it covers the playlists, the concat list and the bare URL together.
  EXPECT_FALSE(listener.was_contacted());
}

// Damaged files of every format: a report with a warning or a clear error,
// never a crash or a hang.
TEST(AudioFileReader, DamagedFilesGiveAWarningOrAnError) {
  ScratchDir dir;
  const std::string wav = dir.file("whole.wav");
  ASSERT_TRUE(reader_test::write_sound_file(wav, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2,
                                            reader_test::test_signal(44100, 2, 88200)));
  const std::vector<std::pair<std::string, std::string>> made = {
      {"whole.flac", "flac -s -o OUT " + wav},
      {"whole.mp3", "lame --quiet " + wav + " OUT"},
      {"whole.ogg", "oggenc -Q -o OUT " + wav},
      {"whole.opus", "opusenc --quiet " + wav + " OUT"},
      {"whole.m4a", "ffmpeg -v error -y -i " + wav + " -c:a aac OUT"},
      {"whole.webm", "ffmpeg -v error -y -i " + wav + " -c:a libopus OUT"},
      {"whole.wma", "ffmpeg -v error -y -i " + wav + " -c:a wmav2 OUT"},
      {"whole.ac3", "ffmpeg -v error -y -i " + wav + " -c:a ac3 OUT"},
      {"whole.aac", "ffmpeg -v error -y -i " + wav + " -c:a aac OUT"},
      {"whole.wv", "wavpack -q " + wav + " -o OUT"},
  };
  // The WAV is damaged as well, beside everything encoded from it.
  std::vector<std::string> wholes = {wav};
  for (const auto& [name, command] : made) {
    std::string line = command;
    // Each command must contain OUT: without it find returns npos and replace throws.
    line.replace(line.find("OUT"), 3, dir.file(name));
    ASSERT_TRUE(run(line)) << line;
    wholes.push_back(dir.file(name));
  }
  for (const auto& whole : wholes) {
    const std::string bytes = reader_test::read_bytes(whole);
    std::string flipped = bytes;
    // The first 64 bytes stay intact, so the file can still be recognised by its signature. XOR
    // with a non-zero value guarantees that each byte it touches really changes.
    for (size_t i = 64; i < flipped.size(); i += 97) flipped[i] = static_cast<char>(flipped[i] ^ 0x5A);
    std::string zeroed = bytes;
    // Blanks the middle third, bytes 300 to 599 of a 900-byte file. The size stays the same, so a
    // length recorded in the header still matches.
    std::fill(zeroed.begin() + static_cast<std::ptrdiff_t>(zeroed.size() / 3),
              zeroed.begin() + static_cast<std::ptrdiff_t>(2 * zeroed.size() / 3), '\0');
    const std::pair<const char*, std::string> damaged[] = {
        {"cut", bytes.substr(0, bytes.size() / 2)}, {"flipped", flipped}, {"zeroed", zeroed}};
    for (const auto& [how, content] : damaged) {
      SCOPED_TRACE(whole + " " + how);
      // The extension is repeated at the end, as in whole.flac.cut.flac, so the damaged file keeps
      // the name ending of its format.
      const std::string path = whole + "." + how + whole.substr(whole.rfind('.'));
      reader_test::write_bytes(path, content);
      const auto back = read_all(path);
      // The least asked of every damaged file: an empty result with neither an error nor a warning
      // fails.
      EXPECT_TRUE(!back.error.empty() || !back.warnings.empty() || !back.samples.empty());
      // Ogg and raw streams (ADTS, AC-3) record no total length: a cut
      // one is only shorter.
      const bool length_recorded = whole.find(".ogg") == std::string::npos &&
                                   whole.find(".opus") == std::string::npos &&
                                   whole.find(".aac") == std::string::npos &&
                                   whole.find(".ac3") == std::string::npos;
      // An outright error is an acceptable answer to a cut file too; what must not happen is a
      // shortened result without a warning.
      if (std::string(how) == "cut" && back.error.empty() && length_recorded) {
        EXPECT_FALSE(back.warnings.empty()) << "half the file is missing";
      }
      // MP3 frames carry no checksum the decoder trusts: flipped bytes make
      // it reject frames, counted in one warning, and no byte is missing.
      if (std::string(how) == "flipped" && whole.find(".mp3") != std::string::npos) {
        // An ASSERT, because back() on an empty vector is undefined.
        ASSERT_FALSE(back.warnings.empty());
        EXPECT_NE(back.warnings.back().find("were skipped (the decoder rejected them)"),
                  std::string::npos) << back.warnings.back();
        for (const auto& warning : back.warnings) {
          EXPECT_EQ(warning.find("truncated"), std::string::npos) << warning;
        }
      }
    }
  }
}

TEST(AudioFileReader, StreamsAndChannels) {
  ScratchDir dir;
  const std::string a = dir.file("a.wav");
  const std::string b = dir.file("b.wav");
  ASSERT_TRUE(reader_test::write_sound_file(a, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 2,
                                            reader_test::test_signal(48000, 2, 48000)));
  ASSERT_TRUE(reader_test::write_sound_file(b, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 1,
                                            reader_test::test_signal(48000, 1, 24000)));
  const std::string two = dir.file("two.mka");
  // The map options fix the order: audio stream 0 is the stereo second, stream 1 the mono half
  // second. Channel and sample counts then tell which one was read.
  ASSERT_TRUE(run("ffmpeg -v error -y -i " + a + " -i " + b +
                  " -map 0:a -map 1:a -c:a flac " + two));
  EXPECT_EQ(read_all(two).channels, 2) << "the default stream";
  ReaderOptions second;
  second.stream = 1;
  const auto other = read_all(two, second);
  EXPECT_EQ(other.channels, 1);
  EXPECT_EQ(other.samples.size(), 24000u);
  // With two streams counted from 0, this is the first index out of range.
  second.stream = 2;
  EXPECT_EQ(read_all(two, second).error,
            "has 2 audio streams; there is no audio stream 2 (they count from 0)");

  const std::string surround = dir.file("surround.wav");
  // The single quotes keep the shell from interpreting the parentheses in the layout name.
  ASSERT_TRUE(run("ffmpeg -v error -y -f lavfi -i 'anullsrc=channel_layout=5.1(side):r=48000' "
                  "-t 0.5 " + surround));
  EXPECT_EQ(read_all(surround).error,
            "has 6 channels (5.1(side)); only mono and stereo can be analysed");

  const std::string video = dir.file("video.mkv");
  // A valid container with a picture track only, so the error must be about the missing audio and
  // not about the format.
  ASSERT_TRUE(run("ffmpeg -v error -y -f lavfi -i testsrc=duration=0.2:size=32x32:rate=5 "
                  "-c:v mjpeg " + video));
  EXPECT_EQ(read_all(video).error, "has no audio stream");
}

TEST(AudioFileReader, NonFiniteSamplesBecomeSilenceUnlessKept) {
  ScratchDir dir;
  auto samples = reader_test::test_signal(48000, 1, 4800);
  // The signal is mono, so these indices are frame numbers as well, and the same positions can be
  // checked after reading back.
  samples[10] = std::nanf("");
  samples[20] = INFINITY;
  const std::string path = dir.file("nan.wav");
  // A float format is needed here, as integer PCM can't hold NaN or infinity.
  ASSERT_TRUE(reader_test::write_sound_file(path, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 48000, 1,
                                            samples));
  const std::string mka = dir.file("nan.mka");
  // Matroska is not a libsndfile format, so this copy takes the FFmpeg path, and both decoders are
  // held to the same replacement and the same warning text.
  ASSERT_TRUE(run("ffmpeg -v error -y -i " + path + " -c:a pcm_f32le " + mka));
  for (const std::string& file : {path, mka}) {
    SCOPED_TRACE(file);
    const auto replaced = read_all(file);
    EXPECT_EQ(replaced.samples[10], 0.0f);
    EXPECT_EQ(replaced.samples[20], 0.0f);
    EXPECT_EQ(replaced.warnings,
              std::vector<std::string>{"2 NaN or infinite samples replaced by silence"});
    ReaderOptions keep;
    keep.keep_non_finite = true;
    const auto kept = read_all(file, keep);
    // NaN is unequal to itself, so EXPECT_EQ could not check this.
    EXPECT_TRUE(std::isnan(kept.samples[10]));
    EXPECT_TRUE(std::isinf(kept.samples[20]));
    EXPECT_EQ(kept.warnings, std::vector<std::string>{"contains 2 NaN or infinite samples"});
  }
}

TEST(AudioFormats, TheTableDrivesDiscoveryAndTheDemuxerWhitelist) {
  // The extension is matched without regard to case.
  EXPECT_TRUE(has_audio_extension("take.M4A"));
  EXPECT_TRUE(has_audio_extension("dir.d/song.flac"));
  EXPECT_FALSE(has_audio_extension("notes.txt"));
  // A bare name without a dot is no extension, even when it spells one.
  EXPECT_FALSE(has_audio_extension("flac"));
  // Only a dot in the last path component counts, not one in a folder name.
  EXPECT_FALSE(has_audio_extension("dir.wav/notes"));
  // FFmpeg names this demuxer by a comma-separated list, which is passed here whole.
  EXPECT_TRUE(demuxer_allowed("mov,mp4,m4a,3gp,3g2,mj2"));
  // Among these, hls and concat open further inputs, lavfi synthesises its own and v4l2 captures
  // from a device, so none of them simply decodes the given file.
  for (const char* refused : {"hls", "concat", "image2", "lavfi", "v4l2", "subfile", "tee"}) {
    EXPECT_FALSE(demuxer_allowed(refused)) << refused;
  }
}

}  // namespace
}  // namespace audio_metrics_tool
