"""Listing stored files for people: one line each."""

from __future__ import annotations

from typing import Iterable, TextIO

from .store import FileRecord


def describe(record: FileRecord) -> str:
    """path, then the worst anomaly and its score, or the error."""
    if record.status != "ok":
        return f"{record.path}\terror\t{record.error}"
    score = record.anomaly_info().get("score", {})
    worst_type = score.get("worst_type") or "none"
    worst_score = score.get("worst_score")
    text = f"{record.path}\tok\t{worst_type}"
    if worst_score is not None:
        text += f"\t{worst_score:.3f}"
    return text


def write_listing(records: Iterable[FileRecord], out: TextIO) -> None:
    """One line per record, as :func:`describe` writes it."""
    for record in records:
        out.write(describe(record) + "\n")
