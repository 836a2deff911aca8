"""What a worker does with one file: fingerprint it, analyse it, never raise.

Everything here runs in a Dask worker process; it returns plain data that
the client stores. A file that cannot be read or analysed gives an error
result with the reason, so that one bad file never stops a scan.
"""

from __future__ import annotations

import hashlib
import json
import os
import queue
import threading
import time
from dataclasses import asdict, dataclass
from typing import Any, Callable, Optional

from .._config import DEFAULT_BLOCK_SIZE
from .._files import FileAnalysis, analyse_file_details

_HASH_CHUNK = 1 << 20


@dataclass(frozen=True)
class AnalysisOptions:
    """The analysis settings of a scan, the same for every file.

    ``only`` names the measurements to run (None: all of them);
    ``block_size`` is the number of frames handed to the library per call.
    """

    block_size: int = DEFAULT_BLOCK_SIZE
    true_peak: bool = False
    only: Optional[tuple[str, ...]] = None

    def library_options(self) -> dict[str, Any]:
        """Keyword options of :func:`audio_metrics_lite.analyse_file_json`."""
        options: dict[str, Any] = {"max_block_size": self.block_size,
                                   "true_peak": self.true_peak}
        if self.only is not None:
            options["only"] = list(self.only)
        return options

    def config_hash(self, library_version: str, target: Optional[dict[str, Any]] = None,
                    report_revision: Optional[str] = None) -> str:
        """SHA-256 of everything that shapes a stored row besides the file itself."""
        settings = {"options": asdict(self), "library_version": library_version,
                    "target": target, "report_revision": report_revision}
        text = json.dumps(settings, sort_keys=True, separators=(",", ":"))
        return hashlib.sha256(text.encode("utf-8")).hexdigest()


def file_sha256(path: str) -> str:
    """SHA-256 of the file's bytes, read in pieces (memory stays flat)."""
    with open(path, "rb") as stream:
        if hasattr(hashlib, "file_digest"):  # Python 3.11: reads into one reused buffer
            return hashlib.file_digest(stream, "sha256").hexdigest()
        digest = hashlib.sha256()
        for chunk in iter(lambda: stream.read(_HASH_CHUNK), b""):
            digest.update(chunk)
        return digest.hexdigest()


def _describe(error: BaseException) -> str:
    # A file the package cannot read carries the program's reason clause
    # ("no such file", "is empty (0 bytes)"); the path is in the row already.
    reason = getattr(error, "reason", None)
    if isinstance(reason, str) and reason:
        return reason
    text = str(error).strip()
    return text if text else type(error).__name__


def _analyse(path: str, options: AnalysisOptions) -> FileAnalysis:
    """The analysis of the file, with the SHA-256 of the bytes the reader read."""
    return analyse_file_details(path, sha256=True, **options.library_options())


def content_hash(path: str, analysis: Optional[FileAnalysis]) -> str:
    """The file's SHA-256: the reader's, computed while it read the file for
    the analysis (each file is read once), or, when there is no analysis to
    take it from (the file could not be read as audio, or ran out of time),
    read from the file itself."""
    if analysis is not None and analysis.sha256:
        return analysis.sha256
    return file_sha256(path)


class _BackgroundCall:
    """``function()`` run by an :class:`_AnalysisThread`, its outcome waited for later."""

    def __init__(self, function: Callable[[], Any]) -> None:
        self._function = function
        self._outcome: dict[str, Any] = {}
        self._done = threading.Event()

    def run(self) -> None:
        try:
            self._outcome["value"] = self._function()
        except BaseException as error:  # handed to the waiting thread
            self._outcome["error"] = error
        finally:
            self._done.set()

    def wait(self, deadline: Optional[float]) -> bool:
        """Whether the call returned by ``deadline`` (a time.monotonic()
        value; None: however long it takes)."""
        return self._done.wait(None if deadline is None
                               else max(0.0, deadline - time.monotonic()))

    def value(self) -> Any:
        """What the call returned, or the error it raised; after :meth:`wait`."""
        if "error" in self._outcome:
            raise self._outcome["error"]
        return self._outcome["value"]


class _AnalysisThread:
    """A daemon thread that runs one caller's analyses, one after the other.

    The library's analysis cannot be interrupted from outside, so one that
    runs out of time is left behind on its thread, and the caller's next
    file gets a new thread. Otherwise the thread lives on: a fresh thread
    for every file cost about 1.4 ms (5 %) per file, the memory an analysis
    works in being handed back and faulted in again each time.
    """

    def __init__(self) -> None:
        self._calls: queue.SimpleQueue[_BackgroundCall] = queue.SimpleQueue()
        threading.Thread(target=self._serve, name="analysis", daemon=True).start()

    def _serve(self) -> None:
        while True:
            self._calls.get().run()

    def start(self, function: Callable[[], Any]) -> _BackgroundCall:
        """``function()`` on this thread, after the calls before it."""
        call = _BackgroundCall(function)
        self._calls.put(call)
        return call


# One analysis thread per calling thread: a worker with several threads
# analyses as many files at once.
_analysis_threads = threading.local()


def _start_analysis(function: Callable[[], Any]) -> _BackgroundCall:
    runner: Optional[_AnalysisThread] = getattr(_analysis_threads, "runner", None)
    if runner is None:
        runner = _analysis_threads.runner = _AnalysisThread()
    return runner.start(function)


def _abandon_analysis_thread() -> None:
    """Leaves the calling thread's analysis thread to the call it is stuck in."""
    _analysis_threads.runner = None


def analyse_catalog_file(path: str, options: AnalysisOptions,
                         timeout: Optional[float] = None) -> dict[str, Any]:
    """Analyses one file; the result's "status" is "ok" or "error", never an exception.

    Keys: "path", "size", "mtime_ns", "sha256", "status", "error", "report"
    (the library's text), "warnings" (what is wrong with the audio of an
    analysed file, a list), "frames", "sample_rate", "duration" (seconds) and
    "source" (what the file is: container, codec, bit rate, ...).
    Size and modification time are taken here, before the file is read, so
    they describe what was analysed. ``timeout`` (seconds) bounds hash and
    analysis together.
    """
    result: dict[str, Any] = {"path": path, "size": None, "mtime_ns": None, "sha256": None,
                              "status": "error", "error": None, "report": None,
                              "warnings": None, "frames": None, "sample_rate": None,
                              "duration": None, "source": None}
    try:
        deadline = None if timeout is None else time.monotonic() + timeout
        status = os.stat(path)
        result["size"] = status.st_size
        result["mtime_ns"] = status.st_mtime_ns
        # The reader hashes the bytes as it decodes them; a file it could
        # not analyse is hashed on its own, so that its error row has the
        # hash too.
        call = _start_analysis(lambda: _analyse(path, options))
        finished = call.wait(deadline)
        if not finished:
            _abandon_analysis_thread()
        analysis: Optional[FileAnalysis] = None
        failure: Optional[BaseException] = None
        if finished:
            try:
                analysis = call.value()
            except Exception as error:  # the row says why; the hash is still taken
                failure = error
        result["sha256"] = content_hash(path, analysis)
        if not finished:
            raise TimeoutError(f"analysis did not finish within {timeout:g} s")
        if failure is not None or analysis is None:
            raise failure if failure is not None else RuntimeError("no analysis")
        result.update(report=analysis.report_json, frames=analysis.frames,
                      sample_rate=analysis.sample_rate,
                      duration=analysis.frames / analysis.sample_rate,
                      warnings=list(analysis.warnings), source=analysis.source, status="ok")
    except Exception as error:
        result["error"] = _describe(error)
    return result
