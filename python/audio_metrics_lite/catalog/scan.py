"""A scan: every file of a catalog analysed once, on Dask.

The client finds the files, skips those whose stored ok row still matches
(path, size, modification time, configuration hash), submits the rest a
window at a time and writes results to the store in batches as they arrive.
A scan that is interrupted keeps every committed batch; the next scan picks
up the rest.

While many files remain, a task analyses a small group of them one after
the other: Dask's few milliseconds between a worker's tasks are then paid
once per group rather than once per file. A group whose worker dies twice
is not judged: its files are tried again one task each, so that only a
file that kills its worker on its own becomes an error row.
"""

from __future__ import annotations

import collections
import os
import time
from dataclasses import dataclass, field
from datetime import datetime, timezone
from typing import Any, Callable, Iterable, Optional

from .. import __version__ as LIBRARY_VERSION
from .. import report_revision
from .._target import Target, verdict_text
from .analysis import AnalysisOptions, analyse_catalog_file
from .discovery import discover_audio_files
from .store import CatalogStore, FileRecord

# Results written per transaction, and the longest a result waits for its
# batch: few commits, and little lost on an interruption.
BATCH_SIZE = 64
BATCH_SECONDS = 1.0
# Tasks submitted per worker ahead of the results: keeps every worker busy
# without holding a future for every file of a large catalog.
TASKS_PER_WORKER = 4
# A group of files in one task: at most this many, and no further file once
# it holds this many bytes (a long file goes alone).
MAX_FILES_PER_TASK = 16
MAX_BYTES_PER_TASK = 128 << 20
DEFAULT_TIMEOUT_SECONDS = 600.0
# The longest a scan waits for a cluster's first worker.
WORKER_WAIT_SECONDS = 60.0
# How often the task window asks the scheduler how many worker threads
# there are: often enough that workers joining a starting cluster soon get
# work, rarely enough that asking costs nothing.
THREAD_COUNT_SECONDS = 0.2


@dataclass
class ScanProgress:
    """Running counts of a scan, handed to the progress callback."""

    total: int = 0
    done: int = 0
    skipped: int = 0
    failed: int = 0
    warned: int = 0
    missed_target: int = 0
    audio_seconds: float = 0.0
    started: float = field(default_factory=time.monotonic)

    @property
    def elapsed(self) -> float:
        """Seconds since the scan started."""
        return time.monotonic() - self.started


@dataclass
class ScanSummary:
    """The outcome of a scan, over every file of it (skipped ones included)."""

    files: int
    analysed: int
    skipped: int
    failed: int
    missed_target: int
    audio_seconds: float
    elapsed: float
    #: Analysed files with something wrong in their audio (a warning).
    warned: int = 0
    #: "3 files skipped, not audio: notes.txt, ..." when discovery left
    #: files out for their names, else "".
    skipped_not_audio: str = ""


def worker_death_text(allowed_failures: int) -> str:
    """The error text of a file whose worker died ``allowed_failures + 1`` times."""
    deaths = allowed_failures + 1
    counted = {1: "once", 2: "twice"}.get(deaths, f"{deaths} times")
    return f"worker died {counted} while analysing"


def _now() -> str:
    return datetime.now(timezone.utc).isoformat(timespec="milliseconds")


def _failure_text(error: BaseException) -> str:
    from distributed.scheduler import KilledWorker

    if isinstance(error, KilledWorker):
        return worker_death_text(int(error.args[2]))
    return f"{type(error).__name__}: {error}" if str(error) else type(error).__name__


def _task_error(outcome: Any) -> Optional[BaseException]:
    """Why a task never returned, from what :class:`distributed.as_completed`
    handed over with its future: None for a task that returned (a list of
    results), else its exception (Dask gives a failed task's as a (type,
    exception, traceback) triple, a cancelled task's as the error itself).

    The outcome decides, never the future's state at the time it is looked
    at: a task whose results had arrived can be "lost" a moment later, when
    the worker that held them dies, and its files are not to blame.
    """
    if isinstance(outcome, list):
        return None
    if isinstance(outcome, tuple) and len(outcome) == 3 and isinstance(outcome[1], BaseException):
        return outcome[1]
    if isinstance(outcome, BaseException):
        return outcome
    return RuntimeError(f"unexpected task outcome {type(outcome).__name__}")


