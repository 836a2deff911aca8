"""Analysing audio files: one at a time, or many on threads."""

from __future__ import annotations

import inspect
import json
import os
from collections.abc import Callable, Iterable, Iterator
from concurrent.futures import Future, ThreadPoolExecutor
from dataclasses import dataclass, field
from typing import Any, Optional, Union

from . import _native
from ._config import DEFAULT_BLOCK_SIZE, build_config, config_text, duration_of
from ._errors import AudioFileError

PathLike = Union[str, "os.PathLike[str]"]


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
    #: What the file is: "container", "codec", "bit_rate" (None when
    #: unknown), "sample_rate", "channels" and "frames" (decoded).
    source: dict[str, Any] = field(default_factory=dict)
    #: SHA-256 of the file's bytes (hex), when asked for with ``sha256=True``.
    sha256: Optional[str] = None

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
    stream: Optional[int] = None,
    keep_non_finite: bool = False,
    sha256: bool = False,
) -> FileAnalysis:
    """Analyses any file the audio-metrics program reads, through the same
    C++ reader (FFmpeg and libsndfile), handing the library
    ``max_block_size`` frames at a time (memory does not grow with the
    file), with the configuration the
    audio-metrics program builds: the file's rate and channels, its exact
    duration, every measurement (or those in ``only``) and every quality
    check (unless ``business`` switches one off) on. A file that ends
    early or holds NaN or infinite samples is still analysed, and its
    ``warnings`` say so; NaN and infinite samples reach the library as 0
    unless ``keep_non_finite``. ``stream`` picks an audio stream (counted
    from 0) instead of the container's default one; ``sha256`` also hashes
    the file's bytes as they are read.

    Raises :class:`AudioFileError` for a file that cannot be analysed and
    :class:`ParameterError` for options the library refuses.
    """
    name = os.fspath(path)
    if stream is not None and (isinstance(stream, bool) or not isinstance(stream, int)):
        raise TypeError(f"stream must be an int, not {type(stream).__name__}")
    reader = _native.FileReader(name, stream=stream, keep_non_finite=bool(keep_non_finite),
                                hash=bool(sha256))
    sample_rate = reader.sample_rate
    channels = reader.channels
    announced = reader.announced_frames
    config = build_config(
        sample_rate, channels, max_block_size=max_block_size,
        duration=duration_of(announced, sample_rate) if announced is not None else None,
        only=only, business=business, true_peak=true_peak)
    text, frames = reader.analyse(config_text(config), max_block_size)
    return FileAnalysis(name, sample_rate, channels, frames, text, tuple(reader.warnings()),
                        reader.source(), reader.sha256() if sha256 else None)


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
    return _in_order(analyse_file, paths, jobs, options)


def analyse_files_details(
    paths: Iterable[PathLike], jobs: Optional[int] = None, **options: Any
) -> Iterator[tuple[str, Union[FileAnalysis, Exception]]]:
    """As :func:`analyse_files`, yielding each file's :class:`FileAnalysis`
    (its report with its length, warnings and source) instead of the report."""
    return _in_order(analyse_file_details, paths, jobs, options)


def _in_order(
    analyse: Callable[..., Any], paths: Iterable[PathLike], jobs: Optional[int],
    options: dict[str, Any]
) -> Iterator[tuple[str, Any]]:
    workers = jobs if jobs is not None else (os.cpu_count() or 1)
    if isinstance(workers, bool) or not isinstance(workers, int) or workers < 1:
        raise ValueError(f"jobs must be a positive int, not {jobs!r}")
    return _outcomes(analyse, paths, workers, options)


def _outcomes(
    analyse: Callable[..., Any], paths: Iterable[PathLike], workers: int,
    options: dict[str, Any]
) -> Iterator[tuple[str, Any]]:
    with ThreadPoolExecutor(max_workers=workers) as pool:
        pending: list[tuple[str, Future[Any]]] = []
        for path in paths:
            name = os.fspath(path)
            pending.append((name, pool.submit(analyse, name, **options)))
            if len(pending) > 2 * workers:
                yield _outcome(*pending.pop(0))
        while pending:
            yield _outcome(*pending.pop(0))


def _outcome(name: str, future: "Future[Any]") -> tuple[str, Any]:
    try:
        return name, future.result()
    except Exception as failure:  # noqa: BLE001 - handed to the caller
        return name, failure
