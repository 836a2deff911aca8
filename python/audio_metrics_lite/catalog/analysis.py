"""What a worker does with one file: fingerprint it, analyse it, never raise.

Everything here runs in a Dask worker process; it returns plain data that
the client stores. A file that cannot be read or analysed gives an error
result with the reason, so that one bad file never stops a scan.
"""

from __future__ import annotations

import hashlib
import json
import os
import threading
from concurrent.futures import ThreadPoolExecutor
from dataclasses import asdict, dataclass
from typing import Any, Callable, Dict, List, Optional, Tuple, TypeVar

_HASH_CHUNK = 1 << 20
_Result = TypeVar("_Result")


@dataclass(frozen=True)
class AnalysisOptions:
    """The analysis settings of a scan, the same for every file.

    ``only`` names the measurements to run (None: all of them);
    ``block_size`` is the number of frames handed to the library per call.
    """

    block_size: int = 4096
    true_peak: bool = False
    only: Optional[Tuple[str, ...]] = None

    def library_options(self) -> Dict[str, Any]:
        """Keyword options of :func:`audio_metrics_lite.analyse_file_json`."""
        options: Dict[str, Any] = {"max_block_size": self.block_size,
                                   "true_peak": self.true_peak}
        if self.only is not None:
            options["only"] = list(self.only)
        return options

    def config_hash(self, library_version: str, target: Optional[dict] = None) -> str:
        """SHA-256 of everything that shapes a stored row besides the file itself."""
        settings = {"options": asdict(self), "library_version": library_version,
                    "target": target}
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


def _analyse(path: str, options: AnalysisOptions) -> Tuple[str, int, int, List[str]]:
    """The report text, the frames read, the sample rate and the warnings."""
    from audio_metrics_lite import analyse_file_details

    analysis = analyse_file_details(path, **options.library_options())
    return analysis.report_json, analysis.frames, analysis.sample_rate, list(analysis.warnings)


def _run_with_timeout(function: Callable[[], _Result], timeout: Optional[float]) -> _Result:
    """Calls ``function()``; TimeoutError when it has not returned after ``timeout`` s.

    The library's analysis cannot be interrupted from outside, so it runs on
    a daemon thread that is left behind on a timeout; the worker goes on
    with the next file.
    """
    if timeout is None:
        return function()
    outcome: Dict[str, Any] = {}

    def run() -> None:
        try:
            outcome["value"] = function()
        except BaseException as error:  # handed to the waiting thread
            outcome["error"] = error

    thread = threading.Thread(target=run, name="analysis", daemon=True)
    thread.start()
    thread.join(timeout)
    if thread.is_alive():
        raise TimeoutError(f"analysis did not finish within {timeout:g} s")
    if "error" in outcome:
        raise outcome["error"]
    return outcome["value"]


def analyse_catalog_file(path: str, options: AnalysisOptions,
                         timeout: Optional[float] = None) -> Dict[str, Any]:
    """Analyses one file; the result's "status" is "ok" or "error", never an exception.

    Keys: "path", "size", "mtime_ns", "sha256", "status", "error", "report"
    (the library's text), "warnings" (what is wrong with the audio of an
    analysed file, a list), "frames", "sample_rate" and "duration" (seconds).
    Size and modification time are taken here, before the file is read, so
    they describe what was analysed.
    """
    result: Dict[str, Any] = {"path": path, "size": None, "mtime_ns": None, "sha256": None,
                              "status": "error", "error": None, "report": None,
                              "warnings": None, "frames": None, "sample_rate": None, "duration": None}
    try:
        status = os.stat(path)
        result["size"] = status.st_size
        result["mtime_ns"] = status.st_mtime_ns

        # The hash goes into the row even when the analysis then fails.
        fingerprint: Dict[str, str] = {}

        def work() -> Tuple[str, int, int, List[str]]:
            # The hash reads the file beside the analysis on a thread of its
            # own (hashlib releases the interpreter) rather than in a pass of
            # its own before it.
            with ThreadPoolExecutor(max_workers=1, thread_name_prefix="file-hash") as pool:
                digest = pool.submit(file_sha256, path)
                # Kept as soon as it is known, also when the analysis then
                # fails or runs out of time.
                digest.add_done_callback(
                    lambda done: done.exception() is None
                    and fingerprint.setdefault("sha256", done.result()))
                outcome = _analyse(path, options)
                digest.result()  # a file that cannot be hashed is an error row too
                return outcome

        try:
            report, frames, sample_rate, warnings = _run_with_timeout(work, timeout)
            result.update(report=report, frames=frames, sample_rate=sample_rate,
                          duration=frames / sample_rate, warnings=warnings)
            result["status"] = "ok"
        finally:
            result["sha256"] = fingerprint.get("sha256")
    except Exception as error:
        result["error"] = _describe(error)
    return result
