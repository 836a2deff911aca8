"""Engine: feeding samples by hand, the dtypes and layouts, errors and threads."""

from __future__ import annotations

import json
import threading

import numpy as np
import pytest
import soundfile

import audio_metrics_lite as aml
from conftest import generated_signal

RATE = 48000


def analysed(samples: np.ndarray, channels: int, planar: bool = False, **options) -> str:
    """The report text of one engine fed `samples` in one call."""
    with aml.Engine(RATE, channels, **options) as engine:
        if planar:
            engine.process_planar(samples)
        else:
            engine.process(samples)
        engine.tail()
        return engine.report_json()


@pytest.fixture(scope="module")
def stereo() -> np.ndarray:
    return generated_signal(RATE, 2).astype(np.float32)


@pytest.mark.parametrize("name, rate, channels, subtype", [
    ("stereo.wav", 48000, 2, "PCM_16"),
    ("mono.flac", 44100, 1, "PCM_24"),
    ("stereo.wav", 22050, 2, "FLOAT"),
])
def test_hand_fed_engine_reports_like_the_program(
        make_audio_file, program, name, rate, channels, subtype):
    path = make_audio_file(name, rate, channels, subtype)
    samples, _ = soundfile.read(path, dtype="float32", always_2d=True)
    with aml.Engine(rate, channels, duration=len(samples) / rate) as engine:
        # Calls of uneven length: the engine cuts them into blocks itself.
        for piece in np.array_split(samples, [1, 5000, 5003, 20000]):
            engine.process(piece if channels == 2 else piece[:, 0])
        engine.tail()
        assert engine.report_json().encode() + b"\n" == program(path)


def test_planar_equals_interleaved(stereo):
    planar = np.ascontiguousarray(stereo.T)
    assert analysed(planar, 2, planar=True) == analysed(stereo, 2)


@pytest.mark.parametrize("layout", ["interleaved", "planar", "columns", "every_other_frame"])
def test_float32_is_read_in_place_unless_strided(stereo, layout):
    samples = {
        "interleaved": stereo,
        "planar": np.ascontiguousarray(stereo.T).T,  # columns contiguous
        "columns": np.asfortranarray(stereo),
        "every_other_frame": np.repeat(stereo, 2, axis=0)[::2],
    }[layout]
    with aml.Engine(RATE, 2) as engine:
        engine.process(samples)
        copied = engine._native.frames_copied
        engine.tail()
        text = engine.report_json()
    assert text == analysed(stereo, 2)
    assert copied == (len(stereo) if layout == "every_other_frame" else 0)


def test_read_only_memory_map_is_handed_through(tmp_path, stereo):
    path = tmp_path / "samples.f32"
    stereo.tofile(path)
    mapped = np.memmap(path, dtype=np.float32, mode="r", shape=stereo.shape)
    assert not mapped.flags.writeable
    with aml.Engine(RATE, 2) as engine:
        engine.process(mapped)
        assert engine._native.frames_copied == 0
        engine.tail()
        assert engine.report_json() == analysed(stereo, 2)


@pytest.mark.parametrize("dtype, full_scale", [
    (np.float64, 1.0), (np.int16, 32768), (np.int32, 2 ** 31)])
def test_dtypes_are_converted_like_float32(stereo, dtype, full_scale):
    # Samples that each dtype holds exactly, so that float32 input of the
    # same values is the reference.
    if dtype is np.float64:
        samples = stereo.astype(np.float64)
        reference = stereo
    else:
        samples = np.round(stereo.astype(np.float64) * 30000).astype(dtype)
        if dtype is np.int32:
            samples = samples * 65536
        reference = (samples.astype(np.float32) * np.float32(1 / full_scale)).astype(np.float32)
    assert analysed(samples, 2) == analysed(reference, 2)


def test_mono_takes_frames_or_a_single_column(stereo):
    mono = np.ascontiguousarray(stereo[:, 0])
    assert analysed(mono, 1) == analysed(mono[:, np.newaxis], 1)
    # A strided column of a stereo array, converted block by block.
    assert analysed(stereo[:, 0], 1) == analysed(mono, 1)


@pytest.mark.parametrize("samples, error, words", [
    (np.zeros((8, 2), np.complex64), TypeError, "complex64; expected one of float32"),
    (np.zeros((8, 2), np.int64), TypeError, "int64"),
    (np.zeros((8, 2), ">f4"), TypeError, ">f4"),
    (np.array([["a", "b"]]), TypeError, "<U1"),
    (np.zeros(8, np.float32), ValueError, "(frames, 2)"),
    (np.zeros((2, 8, 2), np.float32), ValueError, "(frames, 2)"),
    (np.float32(0.5), ValueError, "(frames, 2)"),
    (np.zeros((8, 3), np.float32), aml.ParameterError, "3 channel(s) but the stream has 2"),
    (np.zeros((8, 1), np.float32), aml.ParameterError, "1 channel(s)"),
])
def test_samples_that_cannot_be_used(samples, error, words):
    with aml.Engine(RATE, 2) as engine:
        with pytest.raises(error) as raised:
            engine.process(samples)
        assert words in str(raised.value)


@pytest.mark.parametrize("arguments, error, words", [
    (dict(sample_rate=RATE, channels=3), aml.ParameterError, "num_channel:3 is out of range"),
    (dict(sample_rate=0, channels=1), aml.ParameterError, "sample_rate:0"),
    (dict(sample_rate=RATE, channels=1, max_block_size=0), aml.ParameterError, "max_block_size"),
    (dict(sample_rate=RATE, channels=1, only=["loudness", "tempo"]), aml.ParameterError, "'tempo'"),
    (dict(sample_rate=48000.0, channels=1), TypeError, "sample_rate must be an int"),
    (dict(sample_rate=RATE, channels=1, duration=float("nan")), aml.ParameterError, "duration"),
    (dict(sample_rate=RATE, channels=1, business={"enable_noise": 1}), TypeError, "bool"),
])
def test_configurations_refused(arguments, error, words):
    with pytest.raises(error) as raised:
        aml.Engine(**arguments)
    assert words in str(raised.value)


