"""Files: reports equal the program's byte for byte, errors name their reason."""

from __future__ import annotations

import hashlib
import json
import subprocess
import sys

import numpy as np
import pytest
import soundfile

import audio_metrics_lite as aml
from audio_metrics_lite.__main__ import main

FORMATS = [
    ("stereo-48k.wav", 48000, 2, "PCM_16"),
    ("mono-44k1.flac", 44100, 1, "PCM_16"),
    ("stereo-96k.flac", 96000, 2, "PCM_24"),
    ("mono-22k05.wav", 22050, 1, "FLOAT"),
    ("stereo-44k1.aiff", 44100, 2, "PCM_32"),
]


@pytest.mark.parametrize("name, rate, channels, subtype", FORMATS)
def test_report_equals_the_program(make_audio_file, program, name, rate, channels, subtype):
    path = make_audio_file(name, rate, channels, subtype)
    details = aml.analyse_file_details(path)
    assert details.report_json.encode() + b"\n" == program(path)
    assert (details.sample_rate, details.channels, details.frames) == (rate, channels, int(1.5 * rate))
    assert details.duration == pytest.approx(1.5)
    assert details.report == aml.analyse_file(path)


@pytest.mark.parametrize("options, arguments", [
    (dict(only=["loudness", "rms_stats"]), ["--only", "loudness,rms_stats"]),
    (dict(max_block_size=1000), ["--block-size", "1000"]),
    (dict(max_block_size=1), ["--block-size", "1"]),
    (dict(true_peak=True, only=["loudness"]), ["--true-peak", "--only", "loudness"]),
    # The report's section name, and a list as the command line spells it.
    (dict(only="cutoff_frequency, loudness"), ["--only", "loudness, cutoff_frequency"]),
])
def test_options_equal_the_program(make_audio_file, program_path, options, arguments):
    path = make_audio_file("stereo.wav", 48000, 2, seconds=0.5)
    done = subprocess.run([program_path, *arguments, str(path)], capture_output=True, timeout=60)
    if done.returncode == 2 and "--true-peak" in arguments:
        pytest.skip("this audio-metrics has no --true-peak")
    assert done.returncode == 0, done.stderr
    assert aml.analyse_file_json(path, **options).encode() + b"\n" == done.stdout


def test_unreadable_files_give_the_program_reason(tmp_path, program_path):
    (tmp_path / "empty.wav").write_bytes(b"")
    (tmp_path / "text.wav").write_text("not audio at all\n")
    (tmp_path / "folder.wav").mkdir()
    soundfile.write(tmp_path / "surround.wav", np.zeros((100, 3)), 48000)
    soundfile.write(tmp_path / "silent.wav", np.zeros((0, 1)), 48000)
    reasons = {
        "missing.wav": "no such file",
        "empty.wav": "is empty (0 bytes)",
        "text.wav": "not an audio file that can be read (",
        "folder.wav": "is a directory",
        "surround.wav": "has 3 channels; only mono and stereo can be analysed",
        "silent.wav": "contains no audio (0 frames)",
    }
    for name, reason in reasons.items():
        path = tmp_path / name
        with pytest.raises(aml.AudioFileError) as raised:
            aml.analyse_file(path)
        assert raised.value.reason.startswith(reason), name
        assert raised.value.path == str(path)
        # The program words it alike (it may add a hint of its own options).
        done = subprocess.run([program_path, str(path)], capture_output=True, text=True,
                              timeout=60)
        assert done.stderr.startswith(f"audio-metrics: {path}: {raised.value.reason}"), name


def test_analyse_files_keeps_order_and_goes_on_after_a_failure(make_audio_file, tmp_path):
    paths = [make_audio_file(f"take-{i}.wav", 44100, 1 + i % 2, seconds=0.3) for i in range(5)]
    paths.insert(2, tmp_path / "missing.wav")
    results = list(aml.analyse_files(paths, jobs=3, only=["rms_stats"]))
    assert [name for name, _ in results] == [str(path) for path in paths]
    failure = results[2][1]
    assert isinstance(failure, aml.AudioFileError) and failure.reason == "no such file"
    for path, (_, report) in zip(paths[:2] + paths[3:], results[:2] + results[3:]):
        assert report == aml.analyse_file(path, only=["rms_stats"])


def test_command_line_writes_the_program_lines(make_audio_file, program, tmp_path):
    good = [make_audio_file("a.wav", 48000, 2, seconds=0.5),
            make_audio_file("b \"quoted\" é.flac", 44100, 1, seconds=0.5)]
    missing = tmp_path / "missing.wav"
    done = subprocess.run([sys.executable, "-m", "audio_metrics_lite", str(good[0]),
                           str(missing), str(good[1])], capture_output=True, timeout=60)
    lines = done.stdout.splitlines(keepends=True)
    assert done.returncode == 1
    assert lines[0] + lines[2] == program("--format", "jsonl", *good)
    assert lines[1] == b'{"file":"' + str(missing).encode() + b'","error":"no such file"}\n'
    assert f"{missing}: no such file".encode() in done.stderr


@pytest.mark.parametrize("arguments, message", [
    (["--only", "loudness,tempo", "x.wav"], "--only: unknown measurement 'tempo'"),
    (["a.wav", "-"], "standard input (-) is not read"),
])
def test_command_line_usage_errors(capsys, arguments, message):
    with pytest.raises(SystemExit) as raised:
        main(arguments)
    assert raised.value.code == 2
    assert message in capsys.readouterr().err


