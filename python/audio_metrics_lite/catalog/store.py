"""The catalog's SQLite store: one row per analysed file.

The schema lives here and nowhere else. It carries a version number
(``PRAGMA user_version``); a store of version 1 (before warnings were kept)
or 2 (before the source's codec was kept) is brought up to date when opened, any other version is refused rather
than guessed at. Only the scanning client writes, in batches, one
transaction each, so a scan that is interrupted loses at most the batch in
flight and never leaves half a row.
"""

from __future__ import annotations

import json
import sqlite3
from dataclasses import dataclass
from typing import Any, Iterable, Iterator, Optional
from urllib.parse import quote

SCHEMA_VERSION = 3

_SCHEMA = """
CREATE TABLE files (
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
    source          TEXT
);
CREATE INDEX files_by_status ON files (status);
CREATE INDEX files_by_worst_score ON files (worst_score DESC);
CREATE TABLE file_tags (
    path TEXT NOT NULL REFERENCES files (path) ON DELETE CASCADE,
    tag  TEXT NOT NULL,
    PRIMARY KEY (tag, path)
);
CREATE INDEX file_tags_by_path ON file_tags (path);
"""

_COLUMNS = ("path", "size", "mtime_ns", "sha256", "config_hash", "library_version",
            "status", "error", "report", "target", "target_pass", "duration",
            "worst_score", "worst_type", "analysed_at", "warnings", "source")

_INSERT = (f"INSERT OR REPLACE INTO files ({', '.join(_COLUMNS)}) "
           f"VALUES ({', '.join('?' for _ in _COLUMNS)})")

# Version 1 kept no warnings: its ok rows get NULL there, which tells a
# scan to analyse those files again (a row written now always has a list).
# Version 2 kept no source description: its rows get NULL there, and their
# lines go without "source".
_ADD_SOURCE = "ALTER TABLE files ADD COLUMN source TEXT;"
_MIGRATIONS = {1: "ALTER TABLE files ADD COLUMN warnings TEXT;" + _ADD_SOURCE, 2: _ADD_SOURCE}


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
                      source=json.loads(row["source"]) if row["source"] is not None else None)


class CatalogStore:
    """An open store. Use as a context manager, or call :meth:`close`."""

    def __init__(self, path: str, *, create: bool = True) -> None:
        if not create:
            # Reading a store that is not there is a mistake, not an empty catalog.
            uri = "file:" + quote(path) + "?mode=rw"
            self._db = sqlite3.connect(uri, uri=True)
        else:
            self._db = sqlite3.connect(path)
        self._db.row_factory = sqlite3.Row
        try:
            self._prepare()
        except BaseException:
            self._db.close()
            raise

    def _prepare(self) -> None:
        try:
            version = self._db.execute("PRAGMA user_version").fetchone()[0]
            tables = self._db.execute(
                "SELECT count(*) FROM sqlite_master WHERE type = 'table'").fetchone()[0]
        except sqlite3.DatabaseError as error:
            raise StoreError(f"not a catalog store ({error})") from None
        if version == 0 and tables == 0:
            # WAL: readers (export, query, the dashboard) never block the
            # scan's writes.
            self._db.execute("PRAGMA journal_mode = WAL")
            with self._db:
                self._db.executescript(_SCHEMA)
                self._db.execute(f"PRAGMA user_version = {SCHEMA_VERSION}")
        elif version in _MIGRATIONS:
            with self._db:
                self._db.executescript(_MIGRATIONS[version])
                self._db.execute(f"PRAGMA user_version = {SCHEMA_VERSION}")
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

    def fingerprints(self) -> dict[str, tuple[int, int, str]]:
        """(size, mtime_ns, config_hash) of every ok row that a scan may keep,
        by path (rows without a warnings list predate them: not these)."""
        rows = self._db.execute(
            "SELECT path, size, mtime_ns, config_hash FROM files "
            "WHERE status = 'ok' AND warnings IS NOT NULL")
        return {row[0]: (row[1], row[2], row[3]) for row in rows}

    def write(self, records: Iterable[FileRecord]) -> None:
        """Stores the records in one transaction, replacing earlier rows of their paths."""
        with self._db:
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

    def records(self) -> Iterator[FileRecord]:
        """Every row, in path order."""
        for row in self._db.execute("SELECT * FROM files ORDER BY path"):
            yield _record_from_row(row)

    def query(self, *, tag: Optional[str] = None, worst: Optional[int] = None,
              failed: bool = False) -> list[FileRecord]:
        """Rows selected by tag, failure, or the ``worst`` highest worst scores.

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
        if worst is not None:
            clauses.append("worst_score IS NOT NULL")
        sql = "SELECT * FROM files"
        if clauses:
            sql += " WHERE " + " AND ".join(clauses)
        if worst is not None:
            sql += " ORDER BY worst_score DESC, path LIMIT ?"
            params.append(worst)
        else:
            sql += " ORDER BY path"
        return [_record_from_row(row) for row in self._db.execute(sql, params)]
