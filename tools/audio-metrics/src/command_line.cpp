/*
 * Turns the program's arguments into Options or one error text, and supplies the help and version
 * texts. parse_command_line walks the arguments once: files are collected, flags set a bool
 * through one table, and options with a value go to a handler in another. The handlers judge a
 * value by itself; check_combination judges the options together and runs last, since they may
 * come in any order. The measurement names and table layout defined here are also used when
 * configurations and tables are written, so both sides agree.
 */
#include "command_line.h"

#include <audio_metrics_lite/RadizIzedevuDaza.h>
#include <sndfile.h>

#include <algorithm>
#include <functional>
#include <map>

#include "number_text.h"
#include "stream_duration.h"

namespace audio_metrics_tool {
namespace {

// More audio streams than any real file carries.
constexpr int kMaxStreamIndex = 1023;

// No stream is announced as longer than kMaxDurationFrames frames, and no
// sample rate is below 1 Hz, so no interval beyond that many seconds is
// needed. Refusing longer ones keeps interval times rate (at most 1e9 Hz)
// well inside the 64-bit frame positions of the reports.
constexpr double kMaxIntervalSeconds = kMaxDurationFrames;

// Zero is refused because the rest of the program reads an interval of 0.0 as "no interval
// reports". The number is parsed into a local first, so a refused text leaves `value` as it was.
bool parse_interval_seconds(const std::string& text, double& value) {
  double parsed = 0.0;
  if (!parse_finite_number(text, parsed) || !(parsed > 0.0) || parsed > kMaxIntervalSeconds) {
    return false;
  }
  value = parsed;
  return true;
}

// Items of a comma-separated list, white space around each one dropped.
std::vector<std::string> split_list(const std::string& text) {
  // The result has at least one item, and empty items are kept for the caller to judge: "a, b"
  // gives "a" and "b", "a," gives "a" and "", and an empty text gives one "".
  std::vector<std::string> items;
  std::string::size_type start = 0;
  while (true) {
    const auto comma = text.find(',', start);
    // Without a further comma, `comma` is npos and the length becomes huge; substr cuts it to the
    // rest of the text, which makes the last item.
    std::string item = text.substr(start, comma - start);
    const auto first = item.find_first_not_of(" \t");
    const auto last = item.find_last_not_of(" \t");
    // A blank item has no first character to start from and would make substr throw, so it becomes
    // "" directly.
    items.push_back(first == std::string::npos ? "" : item.substr(first, last - first + 1));
    // The end is tested after the push, so that the item behind the last comma is not lost.
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return items;
}

// The configuration calls the bandwidth measurement "cutoff_freq", the
// report its section "cutoff_frequency"; --only takes either.
std::string measurement_of(const std::string& name) {
  if (name == "cutoff_frequency") return "cutoff_freq";
  for (const auto& candidate : measurement_names()) {
    if (candidate == name) return name;
  }
  // An empty result means "unknown". It cannot be confused with a match, as no measurement has an
  // empty name; the empty item from "loudness," ends here too.
  return "";
}

// Names must match exactly, so "CSV" is refused. On failure `format` is left unchanged.
bool parse_format(const std::string& text, OutputFormat& format) {
  static const std::map<std::string, OutputFormat> names = {{"json", OutputFormat::kJson},
                                                            {"jsonl", OutputFormat::kJsonl},
                                                            {"csv", OutputFormat::kCsv},
                                                            {"tsv", OutputFormat::kTsv}};
  const auto found = names.find(text);
  if (found == names.end()) return false;
  format = found->second;
  return true;
}

std::string join(const std::vector<std::string>& items, const char* separator) {
  std::string text;
  for (const auto& item : items) {
    // The separator goes in once there is text before it, which suits lists whose first item is
    // not empty, such as the measurement names.
    if (!text.empty()) text += separator;
    text += item;
  }
  return text;
}

// Stores an option's value; returns an error text or "".
using ValueHandler = std::function<std::string(const std::string&, Options&)>;

// Table of the options that take a value, keyed by long name; the parser maps -j to --jobs before
// looking here. A handler overwrites what an earlier use of the same option stored, so the last
// one wins: "--only clipping --only loudness" measures the loudness alone. Rules between options
// belong in check_combination, because a handler sees only what came before it on the command
// line.
const std::map<std::string, ValueHandler>& value_options() {
  static const std::map<std::string, ValueHandler> handlers = {
      {"--block-size",
       [](const std::string& v, Options& o) -> std::string {
         if (!parse_whole_number(v, 1, kMaxBlockSize, o.block_size)) {
           return "--block-size wants a whole number of frames from 1 to " +
                  std::to_string(kMaxBlockSize) + ", not '" + v + "'";
         }
         // Remembers that the size was asked for, even if it equals the default. With --config, a
         // size not given is replaced by the document's "max_block_size", while a given one above
         // it is a usage error.
         o.block_size_given = true;
         return "";
       }},
      {"--jobs",
       [](const std::string& v, Options& o) -> std::string {
         if (!parse_whole_number(v, 1, kMaxJobs, o.jobs)) {
           return "-j wants a number of parallel analyses from 1 to " +
                  std::to_string(kMaxJobs) + ", not '" + v + "'";
         }
         return "";
       }},
      {"--interval",
       [](const std::string& v, Options& o) -> std::string {
         if (!parse_interval_seconds(v, o.interval_seconds)) {
           // The cast drops the fraction: to_string on a double would print six decimals after the
           // limit.
           return "--interval wants a positive number of seconds up to " +
                  std::to_string(static_cast<int64_t>(kMaxIntervalSeconds)) + ", not '" + v +
                  "'";
         }
         return "";
       }},
      {"--config",
       [](const std::string& v, Options& o) -> std::string {
         // "--config=" arrives here as an empty value and would otherwise be taken as a path.
         if (v.empty()) return "--config wants the path of a configuration document";
         o.config_path = v;
         return "";
       }},
      {"--only",
       [](const std::string& v, Options& o) -> std::string {
         // Names are collected aside and stored after the loop, so an unknown one leaves o.only
         // untouched. Each is stored under its configuration name: "loudness,cutoff_frequency"
         // becomes loudness and cutoff_freq. A name given twice does no harm, since
         // set_measurements only asks whether it is in the list.
         std::vector<std::string> names;
         for (const auto& name : split_list(v)) {
           const std::string measurement = measurement_of(name);
           if (measurement.empty()) {
             return "--only: unknown measurement '" + name + "' (choose from " +
                    join(measurement_names(), ", ") + "; cutoff_frequency also names cutoff_freq)";
           }
           names.push_back(measurement);
         }
         o.only = names;
         return "";
       }},
      {"--format",
       [](const std::string& v, Options& o) -> std::string {
         if (!parse_format(v, o.format)) {
           return "--format wants json, jsonl, csv or tsv, not '" + v + "'";
         }
         // Lets check_combination tell an explicit "--format json" from the default, which has the
         // same value.
         o.format_given = true;
         return "";
       }},
      {"--columns",
       [](const std::string& v, Options& o) -> std::string {
         // The names are not checked yet: the set of columns depends on --target, which may still
         // follow on the command line.
         o.columns = split_list(v);
         return "";
       }},
      {"--raw",
       [](const std::string& v, Options& o) -> std::string {
         // Parsed into a local, so that a refused text does not switch raw reading on.
         RawPcmFormat raw;
         std::string error = parse_raw_pcm_format(v, raw);
         if (error.empty()) o.raw = raw;
         return error;
       }},
      {"--stream",
       [](const std::string& v, Options& o) -> std::string {
         int stream = 0;
         if (!parse_whole_number(v, 0, kMaxStreamIndex, stream)) {
           return "--stream wants the number of an audio stream, from 0, not '" + v + "'";
         }
         o.stream = stream;
         return "";
       }},
      {"--target",
       [](const std::string& v, Options& o) -> std::string {
         DeliveryTarget target;
         // The target is stored only when the text was accepted; its presence in the options is
         // what turns on the true peak and the verdicts.
         const std::string error = parse_delivery_target(v, target);
         if (!error.empty()) return "--" + error;
         o.target = target;
         return "";
       }},
  };
  return handlers;
}

// Table of the options without a value, each pointing to the bool it sets, with short and long
// names sharing one member. A flag can only be switched on: there is no negated form, and
// "--quiet=1" matches no entry here or among the value options, so it is an unknown option.
const std::map<std::string, bool Options::*>& flag_options() {
  static const std::map<std::string, bool Options::*> flags = {
      {"--demo", &Options::demo},           {"--help", &Options::help},
      {"-h", &Options::help},               {"--version", &Options::version},
      {"-V", &Options::version},            {"--pretty", &Options::pretty},
      {"--summary", &Options::summary},     {"--print-config", &Options::print_config},
      {"--verbose", &Options::verbose},     {"-v", &Options::verbose},
      {"--quiet", &Options::quiet},         {"-q", &Options::quiet},
      {"--no-progress", &Options::no_progress},
      {"--recursive", &Options::recursive}, {"-r", &Options::recursive},
      {"--true-peak", &Options::true_peak},
      {"--keep-non-finite", &Options::keep_non_finite},
  };
  return flags;
}

// Returns the first conflict found, so the order of the tests decides which message a command line
// with several mistakes gets. It needs the finished options, including all files.
std::string check_combination(const Options& o) {
  // Help and version need no input, so they pass before the test for missing files. An argument
  // that failed to parse has already been reported by then: "--bogus --help" is an error.
  if (o.help || o.version) return "";
  if (o.demo && !o.files.empty()) return "--demo analyses its own programme and takes no files";
  if (!o.demo && o.files.empty()) return "no input files (or --demo)";
  if (o.demo && o.raw) return "--demo and --raw cannot be combined";
  if (o.raw && o.stream) return "--raw has one stream; --stream cannot be combined with it";
  // The first analysis reads the stream to its end and would leave nothing for a second "-".
  if (std::count(o.files.begin(), o.files.end(), kStandardInput) > 1) {
    return "standard input (-) can be read only once";
  }
  if (o.quiet && o.verbose) return "--quiet and --verbose cannot be combined";
  if (o.summary && o.pretty) return "--summary and --pretty cannot be combined";
  if (o.summary && o.interval_seconds > 0.0) return "--summary and --interval cannot be combined";
  // Asks whether --format was given and not what it says, so "--summary --format json" is refused
  // as well. The next test looks at the value instead, so "--pretty --format json" is accepted.
  if (o.summary && o.format_given) return "--summary and --format cannot be combined";
  if (o.pretty && o.format != OutputFormat::kJson) return "--pretty indents --format json only";
  if (is_table_format(o.format) && o.interval_seconds > 0.0) {
    return "--interval writes JSON lines; it cannot be combined with --format csv or tsv";
  }
  // With --print-config each file ends after its configuration is written, before a report exists
  // that these options could shape.
  if (o.print_config && (o.summary || o.pretty || o.interval_seconds > 0.0)) {
    return "--print-config cannot be combined with --summary, --pretty or --interval";
  }
  if (o.print_config && is_table_format(o.format)) {
    return "--print-config writes JSON; it cannot be combined with --format csv or tsv";
  }
  // The verdict is worked out from a file's final report, and interval lines have no place for it.
  if (o.target && o.interval_seconds > 0.0) return "--target and --interval cannot be combined";
  if (o.columns && !is_table_format(o.format)) {
    return "--columns chooses the columns of --format csv or tsv";
  }
  // A trial run whose result is dropped. The same choice is made again when the batch sets up its
  // columns, and there the error is ignored, so the layout used here must be the one used there.
  if (o.columns) {
    std::vector<std::string> chosen;
    const std::string error = choose_columns(*o.columns, table_columns(table_layout_of(o)), chosen);
    if (!error.empty()) return "--columns: " + error;
  }
  // The verdict needs the integrated loudness, and the true peak is reported in the "loudness"
  // section too. "--only clipping --target ebu" therefore ends here instead of failing every file.
  // The names in o.only are already the configuration's, so comparing with "loudness" is enough.
  if (o.target && o.only &&
      std::find(o.only->begin(), o.only->end(), "loudness") == o.only->end()) {
    return "--target needs the loudness measurement (add loudness to --only)";
  }
  return "";
}

}  // namespace

// The batch asks this too, to decide on a header row and on rows for failed files, so a new table
// format has to be added here.
bool is_table_format(OutputFormat format) {
  return format == OutputFormat::kCsv || format == OutputFormat::kTsv;
}

// --target adds columns, so the layout is final only once all arguments are read. The column check
// and the batch both take it from here and so see the same names.
TableLayout table_layout_of(const Options& options) {
  TableLayout layout;
  layout.with_target = options.target.has_value();
  return layout;
}

// These strings serve as the words --only accepts and as the keys written into the "alg_param"
// parameters, so renaming one changes both the command line and the configuration document.
const std::vector<std::string>& measurement_names() {
  static const std::vector<std::string> names = {"clipping", "loudness", "phase_check",
                                                 "rms_stats", "cutoff_freq"};
  return names;
}

// Stops at the first bad argument and returns with `error` set and the options half filled, so a
// caller must look at `error` before using them.
ParsedCommandLine parse_command_line(const std::vector<std::string>& args) {
  ParsedCommandLine parsed;
  Options& options = parsed.options;
  bool options_ended = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // A lone "-" is shorter than two characters and so counts as a file, meaning standard input;
    // an empty argument is passed on as a file name as well. After "--" everything is a file,
    // which is how a name like "-take.wav" can be given.
    if (options_ended || arg.size() < 2 || arg[0] != '-') {
      options.files.push_back(arg);
      continue;
    }
    if (arg == "--") {
      options_ended = true;
      continue;
    }
    // Flags are matched as whole arguments, so short ones cannot be joined: "-rq" is not read as
    // -r and -q but ends as an unknown option.
    const auto flag = flag_options().find(arg);
    if (flag != flag_options().end()) {
      options.*(flag->second) = true;
      continue;
    }
    // "--name=value", "--name value", "-j N" or "-jN".
    std::string name = arg;
    // Being optional, it keeps "no value yet" apart from an empty one: "--columns=" has the value
    // "", while "--columns" takes the next argument.
    std::optional<std::string> value;
    // Whatever follows "-j" directly is its value: "-j4" gives "4" and "-j=4" gives "=4". "--jobs"
    // does not match here, as its second character is a dash.
    if (arg.compare(0, 2, "-j") == 0) {
      name = "--jobs";
      if (arg.size() > 2) value = arg.substr(2);
    } else if (const auto equals = arg.find('='); arg.compare(0, 2, "--") == 0 &&
                                                   equals != std::string::npos) {
      // Split at the first equals sign, so a value may hold more of them: "--config=a=b.json"
      // names the file "a=b.json".
      name = arg.substr(0, equals);
      value = arg.substr(equals + 1);
    }
    const auto handler = value_options().find(name);
    if (handler == value_options().end()) {
      parsed.error = "unknown option '" + arg + "'";
      return parsed;
    }
    if (!value) {
      if (i + 1 >= args.size()) {
        parsed.error = "option '" + arg + "' needs a value";
        return parsed;
      }
      // The next argument is taken whatever it looks like, so "--config --demo" reads "--demo" as
      // the path. Advancing `i` keeps the loop from treating the value as an argument of its own.
      value = args[++i];
    }
    parsed.error = handler->second(*value, options);
    if (!parsed.error.empty()) return parsed;
  }
  // A target is judged on the true peak as well as the loudness.
  if (options.target) options.true_peak = true;
  // Runs after the loop because files and options may be mixed in any order: "song.wav --target
  // ebu" is judged like the reverse.
  parsed.error = check_combination(options);
  return parsed;
}

// The program's number is the library's own, so the two are equal here. libsndfile's version
// string already starts with the library's name and needs no label.
std::string version_text() {
  return "audio-metrics " + NORVA::RadizIzedevuDaza::RadizIzedevuDaza::version() +
         " (audio_metrics_lite " + NORVA::RadizIzedevuDaza::RadizIzedevuDaza::version() +
         ", " + sf_version_string() + ")\n";
}

std::string help_text() {
  // The text starts right behind the opening parenthesis, so no blank line is printed first. A
  // closing parenthesis directly followed by a double quote would end the literal early and must
  // not occur in the text. Nothing is filled in at run time: option names, defaults, measurement
  // names and target presets are written out by hand and have to be changed along with the tables
  // and constants they describe.
  return R"(NAME
    audio-metrics - measure the quality of audio files

SYNOPSIS
    audio-metrics [OPTION]... FILE...
    audio-metrics [OPTION]... -r DIRECTORY...
    audio-metrics [OPTION]... -
    audio-metrics [OPTION]... --demo

DESCRIPTION
    Reads each FILE (WAV, AIFF, FLAC, MP3, Ogg Vorbis and Opus, AAC in M4A,
    MP4 or ADTS, Matroska and WebM, WMA, AC-3, ALAC, WavPack, APE, the
    audio of a video file; mono or stereo, any sample rate, decoded at its
    own rate with the encoder's delay and padding removed where the file
    records them), streams its
    samples through the audio_metrics_lite library and prints the library's
    JSON report: levels, clipping, EBU R 128 loudness, stereo phase,
    bandwidth and quality scores. Memory use does not grow with the length
    of a file.

    A FILE of - reads standard input. A pipe carries WAV, AIFF, AU, FLAC,
    MP3, Ogg, ADTS AAC, Matroska and WebM, MPEG-TS and raw PCM; CAF,
    Wave64, RF64 and an MP4 with its index at the end need a seekable
    file, so give their name or redirect them (< FILE) instead of piping
    them.

    NaN and infinite samples are replaced by silence (0) before they reach
    the library, with a warning that counts them; --keep-non-finite hands
    them over as they are.

    Unless --config is given, the configuration is built from the file: its
    sample rate and channel count, the block size, its exact duration, and
    every measurement and quality check switched on (see --print-config).
    The library counts the expected length in 32 bits, so a recording of
    more than 2.1e9 frames (about 12 hours at 48 kHz) is announced as that
    long.

OPTIONS
    --format FORMAT
        json (the default), jsonl, csv or tsv; see OUTPUT.

    --columns LIST
        With --format csv or tsv: only the columns in the comma-separated
        LIST, in that order, for example
        file,duration,loudness.integrated_loudness,loudness.true_peak,
        anomaly_info.score.worst_type. The header row without --columns
        names every column; an unknown name is a usage error.

    -r, --recursive
        Analyse the sound files below each DIRECTORY: every file whose
        name ends in an audio extension the reader knows (.wav, .flac,
        .mp3, .m4a, .ogg, .opus, .webm...), in byte order of the names
        within each directory. Symbolic links to directories are not
        followed; hidden names (starting with ".") are skipped, and so is
        an entry that cannot be read (which also makes the exit status 1).
        The files skipped are counted and named on standard error ("3
        files skipped, not audio: notes.txt, ..."). A DIRECTORY without
        sound files is named on standard error. A FILE named on the
        command line is read whatever its name.

    --stream N
        Read the audio stream N of each file, counted from 0 among its
        audio streams (default: the container's default audio stream).

    --keep-non-finite
        Hand NaN and infinite samples to the library unchanged instead of
        replacing them by silence.

    --raw RATE:CHANNELS:ENCODING
        Read every input as headerless PCM (an Android AudioRecord dump, for
        example): RATE in Hz, CHANNELS 1 or 2, ENCODING s16le, s24le, s32le
        (little-endian integers), f32le or f64le (little-endian floats).

    --config FILE
        Use the configuration document in FILE (a JSON array of "alg_param"
        and "business_param" objects). Its "sample_rate" and "num_channel"
        must match each analysed file; a file that does not match is an
        error. Blocks are then at most its "max_block_size" frames. The
        document is tried on the library before any file is read: one it
        refuses is a usage error.

    --only LIST
        Run only the measurements in the comma-separated LIST: clipping,
        loudness, phase_check, rms_stats, cutoff_freq (or its section name
        cutoff_frequency). Also applies to a --config document.

    --true-peak
        Also measure the true peak (dBTP, 4 times oversampled below 96 kHz):
        the "loudness" section gains "true_peak", "true_peak_left" and, in
        stereo, "true_peak_right".

    --target TARGET
        Check each file against a delivery target, a preset or
        LUFS[:TOLERANCE[:MAX_DBTP]] (omitted: 1 LU and -1 dBTP):
            ebu        -23 LUFS +-0.5 LU, at most -1 dBTP
            atsc       -24 LUFS +-2 LU, at most -2 dBTP
            streaming  -14 LUFS +-1 LU, at most -1 dBTP
            podcast    -16 LUFS +-1 LU, at most -1 dBTP
        Turns --true-peak on. Each file's line gains "target": "name",
        "integrated_loudness", "tolerance", "max_true_peak", "pass",
        "measured_loudness", "measured_true_peak", "gain_db" (the gain to
        the target loudness), "gain_db_peak_limited" (that gain, at most
        what keeps the true peak at the limit) and "reasons" (why it
        failed). A file shorter than one 400 ms gating block, or without
        an integrated loudness, fails.

    --block-size N
        Hand the library N frames per call (default 4096). The report does
        not depend on it.

    --pretty
        Indent the JSON output (--format json only).

    --summary
        Print a short table per file (integrated loudness, loudness range,
        true peak, RMS levels, peak, cutoff frequency and its confidence,
        clipping, phase, worst anomaly type, tags, and for a --target PASS
        or FAIL with the reasons and the gains that would meet it) instead
        of JSON. A value that does not exist reads "none" (with the reason
        a short file has: no integrated loudness below 0.4 s, no loudness
        range below 3 s); a switched-off measurement "not measured". A
        cutoff is looked for above 5 kHz only: "no cutoff found above
        5 kHz" says nothing about the band below.

    --interval SECONDS
        Also report every SECONDS of audio, as JSON lines, for monitoring
        long recordings. Each line is
        {"file":NAME,"time":SECONDS,"final":BOOL,"report":{...}}, and its
        "loudness" section also holds "momentary_loudness" and
        "short_term_loudness", what a meter shows at that moment (400 ms
        and 3 s windows). The last line of each file is its final report;
        its "score_mean" values are its scores divided by the number of
        that file's lines.

    -j N, --jobs N
        Analyse up to N files in parallel, one engine per file. The output
        stays in argument order.

    --demo
        Synthesise a stereo programme at 48 kHz of four 3-second passages
        and analyse each passage as a file of its own: demo:clean,
        demo:clipped (driven 15.6 dB into full scale), demo:band-limited
        (low-passed at 4 kHz) and demo:out-of-phase (the right channel is
        the left one inverted).

    --print-config
        Print the configuration document each file would be analysed with,
        and analyse nothing.

    -q, --quiet
        Write only errors to standard error: no warnings, no progress.

    --no-progress
        Do not draw the progress line.

    -v, --verbose
        Pass the library's own diagnostic lines, and what the decoders
        (FFmpeg, libsndfile) print, on to standard error.

    -h, --help
        Show this help and exit.

    -V, --version
        Show the program, library and libsndfile versions and exit.

OUTPUT
    json: one file gives the report, exactly as the library writes it
    (compact JSON, sorted keys), on one line. Several files, a directory
    or a --target give one line per analysed file,
    {"file":NAME,"report":{...}}, and with --target also "target":{...}.

    jsonl: always one line per file, in argument order:
    {"file":NAME,"report":{...}} (then "target" with --target, and
    "warnings":[...] when something is wrong with the audio), or
    {"file":NAME,"error":REASON} for a file that could not be analysed.

    csv and tsv: a header row, then one row per file. The columns are
    "file", "duration" (the seconds analysed), one column per report key,
    then with --target one per key of "target", "warnings" (what is wrong
    with the audio, joined with ";") and "error"; --columns chooses and
    orders them. The report's columns come from its schema
    (report.schema.json), in the order the library writes the keys: each
    nested key is named by its path joined with ".", as in
    loudness.integrated_loudness or anomaly_info.score.worst_type; the
    list of tags is one column, anomaly_info.tag. The columns do not
    depend on the files. A cell holds the value as the JSON report writes
    it (numbers in the same digits, true or false), a list's items joined
    with ";", and nothing for a key the report lacks or a null value. A
    failed file has empty cells and its reason under "error". Fields that
    hold the separator, a double quote or a line break are quoted, quotes
    doubled (RFC 4180); CSV rows end with CR LF, TSV rows with LF.

    Standard error carries errors (one line each, naming the file and the
    reason), warnings ("FILE: warning: ...": a file shorter than its
    header announces, or that holds NaN or infinite samples, is still
    reported) and, when it is a terminal, the progress of files longer
    than a few seconds.

EXIT STATUS
    0   every file was analysed (and met its --target)
    1   a file could not be analysed or had a warning (the rest were)
    2   usage error: bad option, bad --config document, no input
    3   every file was analysed, and one or more missed the --target

    1 and 2 win over 3.

EXAMPLES
    audio-metrics song.flac
    audio-metrics --summary *.wav
    audio-metrics -j 4 --only loudness,clipping album/*.flac
    audio-metrics --format csv -r recordings/ > levels.csv
    audio-metrics --target ebu --summary programme.wav
    audio-metrics --raw 48000:1:s16le capture.pcm
    adb exec-out cat /sdcard/capture.pcm | audio-metrics --raw 16000:1:s16le -
    audio-metrics --interval 60 recording.wav
    audio-metrics --print-config take1.wav > config.json
    audio-metrics --config config.json take1.wav take2.wav
)";
}

}  // namespace audio_metrics_tool