def test_command_line_takes_the_programs_measurement_names(make_audio_file, capsys):
    path = make_audio_file("a.wav", 8000, 1, seconds=0.2)
    assert main(["--only", "cutoff_frequency, clipping", str(path)]) == 0
    line = json.loads(capsys.readouterr().out)
    assert line["report"] == aml.analyse_file(path, only=["clipping", "cutoff_freq"])


@pytest.mark.parametrize("function", [aml.analyse_file, aml.analyse_file_json])
def test_a_misspelt_option_names_the_function_called(function):
    with pytest.raises(TypeError) as raised:
        function("x.wav", bogus=1)
    assert str(raised.value) == f"{function.__name__}() got an unexpected keyword argument 'bogus'"


def test_version_is_the_report_version(make_audio_file):
    path = make_audio_file("a.wav", 8000, 1, seconds=0.2)
    assert aml.__version__ == aml.analyse_file(path)["version"]


def write_damaged_files(folder, make_audio_file):
    """A WAV and an MP3 cut short, a FLAC cut in the middle of its frames and
    a float WAV with NaN and infinite samples."""
    damaged = []
    for name, subtype in [("cut.wav", "PCM_16"), ("cut.flac", "PCM_16"),
                          ("cut.mp3", "MPEG_LAYER_III")]:
        try:
            whole = make_audio_file("whole-" + name, 44100, 2, subtype, seconds=2.0)
        except (soundfile.LibsndfileError, TypeError, ValueError):
            continue  # a libsndfile without an MP3 encoder
        data = whole.read_bytes()
        (folder / name).write_bytes(data[:len(data) // 2])
        damaged.append(folder / name)
    samples = np.full((4800, 1), 0.25, dtype=np.float32)
    samples[[10, 20, 30]] = [[np.nan], [np.inf], [-np.inf]]
    soundfile.write(folder / "nan.wav", samples, 48000, subtype="FLOAT")
    return damaged + [folder / "nan.wav"]


def test_damaged_files_get_the_program_warnings(make_audio_file, program_path, tmp_path):
    for path in write_damaged_files(tmp_path, make_audio_file):
        expected = subprocess.run([program_path, "--format", "jsonl", str(path)],
                                  capture_output=True, text=True, timeout=60)
        assert expected.returncode == 1 and '"warnings":[' in expected.stdout, path
        done = subprocess.run([sys.executable, "-m", "audio_metrics_lite", str(path)],
                              capture_output=True, text=True, timeout=60)
        assert (done.returncode, done.stdout) == (1, expected.stdout), path
        warnings = json.loads(expected.stdout)["warnings"]
        assert [line for line in done.stderr.splitlines() if ": warning: " in line] == \
            [f"python3 -m audio_metrics_lite: {path}: warning: {text}" for text in warnings]
        assert list(aml.analyse_file_details(path).warnings) == warnings, path


def test_ffmpeg_formats_read_as_the_program_reads_them(make_audio_file, program, tmp_path):
    """AAC in M4A and Opus in WebM, through the same reader as the program:
    the same line, "source" included, and the hash of the whole file."""
    wav = make_audio_file("take.wav", 48000, 2, seconds=1.0)
    for name, codec in (("take.m4a", "aac"), ("take.webm", "libopus")):
        encoded = tmp_path / name
        subprocess.run(["ffmpeg", "-v", "error", "-y", "-i", str(wav), "-c:a", codec,
                        str(encoded)], check=True, timeout=60)
        details = aml.analyse_file_details(encoded, sha256=True)
        line = json.loads(program("--format", "jsonl", encoded))
        assert details.report == line["report"]
        assert details.source == line["source"]
        assert details.source["codec"] == codec.replace("lib", "")
        assert details.sha256 == hashlib.sha256(encoded.read_bytes()).hexdigest()


def test_nan_samples_become_silence_unless_kept(tmp_path):
    signal = np.zeros((4800, 1), dtype=np.float32) + 0.25
    signal[[10, 20, 30, 40]] = np.nan
    path = tmp_path / "nan.wav"
    soundfile.write(path, signal, 48000, subtype="FLOAT")
    replaced = aml.analyse_file_details(path)
    assert replaced.warnings == ("4 NaN or infinite samples replaced by silence",)
    kept = aml.analyse_file_details(path, keep_non_finite=True)
    assert kept.warnings == ("contains 4 NaN or infinite samples",)
    assert kept.report != replaced.report


def test_stream_picks_an_audio_stream(make_audio_file, tmp_path):
    stereo = make_audio_file("a.wav", 48000, 2, seconds=0.5)
    mono = make_audio_file("b.wav", 48000, 1, seconds=0.5)
    both = tmp_path / "both.mka"
    subprocess.run(["ffmpeg", "-v", "error", "-y", "-i", str(stereo), "-i", str(mono), "-map",
                    "0:a", "-map", "1:a", "-c:a", "flac", str(both)], check=True, timeout=60)
    assert aml.analyse_file_details(both).channels == 2
    assert aml.analyse_file_details(both, stream=1).channels == 1
    with pytest.raises(aml.AudioFileError, match="there is no audio stream 2"):
        aml.analyse_file_details(both, stream=2)
