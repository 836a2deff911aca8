"""The catalog's SQLite store: one row per analysed file.

The schema lives here and nowhere else. It carries a version number
(``PRAGMA user_version``); an older store is brought up to date when
opened, one version at a time, each step and its version number in one
transaction, so that an interrupted migration leaves the store at the
version before the step and the next open goes on from there. A newer or
unknown version is refused rather than guessed at. Only the scanning
client writes, in batches, one transaction each, so a scan that is
interrupted loses at most the batch in flight and never leaves half a row.
"""

from __future__ import annotations

import contextlib
import json
import sqlite3
from dataclasses import dataclass
from typing import Any, Iterable, Iterator, Optional
from urllib.parse import quote

SCHEMA_VERSION = 4

# The current schema, statement by statement, for a new store.
_SCHEMA = (
    """CREATE TABLE files (
        path            TEXT PRIMARY KEY,
        size            INTEGER NOT NULL,
        mtime_ns        INTEGER NOT NULL,
        sha256          TEXT,
        config_hash     TEXT NOT NULL,
        library_version TEXT NOT NULL,
        status          TEXT NOT NULL CHECK (status IN ('ok', 'error')),
        error           TEXT,
        report          TEXT,
        target          TEXT,
        target_pass     INTEGER,
        duration        REAL,
        worst_score     REAL,
        worst_type      TEXT,
        analysed_at     TEXT NOT NULL,
        warnings        TEXT,
        report_revision TEXT,
        source          TEXT
    )""",
    "CREATE INDEX files_by_status ON files (status)",
    "CREATE INDEX files_by_worst_score ON files (worst_score DESC)",
    """CREATE TABLE file_tags (
        path TEXT NOT NULL REFERENCES files (path) ON DELETE CASCADE,
        tag  TEXT NOT NULL,
        PRIMARY KEY (tag, path)
    )""",
    "CREATE INDEX file_tags_by_path ON file_tags (path)",
)

_COLUMNS = ("path", "size", "mtime_ns", "sha256", "config_hash", "library_version",
            "status", "error", "report", "target", "target_pass", "duration",
            "worst_score", "worst_type", "analysed_at", "warnings", "report_revision",
            "source")

_INSERT = (f"INSERT OR REPLACE INTO files ({', '.join(_COLUMNS)}) "
           f"VALUES ({', '.join('?' for _ in _COLUMNS)})")

# The statements that bring a store of version N - 1 to version N, by N.
# Version 1 kept no warnings: its ok rows get NULL there, which tells a
# scan to analyse those files again (a row written now always has a list).
# Version 2 kept no report revision: its rows get NULL, a revision no build
# has, so they are analysed again too.
# Version 3 kept no source description: its rows get NULL there, and their
# lines go without "source".
_MIGRATIONS: dict[int, tuple[str, ...]] = {
    2: ("ALTER TABLE files ADD COLUMN warnings TEXT",),
    3: ("ALTER TABLE files ADD COLUMN report_revision TEXT",),
    4: ("ALTER TABLE files ADD COLUMN source TEXT",),
}


class StoreError(Exception):
    """The file is not a catalog store this version can use."""


@dataclass
class FileRecord:
    """One file's row: what was analysed, with which configuration, and the result.

    ``report`` is the report text exactly as the library wrote it (None for
    an error row); ``target`` the delivery-target verdict as JSON text when a
    target was set; ``warnings`` what is wrong with an analysed file's audio
    (a file shorter than its header announces, NaN or infinite samples),
    None for an error row and for a row kept from a version-1 store;
    ``source`` what the file is (container, codec, bit rate, sample rate,
    channels, decoded frames), None where it was not kept.
    """

    path: str
    size: int
    mtime_ns: int
    sha256: Optional[str]
    config_hash: str
    library_version: str
    status: str
    error: Optional[str]
    report: Optional[str]
    target: Optional[str]
    duration: Optional[float]
    analysed_at: str
    warnings: Optional[list[str]] = None
    #: The report revision of the build that wrote the row (None: a row from
    #: before revisions were kept).
    report_revision: Optional[str] = None
    source: Optional[dict[str, Any]] = None

    @property
    def target_pass(self) -> Optional[bool]:
        """The verdict's "pass", None without a target."""
        return None if self.target is None else bool(json.loads(self.target)["pass"])

    def anomaly_info(self) -> dict[str, Any]:
        """The report's "anomaly_info" (empty for errors and pure silence)."""
        if self.report is None:
            return {}
        info: dict[str, Any] = json.loads(self.report).get("anomaly_info", {})
        return info


