"""Writing the stored results out as JSON lines, CSV or TSV.

The row shapes are those of ``audio-metrics --format jsonl|csv|tsv``, built
by the program's own report rules (bound by the extension): a JSON line
holds the file, the report text spliced in unchanged, the verdict and the
warnings when there are any; a CSV or TSV row holds the columns of
:func:`table_columns`. The export adds one column the program has not: the
content hash the store keeps ("sha256").
"""

from __future__ import annotations

import json
from collections.abc import Iterable, Mapping, Sequence
from typing import Any, Optional, TextIO

from .. import _native
from .._jsonl import error_line, name_bytes, report_line
from .store import FileRecord


def jsonl_line(record: FileRecord) -> str:
    """One JSON line of a stored row, without the line feed."""
    if record.status != "ok":
        return error_line(record.path, record.error or "")
    return report_line(record.path, record.report or "", record.warnings or (), record.target,
                       record.source)


def write_jsonl(records: Iterable[FileRecord], out: TextIO) -> None:
    """One JSON line per record."""
    for record in records:
        out.write(jsonl_line(record) + "\n")


def table_columns(with_target: bool) -> list[str]:
    """Every column of the export's CSV and TSV, in order: "file",
    "duration", "sha256", the report's (the report schema's keys, dotted),
    the verdict's ("target.name" ...) when ``with_target``, "warnings" and
    "error"."""
    return _native.table_columns(with_target, True)


def choose_columns(wanted: Sequence[str], with_target: bool) -> list[str]:
    """The columns ``wanted`` names, in its order; ValueError names an
    unknown or repeated one."""
    return _native.choose_columns(list(wanted), table_columns(with_target))


def table_cells(columns: Sequence[str], file: str, *, duration: Optional[float] = None,
                sha256: Optional[str] = None, report: Optional[str] = None,
                target: Optional[str] = None, warnings: Sequence[str] = (),
                error: str = "", source: Optional[Mapping[str, Any]] = None) -> list[str]:
    """One row's cells under ``columns``: each value as the JSON writes it
    (numbers in the same digits, true and false, strings without quotes), a
    list's items joined with ";", nothing for a missing value. ``report``
    and ``target`` are JSON texts (a report as the library wrote it, a
    verdict), ``source`` what the file is (the reader's description); a
    failed file has only ``file`` and ``error``."""
    source_text = (None if source is None
                   else json.dumps(source, ensure_ascii=False, separators=(",", ":")))
    cells = _native.table_cells(list(columns), name_bytes(file), duration, sha256, report,
                                target, list(warnings), error, source_text)
    return [cell.decode("utf-8", "surrogateescape") for cell in cells]


def row_cells(record: FileRecord, columns: Sequence[str]) -> list[str]:
    """The cells of a stored row under ``columns`` (see :func:`table_cells`)."""
    if record.status != "ok":
        return table_cells(columns, record.path, sha256=record.sha256, error=record.error or "")
    return table_cells(columns, record.path, duration=record.duration, sha256=record.sha256,
                       report=record.report, target=record.target,
                       warnings=record.warnings or (), source=record.source)


def row_values(record: FileRecord, columns: Sequence[str]) -> list[Any]:
    """The values of a stored row under ``columns`` in Python's own types,
    each equal to its cell of :func:`row_cells` read back: a number as the
    int or float its digits give, a list as a list, None for a missing
    value. Data frames are built from these."""
    documents: dict[str, Any] = {}
    if record.status == "ok" and record.report is not None:
        documents = _parsed(record.report)
        if record.target is not None:
            documents["target"] = _parsed(record.target)
        if record.source is not None:
            documents["source"] = dict(record.source)
    ok = record.status == "ok"
    plain: dict[str, Any] = {
        "file": record.path,
        "duration": record.duration if ok else None,
        "sha256": record.sha256,
        "warnings": list(record.warnings or ()) if ok else [],
        "error": None if ok else (record.error or ""),
    }
    return [plain[column] if column in plain else document_value(documents, column)
            for column in columns]


def document_value(document: Mapping[str, Any], column: str) -> Any:
    """The value a parsed report (or ``{"target": verdict, ...}``) holds
    under a dotted column name; None where it has none."""
    value: Any = document
    for key in column.split("."):
        if not isinstance(value, Mapping) or key not in value:
            return None
        value = value[key]
    return value


def _parsed(json_text: str) -> dict[str, Any]:
    # Numbers from their own digits, so each equals its cell read back.
    document: dict[str, Any] = json.loads(json_text, parse_int=int, parse_float=float)
    return document


def delimited_row(fields: Sequence[str], separator: str) -> str:
    """One row of fields between ``separator``s (a comma or a tab), ended by
    CR LF after commas (RFC 4180) and LF after tabs. A field holding the
    separator, a quote, CR or LF is quoted, its quotes doubled."""
    row = _native.delimited_row([name_bytes(field) for field in fields], separator)
    return row.decode("utf-8", "surrogateescape")


def write_table(records: Iterable[FileRecord], out: TextIO, *, separator: str = ",",
                with_target: bool = False, columns: Optional[Sequence[str]] = None) -> None:
    """A header row, then one row per record, as :func:`delimited_row` writes them.

    ``columns`` (checked with :func:`choose_columns`) chooses and orders the
    columns; by default every one of :func:`table_columns`.
    """
    chosen = table_columns(with_target) if columns is None else list(columns)
    out.write(delimited_row(chosen, separator))
    for record in records:
        out.write(delimited_row(row_cells(record, chosen), separator))


def write_csv(records: Iterable[FileRecord], out: TextIO, *, with_target: bool = False,
              columns: Optional[Sequence[str]] = None) -> None:
    """The rows of :func:`write_table` between commas (RFC 4180, CR LF line ends)."""
    write_table(records, out, separator=",", with_target=with_target, columns=columns)
