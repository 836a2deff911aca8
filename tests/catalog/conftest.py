"""Fixtures of the catalog tests: a generated catalog, the program, clusters.

Every test is bounded in time (an alarm in the main thread) and every
cluster or process a test starts is stopped in its teardown.
"""

from __future__ import annotations

import os
import signal
import subprocess
import sys
from pathlib import Path
from typing import Dict, Iterator, List

import numpy as np
import pytest
import soundfile

HERE = Path(__file__).resolve().parent
TEST_SECONDS = 90


@pytest.fixture(autouse=True)
def time_limit() -> Iterator[None]:
    def expire(signum: int, frame: object) -> None:
        raise TimeoutError(f"test ran longer than {TEST_SECONDS} s")

    previous = signal.signal(signal.SIGALRM, expire)
    signal.alarm(TEST_SECONDS)
    try:
        yield
    finally:
        signal.alarm(0)
        signal.signal(signal.SIGALRM, previous)


@pytest.fixture(scope="session")
def program() -> str:
    path = os.environ.get("AML_PROGRAM")
    if not path or not os.access(path, os.X_OK):
        pytest.skip("AML_PROGRAM does not name the built audio-metrics program")
    return path


def _signal(rate: int, seconds: float, channels: int, seed: int) -> np.ndarray:
    """A tone over noise; some seeds clip, some are quiet, stereo ones differ per side."""
    rng = np.random.default_rng(seed)
    t = np.arange(int(rate * seconds)) / rate
    gain = [0.05, 0.3, 0.9, 1.6][seed % 4]
    left = gain * np.sin(2 * np.pi * (220 + 40 * seed) * t) + 0.01 * rng.standard_normal(t.size)
    columns = [left]
    if channels == 2:
        columns.append(-left if seed % 5 == 0 else 0.7 * left + 0.01 * rng.standard_normal(t.size))
    return np.clip(np.stack(columns, axis=1), -1.0, 1.0).astype(np.float32)


# (extension, libsndfile subtype), cycled through the generated files.
_FORMATS = [("wav", "PCM_16"), ("flac", "PCM_24"), ("wav", "FLOAT"), ("aiff", "PCM_16"),
            ("ogg", "VORBIS")]
_RATES = [22050, 44100, 48000]


def write_catalog(root: Path, count: int, damaged: bool = False) -> Dict[str, List[Path]]:
    """``count`` readable files under ``root`` (in two folders) plus two corrupt and one
    empty; with ``damaged`` also three that are analysed with a warning ("warned")."""
    good: List[Path] = []
    for index in range(count):
        extension, subtype = _FORMATS[index % len(_FORMATS)]
        rate = _RATES[index % len(_RATES)]
        folder = root / ("album" if index % 2 else "singles")
        folder.mkdir(parents=True, exist_ok=True)
        path = folder / f"take{index:02d}.{extension}"
        samples = _signal(rate, 1.0 + (index % 3), 1 + index % 2, index)
        soundfile.write(path, samples, rate, subtype=subtype)
        good.append(path)
    bad = [root / "corrupt.wav", root / "album" / "truncated.flac", root / "empty.wav"]
    bad[0].write_bytes(b"RIFF\x10\x00\x00\x00WAVEnot really audio")
    bad[1].write_bytes(good[1].read_bytes()[:60])
    bad[2].write_bytes(b"")
    (root / "notes.txt").write_text("not audio, and not named like it\n")
    files = {"good": good, "bad": bad}
    if damaged:
        files["warned"] = write_damaged_files(root, good[0].read_bytes(), good[1].read_bytes())
    return files


def write_damaged_files(root: Path, wav: bytes, flac: bytes) -> List[Path]:
    """A WAV cut short, a FLAC cut in the middle of its frames and a float WAV
    with NaN and infinite samples."""
    cut_wav, cut_flac, nan_wav = root / "cut.wav", root / "album" / "cut.flac", root / "nan.wav"
    cut_wav.write_bytes(wav[:len(wav) // 2])
    cut_flac.write_bytes(flac[:len(flac) // 2])
    samples = _signal(48000, 1.0, 1, 3)
    samples[100] = np.nan
    samples[2000:2002] = [[np.inf], [-np.inf]]
    soundfile.write(nan_wav, samples, 48000, subtype="FLOAT")
    return [cut_wav, cut_flac, nan_wav]


@pytest.fixture(scope="session")
def catalog(tmp_path_factory: pytest.TempPathFactory) -> Dict[str, List[Path]]:
    """27 readable files (five formats, three rates, mono and stereo, 1-3 s), three bad
    ones and three damaged ones."""
    root = tmp_path_factory.mktemp("catalog")
    files = write_catalog(root, 27, damaged=True)
    files["root"] = [root]
    return files


@pytest.fixture
def small_catalog(tmp_path: Path) -> Dict[str, List[Path]]:
    """Twelve readable files and the three bad ones, for the scans that get interrupted."""
    files = write_catalog(tmp_path / "catalog", 12)
    files["root"] = [tmp_path / "catalog"]
    return files


@pytest.fixture
def client() -> Iterator[object]:
    """A fresh embedded cluster with two workers (the tests kill some of them)."""
    from audio_metrics_lite.catalog import open_client

    with open_client(workers=2) as connected:
        yield connected


def run_cli(*args: str, timeout: float = 60) -> subprocess.CompletedProcess:
    """``python3 -m audio_metrics_lite.catalog ARGS``, its output captured."""
    return subprocess.run([sys.executable, "-m", "audio_metrics_lite.catalog", *args],
                          capture_output=True, text=True, timeout=timeout)