def _record_from_row(row: sqlite3.Row) -> FileRecord:
    return FileRecord(path=row["path"], size=row["size"], mtime_ns=row["mtime_ns"],
                      sha256=row["sha256"], config_hash=row["config_hash"],
                      library_version=row["library_version"], status=row["status"],
                      error=row["error"], report=row["report"], target=row["target"],
                      duration=row["duration"], analysed_at=row["analysed_at"],
                      warnings=(json.loads(row["warnings"]) if row["warnings"] is not None
                                else None),
                      report_revision=row["report_revision"],
                      source=json.loads(row["source"]) if row["source"] is not None else None)


class CatalogStore:
    """An open store. Use as a context manager, or call :meth:`close`."""

    def __init__(self, path: str, *, create: bool = True) -> None:
        if not create:
            # Reading a store that is not there is a mistake, not an empty catalog.
            uri = "file:" + quote(path) + "?mode=rw"
            self._db = sqlite3.connect(uri, uri=True, isolation_level=None)
        else:
            # Autocommit: every transaction is begun and ended here, explicitly.
            self._db = sqlite3.connect(path, isolation_level=None)
        self._db.row_factory = sqlite3.Row
        try:
            self._prepare()
        except BaseException:
            self._db.close()
            raise

    @contextlib.contextmanager
    def _transaction(self) -> Iterator[None]:
        """One write transaction: committed when the block ends, rolled back
        when it raises."""
        self._db.execute("BEGIN IMMEDIATE")
        try:
            yield
        except BaseException:
            # Some failures (a full disk, say) end the transaction in SQLite
            # already; a second ROLLBACK would fail and hide the first error.
            if self._db.in_transaction:
                self._db.execute("ROLLBACK")
            raise
        self._db.execute("COMMIT")

    def _step(self, statements: Iterable[str], version: int) -> None:
        """The statements and the version they lead to, all or nothing."""
        with self._transaction():
            for statement in statements:
                self._db.execute(statement)
            self._db.execute(f"PRAGMA user_version = {version}")

    def _prepare(self) -> None:
        try:
            version = self._db.execute("PRAGMA user_version").fetchone()[0]
            tables = self._db.execute(
                "SELECT count(*) FROM sqlite_master WHERE type = 'table'").fetchone()[0]
        except sqlite3.DatabaseError as error:
            raise StoreError(f"not a catalog store ({error})") from None
        if version == 0 and tables == 0:
            # WAL: readers (export, query, the dashboard) never block the
            # scan's writes. (Set outside a transaction, where SQLite allows it.)
            self._db.execute("PRAGMA journal_mode = WAL")
            self._step(_SCHEMA, SCHEMA_VERSION)
        elif version + 1 in _MIGRATIONS:
            for step in range(version + 1, SCHEMA_VERSION + 1):
                self._step(_MIGRATIONS[step], step)
        elif version != SCHEMA_VERSION:
            raise StoreError(f"catalog store version {version}, this program reads "
                             f"version {SCHEMA_VERSION}")
        self._db.execute("PRAGMA foreign_keys = ON")
        # FULL: a committed batch survives a power cut too, not only a killed
        # process; a batch commits at most once a second, so the sync is cheap.
        self._db.execute("PRAGMA synchronous = FULL")

    def close(self) -> None:
        """Closes the connection; committed batches are on disk already."""
        self._db.close()

    def __enter__(self) -> "CatalogStore":
        return self

    def __exit__(self, *exc: object) -> None:
        self.close()

    def fingerprints(self, report_revision: str) -> dict[str, tuple[int, int, str]]:
        """(size, mtime_ns, config_hash) of every ok row that a scan may keep,
        by path: rows of ``report_revision`` with a warnings list (rows of
        another revision, or that predate warnings, are analysed again)."""
        rows = self._db.execute(
            "SELECT path, size, mtime_ns, config_hash FROM files "
            "WHERE status = 'ok' AND warnings IS NOT NULL AND report_revision = ?",
            (report_revision,))
        return {row[0]: (row[1], row[2], row[3]) for row in rows}

    def write(self, records: Iterable[FileRecord]) -> None:
        """Stores the records in one transaction, replacing earlier rows of their paths."""
        with self._transaction():
            for record in records:
                info = record.anomaly_info()
                score = info.get("score", {})
                self._db.execute(
                    _INSERT,
                    (record.path, record.size, record.mtime_ns, record.sha256,
                     record.config_hash, record.library_version, record.status,
                     record.error, record.report, record.target, record.target_pass,
                     record.duration, score.get("worst_score"), score.get("worst_type"),
                     record.analysed_at,
                     None if record.warnings is None else json.dumps(record.warnings,
                                                                     ensure_ascii=False),
                     record.report_revision,
                     None if record.source is None else json.dumps(record.source,
                                                                   ensure_ascii=False)))
                # INSERT OR REPLACE deletes the old row, whose tags cascade away.
                self._db.executemany("INSERT OR IGNORE INTO file_tags (path, tag) VALUES (?, ?)",
                                     [(record.path, tag) for tag in info.get("tag", [])])

    def missed_target_paths(self) -> set[str]:
        """Paths whose stored verdict failed."""
        return {row[0] for row in self._db.execute(
            "SELECT path FROM files WHERE target_pass = 0")}

    def warned_paths(self) -> set[str]:
        """Paths of analysed files whose audio had something wrong with it."""
        return {row[0] for row in self._db.execute(
            "SELECT path FROM files WHERE warnings IS NOT NULL AND warnings != '[]'")}

    def has_targets(self) -> bool:
        """True when some row carries a target verdict."""
        return self._db.execute(
            "SELECT 1 FROM files WHERE target IS NOT NULL LIMIT 1").fetchone() is not None

    def records(self, *, report_revision: Optional[str] = None,
                stale: bool = False) -> Iterator[FileRecord]:
        """Every row, in path order; with ``report_revision``, only the rows
        of that revision, or with ``stale`` as well, only the rows of any
        other (rows from before revisions were kept among them)."""
        sql = "SELECT * FROM files"
        params: list[object] = []
        if report_revision is not None:
            sql += " WHERE " + _revision_condition(stale)
            params.append(report_revision)
        for row in self._db.execute(sql + " ORDER BY path", params):
            yield _record_from_row(row)

    def query(self, *, tag: Optional[str] = None, worst: Optional[int] = None,
              failed: bool = False, missed: bool = False, warned: bool = False,
              report_revision: Optional[str] = None,
              stale: bool = False) -> list[FileRecord]:
        """Rows selected by tag, failure, a missed target, warnings, report
        revision (as :meth:`records` takes it), or the ``worst`` highest
        worst scores.

        The filters combine; without ``worst`` the rows come in path order,
        with it in falling worst score (ties in path order).
        """
        clauses: list[str] = []
        params: list[object] = []
        if tag is not None:
            clauses.append("path IN (SELECT path FROM file_tags WHERE tag = ?)")
            params.append(tag)
        if failed:
            clauses.append("status = 'error'")
        if missed:
            clauses.append("target_pass = 0")
        if warned:
            clauses.append("warnings IS NOT NULL AND warnings != '[]'")
        if report_revision is not None:
            clauses.append(_revision_condition(stale))
            params.append(report_revision)
        if worst is not None:
            clauses.append("worst_score IS NOT NULL")
        sql = "SELECT * FROM files"
        if clauses:
            sql += " WHERE " + " AND ".join(f"({clause})" for clause in clauses)
        if worst is not None:
            sql += " ORDER BY worst_score DESC, path LIMIT ?"
            params.append(worst)
        else:
            sql += " ORDER BY path"
        return [_record_from_row(row) for row in self._db.execute(sql, params)]


def _revision_condition(stale: bool) -> str:
    """Rows of the revision bound to the one parameter, or (``stale``) of any other."""
    if stale:
        return "(report_revision IS NULL OR report_revision != ?)"
    return "report_revision = ?"