@pytest.mark.parametrize("document, words", [
    ("not json", "the data is not a json"),
    ('[{"type":"alg_param"}]', "alg_param_obj is null"),
    ('[{"type":"alg_param","param":{"sample_rate":48000}}]', "need sample_rate"),
])
def test_documents_refused_with_the_library_reason(document, words):
    with pytest.raises(aml.ParameterError, match=words):
        aml.Engine.from_config(document)


def test_from_config_takes_text_or_document(stereo):
    document = [{"type": "alg_param",
                 "param": {"sample_rate": RATE, "num_channel": 2, "max_block_size": 1000}},
                {"type": "business_param", "param": {}}]
    reports = []
    for config in (document, json.dumps(document)):
        with aml.Engine.from_config(config) as engine:
            assert (engine.sample_rate, engine.channels, engine.max_block_size) == (RATE, 2, 1000)
            engine.process(stereo)
            engine.tail()
            reports.append(engine.report_json())
    assert reports[0] == reports[1] == analysed(stereo, 2)


def test_options_reach_the_configuration():
    with aml.Engine(RATE, 2, only=["loudness"], business={"enable_noise": False},
                    duration=2.5, true_peak=True) as engine:
        alg, business = (element["param"] for element in json.loads(engine.config))
        report = engine.report()
    assert [name for name in ("clipping", "loudness", "phase_check", "rms_stats", "cutoff_freq")
            if alg[name]] == ["loudness"]
    assert (alg["duration"], alg["true_peak"], alg["online"]) == (2.5, True, False)
    assert business["enable_noise"] is False and business["enable_phase"] is True
    assert "loudness" in report and "rms_stats" not in report


def measurements(report: dict) -> dict:
    """The report without the running means, which count every report."""
    del report["anomaly_info"]["score_mean"]
    return report


def test_lifecycle(stereo):
    engine = aml.Engine(RATE, 2)
    engine.process(np.zeros((0, 2), np.float32))  # nothing to do
    engine.process(stereo[:1000])
    reports = []
    for _ in range(2):
        # The phase check's log floor differs before its first reset, so
        # streams after a reset are compared with each other.
        engine.reset()
        engine.process(stereo)
        engine.tail()
        reports.append(measurements(engine.report()))
        assert measurements(engine.report()) == reports[-1]  # reading does not disturb
    assert reports[0] == reports[1]
    engine.close()
    engine.close()
    assert engine.closed
    for call in (lambda: engine.process(stereo), engine.tail, engine.reset, engine.report,
                 lambda: engine.process(np.zeros((0, 2), np.float32))):
        with pytest.raises(aml.StateError, match="closed"):
            call()
    with aml.Engine(RATE, 1) as scoped:
        pass
    assert scoped.closed


def test_hostile_samples_give_a_report():
    samples = np.full((RATE, 2), np.nan, np.float32)
    samples[::7] = np.inf
    samples[::11] = -np.inf
    report = json.loads(analysed(samples, 2))
    assert report["version"] == aml.__version__


def test_library_warnings_reach_logging(caplog):
    with caplog.at_level("WARNING", logger="audio_metrics_lite"):
        with aml.Engine(RATE, 1) as engine:
            engine.process(np.zeros(RATE, np.float32))
            engine.report()
    assert "is_pure_silence" in caplog.text


def test_calls_from_two_threads_take_turns():
    # Every call carries the same whole periods of a tone, so any order of
    # the calls makes the same stream; without the lock the interleaved
    # calls would corrupt the engine's state.
    period = np.sin(2 * np.pi * np.arange(480) / 480).astype(np.float32)
    call = np.tile(period, 10)[:, np.newaxis].repeat(2, axis=1) * np.float32(0.5)
    calls_per_thread = 60
    with aml.Engine(RATE, 2, max_block_size=1024) as shared:
        threads = [threading.Thread(target=lambda: [shared.process(call)
                                                    for _ in range(calls_per_thread)])
                   for _ in range(2)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        shared.tail()
        together = shared.report_json()
    assert together == analysed(np.tile(call, (2 * calls_per_thread, 1)), 2, max_block_size=1024)


def test_close_while_another_thread_processes(stereo):
    engine = aml.Engine(RATE, 2)
    outcomes = []

    def feed():
        try:
            for _ in range(50):
                engine.process(stereo)
            outcomes.append("done")
        except aml.StateError:
            outcomes.append("closed")

    thread = threading.Thread(target=feed)
    thread.start()
    engine.close()
    thread.join()
    assert outcomes in (["done"], ["closed"])


@pytest.mark.parametrize("seconds, lra_start", [(2.0, -300.0), (6.0, -20.0)])
def test_steady_tone_has_no_range_until_3_s_then_none_wider_than_0(seconds, lra_start):
    t = np.arange(int(seconds * RATE)) / RATE
    tone = (0.1 * np.sin(2 * np.pi * 1000.0 * t)).astype(np.float32)
    report = json.loads(analysed(np.column_stack([tone, tone]), 2, only=["loudness"]))
    loudness = report["loudness"]
    assert loudness["loudness_range"] == 0.0
    assert loudness["lra_start"] == pytest.approx(lra_start, abs=0.05)
    assert loudness["integrated_loudness"] == pytest.approx(-20.0, abs=0.05)
