"""Listing stored files for people: one line each."""

from __future__ import annotations

from typing import Iterable, TextIO

from .store import FileRecord


def describe(record: FileRecord) -> str:
    """path, "ok", the worst anomaly and its score ("none" and "-" when the
    report has none, as for a silent file); or path, "error" and the error."""
    if record.status != "ok":
        return f"{record.path}\terror\t{record.error}"
    score = record.anomaly_info().get("score", {})
    worst_type = score.get("worst_type") or "none"
    worst_score = score.get("worst_score")
    shown = f"{worst_score:.3f}" if worst_score is not None else "-"
    return f"{record.path}\tok\t{worst_type}\t{shown}"


def write_listing(records: Iterable[FileRecord], out: TextIO) -> None:
    """One line per record, as :func:`describe` writes it."""
    for record in records:
        out.write(describe(record) + "\n")
