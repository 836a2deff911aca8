"""Generated audio files and the audio-metrics program for the package's tests."""

from __future__ import annotations

import os
import subprocess
from collections.abc import Callable
from pathlib import Path

import numpy as np
import pytest
import soundfile


def generated_signal(sample_rate: int, channels: int, seconds: float = 1.5) -> np.ndarray:
    """A tone with a slow level ramp and some noise: every section of the
    report has something to measure. Shape (frames, channels), float64."""
    rng = np.random.default_rng(sample_rate + channels)
    t = np.arange(int(seconds * sample_rate)) / sample_rate
    envelope = np.linspace(0.1, 0.8, t.size)
    columns = [envelope * np.sin(2 * np.pi * (440.0 + 110.0 * c) * t)
               + 0.01 * rng.standard_normal(t.size) for c in range(channels)]
    return np.stack(columns, axis=1)


@pytest.fixture
def make_audio_file(tmp_path: Path) -> Callable[..., Path]:
    """Writes the test signal: make_audio_file("x.flac", 44100, 1, "PCM_16")."""

    def make(name: str, sample_rate: int, channels: int, subtype: str = "PCM_16",
             seconds: float = 1.5) -> Path:
        path = tmp_path / name
        soundfile.write(path, generated_signal(sample_rate, channels, seconds), sample_rate,
                        subtype=subtype)
        return path

    return make


@pytest.fixture(scope="session")
def program_path() -> str:
    """The audio-metrics program built with the package."""
    path = os.environ.get("AML_PROGRAM", "")
    if not path:
        pytest.skip("AML_PROGRAM does not name the audio-metrics program")
    return path


@pytest.fixture(scope="session")
def program(program_path: str) -> Callable[..., bytes]:
    """Runs the audio-metrics program; its standard output as bytes."""

    def run(*arguments: str | os.PathLike[str]) -> bytes:
        done = subprocess.run([program_path, *map(str, arguments)], capture_output=True,
                              timeout=60)
        if done.returncode != 0:
            raise AssertionError(f"audio-metrics {arguments} failed: {done.stderr!r}")
        return done.stdout

    return run
