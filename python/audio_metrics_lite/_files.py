"""Analysing audio files: one at a time, or many on threads."""

from __future__ import annotations

import inspect
import json
import os
from collections.abc import Iterable, Iterator
from concurrent.futures import Future, ThreadPoolExecutor
from dataclasses import dataclass, field
from typing import Any, Optional, Union

import numpy as np
import soundfile

from ._config import DEFAULT_BLOCK_SIZE, build_config, duration_of
from ._engine import Engine
from ._errors import AudioFileError
from ._reading import SoundFileReader, clause

PathLike = Union[str, "os.PathLike[str]"]

#: Frames read from a file at a time (a whole number of blocks): fewer
#: calls into soundfile, whose cost per call is several microseconds, while
#: the buffer stays small enough for the processor's cache. The library
#: receives the same blocks either way.
READ_FRAMES = 16384


@dataclass(frozen=True)
class FileAnalysis:
    """The report of one file with the format it was read in."""

    path: str
    sample_rate: int
    channels: int
    #: Frames read (the whole file).
    frames: int
    #: The library's report text, exactly as ``audio-metrics FILE`` prints it.
    report_json: str
    #: What is wrong with the audio, in the words of ``audio-metrics``: a
    #: file shorter than its header announces, NaN or infinite samples.
    warnings: tuple[str, ...] = field(default=())

    @property
    def duration(self) -> float:
        """Seconds of audio."""
        return self.frames / self.sample_rate

    @property
    def report(self) -> dict[str, Any]:
        """The report as a dict."""
        report: dict[str, Any] = json.loads(self.report_json)
        return report


def analyse_file_details(
    path: PathLike,
    *,
    only: Optional[Iterable[str]] = None,
    business: Optional[dict[str, bool]] = None,
    true_peak: bool = False,
    max_block_size: int = DEFAULT_BLOCK_SIZE,
) -> FileAnalysis:
    """Analyses any file libsndfile reads, handing the library
    ``max_block_size`` frames at a time (memory does not grow with the
    file), with the configuration the
    audio-metrics program builds: the file's rate and channels, its exact
    duration, every measurement (or those in ``only``) and every quality
    check (unless ``business`` switches one off) on. A file that ends
    early or holds NaN or infinite samples is still analysed, and its
    ``warnings`` say so.

    Raises :class:`AudioFileError` for a file that cannot be analysed and
    :class:`ParameterError` for options the library refuses.
    """
    name = os.fspath(path)
    with _open_sound_file(name) as sound:
        sample_rate = sound.samplerate
        channels = sound.channels
        reader = SoundFileReader(sound, name)
        announced = reader.announced_frames
        config = build_config(
            sample_rate, channels, max_block_size=max_block_size,
            duration=duration_of(announced, sample_rate) if announced is not None else None,
            only=only, business=business, true_peak=true_peak)
        with Engine.from_config(config) as engine:
            frames = _feed_file(reader, engine, name, channels)
            engine.tail()
            text = engine.report_json()
    return FileAnalysis(name, sample_rate, channels, frames, text, tuple(reader.warnings()))


def analyse_file_json(path: PathLike, **options: Any) -> str:
    """The report text of :func:`analyse_file_details`: byte for byte what
    ``audio-metrics FILE`` prints with the same options."""
    _check_options("analyse_file_json", path, options)
    return analyse_file_details(path, **options).report_json


def analyse_file(path: PathLike, **options: Any) -> dict[str, Any]:
    """The report of one file as a dict; options and errors as
    :func:`analyse_file_details`."""
    _check_options("analyse_file", path, options)
    return analyse_file_details(path, **options).report


def _check_options(function: str, path: PathLike, options: dict[str, Any]) -> None:
    # A misspelt option is named against the function the caller called,
    # not against the one that does the work.
    try:
        inspect.signature(analyse_file_details).bind(path, **options)
    except TypeError as failure:
        raise TypeError(f"{function}() {failure}") from None


def analyse_files(
    paths: Iterable[PathLike], jobs: Optional[int] = None, **options: Any
) -> Iterator[tuple[str, Union[dict[str, Any], Exception]]]:
    """Analyses files on ``jobs`` threads (default: one per processor) and
    yields ``(path, report)`` in input order; a file that fails yields
    ``(path, exception)`` instead and the others go on.

    Options as :func:`analyse_file`. Only a few files more than ``jobs`` are
    in flight at a time, so a long list costs no memory up front.
    """
    workers = jobs if jobs is not None else (os.cpu_count() or 1)
    if isinstance(workers, bool) or not isinstance(workers, int) or workers < 1:
        raise ValueError(f"jobs must be a positive int, not {jobs!r}")
    with ThreadPoolExecutor(max_workers=workers) as pool:
        pending: list[tuple[str, Future[dict[str, Any]]]] = []
        for path in paths:
            name = os.fspath(path)
            pending.append((name, pool.submit(analyse_file, name, **options)))
            if len(pending) > 2 * workers:
                yield _outcome(*pending.pop(0))
        while pending:
            yield _outcome(*pending.pop(0))


def _outcome(
    name: str, future: "Future[dict[str, Any]]"
) -> tuple[str, Union[dict[str, Any], Exception]]:
    try:
        return name, future.result()
    except Exception as failure:  # noqa: BLE001 - handed to the caller
        return name, failure


def _open_sound_file(name: str) -> soundfile.SoundFile:
    # The clauses of the audio-metrics program, so both report a file alike.
    if not os.path.exists(name):
        raise AudioFileError(name, "no such file")
    if os.path.isdir(name):
        raise AudioFileError(name, "is a directory")
    if os.path.isfile(name) and os.path.getsize(name) == 0:
        raise AudioFileError(name, "is empty (0 bytes)")
    try:
        sound = soundfile.SoundFile(name)
    except soundfile.LibsndfileError as failure:
        raise AudioFileError(
            name, f"not an audio file that can be read ({clause(failure.error_string)})"
        ) from failure
    except OSError as failure:
        raise AudioFileError(name, clause(failure.strerror or str(failure))) from failure
    if not 1 <= sound.channels <= 2:
        sound.close()
        raise AudioFileError(
            name, f"has {sound.channels} channels; only mono and stereo can be analysed")
    if sound.samplerate < 1:
        sound.close()
        raise AudioFileError(name, "has no valid sample rate")
    if sound.frames == 0:
        sound.close()
        raise AudioFileError(name, "contains no audio (0 frames)")
    return sound


def _feed_file(reader: SoundFileReader, engine: Engine, name: str, channels: int) -> int:
    block_size = engine.max_block_size
    # One buffer for the whole file, refilled in place.
    buffer = np.empty((block_size * max(1, READ_FRAMES // block_size), channels),
                      dtype=np.float32)
    while True:
        got = reader.read(buffer)
        if len(got) == 0:
            break
        engine.process(got)
    if reader.frames_read == 0:
        raise AudioFileError(name, "contains no audio (0 frames)")
    return reader.frames_read