def analyse_group(task: Callable[..., dict[str, Any]], paths: list[str], options: AnalysisOptions,
                  timeout: Optional[float]) -> list[dict[str, Any]]:
    """What a worker runs: ``task`` for each file of the group, in turn."""
    return [task(path, options, timeout) for path in paths]


def files_per_task(remaining: int, threads: int) -> int:
    """How many files the next task takes: groups while the queue is long,
    single files towards its end, so that the workers finish together."""
    return max(1, min(MAX_FILES_PER_TASK, remaining // max(1, threads * TASKS_PER_WORKER)))


class _BatchWriter:
    """Collects records and writes them in timed batches."""

    def __init__(self, store: CatalogStore) -> None:
        self._store = store
        self._pending: list[FileRecord] = []
        self._since = time.monotonic()

    def add(self, record: FileRecord) -> None:
        self._pending.append(record)
        if (len(self._pending) >= BATCH_SIZE
                or time.monotonic() - self._since >= BATCH_SECONDS):
            self.flush()

    def flush(self) -> None:
        if self._pending:
            self._store.write(self._pending)
            self._pending = []
        self._since = time.monotonic()


def _select(files: list[str], known: dict[str, tuple[int, int, str]],
            config_hash: str) -> tuple[dict[str, tuple[int, int]], list[str]]:
    """The files to analyse, with (size, mtime_ns) as seen now, and those to skip."""
    pending: dict[str, tuple[int, int]] = {}
    skipped: list[str] = []
    for path in files:
        try:
            status = os.stat(path)
        except OSError:
            pending[path] = (-1, -1)  # the worker records why
            continue
        if known.get(path) == (status.st_size, status.st_mtime_ns, config_hash):
            skipped.append(path)
        else:
            pending[path] = (status.st_size, status.st_mtime_ns)
    return pending, skipped


class _Window:
    """How many tasks to keep submitted: a few per worker thread, followed as
    workers join or leave (asked of the scheduler at most five times a
    second, so that workers that join a starting cluster soon get work)."""

    def __init__(self, client: Any) -> None:
        self._client = client
        self.threads = 1
        self._asked = -1.0

    def size(self) -> int:
        if time.monotonic() - self._asked >= THREAD_COUNT_SECONDS:
            self.threads = max(1, sum(self._client.nthreads().values()))
            self._asked = time.monotonic()
        return TASKS_PER_WORKER * self.threads


def scan(paths: Iterable[str], store: CatalogStore, client: Any, *,
         options: AnalysisOptions = AnalysisOptions(),
         target: Optional[Target] = None,
         force: bool = False,
         timeout: Optional[float] = DEFAULT_TIMEOUT_SECONDS,
         progress: Optional[Callable[[ScanProgress], None]] = None,
         task: Callable[..., dict[str, Any]] = analyse_catalog_file) -> ScanSummary:
    """Analyses the audio files under ``paths`` on ``client``'s cluster into ``store``.

    ``task(path, options, timeout)`` runs on a worker and returns the dict of
    :func:`~audio_metrics_lite.catalog.analysis.analyse_catalog_file`;
    ``progress`` is called after every file. Raises what discovery raises
    (a path that does not exist) before anything is submitted.
    """
    # Dask is needed by a scan alone: export and query work without it.
    from distributed import as_completed

    revision = report_revision()
    config_hash = options.config_hash(LIBRARY_VERSION,
                                      target.as_dict() if target is not None else None,
                                      revision)
    discovery = discover_audio_files(paths)
    files = discovery.files
    pending, skipped = _select(files, {} if force else store.fingerprints(revision),
                               config_hash)
    state = ScanProgress(total=len(files), done=len(skipped), skipped=len(skipped))
    # A resumed scan ends like a full one: the skipped files' stored
    # warnings and misses count.
    state.missed_target = len(store.missed_target_paths() & set(skipped))
    state.warned = len(store.warned_paths() & set(skipped))
    if progress is not None:
        progress(state)

    def make_record(path: str, result: dict[str, Any]) -> FileRecord:
        verdict = None
        if result["status"] == "ok" and target is not None:
            verdict = verdict_text(target, result["report"], result["duration"])
        # A worker that died never reported the file's state: keep the client's.
        seen_size, seen_mtime_ns = pending[path]
        size, mtime_ns = result.get("size"), result.get("mtime_ns")
        return FileRecord(path=path, size=seen_size if size is None else size,
                          mtime_ns=seen_mtime_ns if mtime_ns is None else mtime_ns,
                          sha256=result.get("sha256"), config_hash=config_hash,
                          library_version=LIBRARY_VERSION, status=result["status"],
                          error=result.get("error"), report=result.get("report"),
                          target=verdict, duration=result.get("duration"),
                          analysed_at=_now(), warnings=result.get("warnings"),
                          report_revision=revision, source=result.get("source"))

    writer = _BatchWriter(store)
    window = _Window(client)
    queue = collections.deque(pending)
    # Files of groups whose worker died: tried again one task each.
    singles: collections.deque[str] = collections.deque()
    in_flight: dict[str, tuple[Any, list[str]]] = {}
    # Results come with their futures, fetched by the client's event loop as
    # tasks finish, instead of a round trip for each batch.
    completed = as_completed(with_results=True, raise_errors=False)

    def next_group() -> list[str]:
        if singles:
            return [singles.popleft()]
        group = [queue.popleft()]
        size = max(0, pending[group[0]][0])
        wanted = files_per_task(len(queue) + 1, window.threads)
        while queue and len(group) < wanted and size < MAX_BYTES_PER_TASK:
            group.append(queue.popleft())
            size += max(0, pending[group[-1]][0])
        return group

    def top_up() -> None:
        groups: list[list[str]] = []
        while len(in_flight) + len(groups) < window.size() and (singles or queue):
            groups.append(next_group())
        if not groups:
            return
        # One submission for many tasks: Dask's cost per submission (the
        # graph message, and the caller's source it records) is paid once.
        futures = client.map(analyse_group, [task] * len(groups), groups,
                             [options] * len(groups), [timeout] * len(groups), pure=False,
                             key=[f"analyse-files-{os.urandom(8).hex()}" for _ in groups])
        for future, group in zip(futures, groups):
            in_flight[future.key] = (future, group)
        completed.update(futures)

    def store_result(path: str, result: dict[str, Any]) -> None:
        record = make_record(path, result)
        writer.add(record)
        state.done += 1
        if record.status != "ok":
            state.failed += 1
        else:
            state.warned += bool(record.warnings)
            state.missed_target += record.target_pass is False
        if record.duration is not None:
            state.audio_seconds += record.duration
        if progress is not None:
            progress(state)

    try:
        if pending and not client.nthreads():
            # A cluster whose workers are still starting, or never will.
            try:
                client.wait_for_workers(1, timeout=WORKER_WAIT_SECONDS)
            except TimeoutError:
                raise TimeoutError(f"no worker joined the cluster within "
                                   f"{WORKER_WAIT_SECONDS:g} s") from None
        top_up()
        for batch in completed.batches():
            for future, outcome in batch:
                _, group = in_flight.pop(future.key)
                error = _task_error(outcome)
                if error is None:
                    for path, result in zip(group, outcome):
                        store_result(path, result)
                elif len(group) > 1:
                    singles.extend(group)
                else:
                    store_result(group[0], {"status": "error", "error": _failure_text(error)})
                future.release()
            top_up()
    finally:
        # Whatever arrived is kept, also on Ctrl-C or a lost scheduler.
        writer.flush()
        if in_flight:
            client.cancel([future for future, _ in in_flight.values()])
    return ScanSummary(skipped_not_audio=discovery.skipped_line(),
                       files=state.total, analysed=len(pending), skipped=state.skipped,
                       failed=state.failed, warned=state.warned,
                       missed_target=state.missed_target,
                       audio_seconds=state.audio_seconds, elapsed=state.elapsed)
