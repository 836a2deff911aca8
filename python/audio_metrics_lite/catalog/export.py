"""Writing the stored results out as JSON lines, CSV or TSV.

The row shapes are those of ``audio-metrics --format jsonl|csv|tsv``: a JSON
line holds the file, the report text spliced in unchanged, the verdict and
the warnings when there are any; a CSV or TSV row
holds the file, one column per report value in the report schema's order
(nested objects flattened with dots, arrays joined with ";"), the target
verdict's values when the rows have one, and the error.
"""

from __future__ import annotations

import json
from importlib import resources
from typing import Any, Iterable, Optional, TextIO

from .._jsonl import error_line, report_line
from .._target import VERDICT_KEYS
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


def load_report_schema() -> dict[str, Any]:
    """The report schema the package carries."""
    text = resources.files("audio_metrics_lite").joinpath("report.schema.json").read_text(
        encoding="utf-8")
    return json.loads(text)


def _resolve(schema: dict[str, Any], node: dict[str, Any]) -> dict[str, Any]:
    """Follows local "$ref"s ("#/$defs/name")."""
    while "$ref" in node:
        reference = node["$ref"]
        if not reference.startswith("#/"):
            raise ValueError(f"report schema: cannot follow {reference}")
        target: Any = schema
        for part in reference[2:].split("/"):
            target = target[part]
        node = target
    return node


def report_columns(schema: dict[str, Any]) -> list[str]:
    """The report's CSV columns: every leaf of the schema, in its order, dotted."""
    columns: list[str] = []

    def walk(node: dict[str, Any], prefix: str) -> None:
        node = _resolve(schema, node)
        properties = node.get("properties")
        if properties and (node.get("type") in (None, "object")
                           or "object" in (node.get("type") or [])):
            for key, child in properties.items():
                walk(child, f"{prefix}.{key}" if prefix else key)
        else:
            columns.append(prefix)

    walk(schema, "")
    return columns


def _raw_values(json_text: str) -> dict[str, Any]:
    """The document with every number kept in the digits it was written with."""
    return json.loads(json_text, parse_float=_RawNumber, parse_int=_RawNumber)


class _RawNumber(str):
    """A number's text as the JSON document wrote it."""


def _lookup(document: Any, column: str) -> Any:
    value = document
    for key in column.split("."):
        if not isinstance(value, dict) or key not in value:
            return None
        value = value[key]
    return value


def _cell(value: Any) -> str:
    if value is None:
        return ""
    if isinstance(value, bool):
        return "true" if value else "false"
    if isinstance(value, list):
        return ";".join(_cell(item) for item in value)
    if isinstance(value, dict):
        return json.dumps(value, ensure_ascii=False, separators=(",", ":"))
    return str(value)


#: The keys of a row's "source" (what the file is), in the program's order.
SOURCE_KEYS = ("container", "codec", "bit_rate", "sample_rate", "channels", "frames")


def table_columns(schema: dict[str, Any], with_target: bool) -> list[str]:
    """The columns between "file" and "error": the report's, the source's,
    then the verdict's."""
    columns = report_columns(schema) + [f"source.{key}" for key in SOURCE_KEYS]
    if with_target:
        columns += [f"target.{key}" for key in VERDICT_KEYS]
    return columns


def delimited_row(fields: list[str], separator: str) -> str:
    """One row of fields between ``separator``s (a comma or a tab), ended by
    CR LF after commas (RFC 4180) and LF after tabs. A field holding the
    separator, a quote, CR or LF is quoted, its quotes doubled."""
    specials = (separator, '"', "\r", "\n")
    cells = ['"' + field.replace('"', '""') + '"'
             if any(special in field for special in specials) else field
             for field in fields]
    return separator.join(cells) + ("\r\n" if separator == "," else "\n")


def write_table(records: Iterable[FileRecord], out: TextIO, *, separator: str = ",",
                with_target: bool = False, schema: Optional[dict[str, Any]] = None) -> None:
    """A header row, then one row per record, as :func:`delimited_row` writes them.

    The columns are "file", the report's, the verdict's when
    ``with_target``, and "error"; a value a report lacks is an empty cell.
    """
    columns = table_columns(schema if schema is not None else load_report_schema(),
                            with_target)
    out.write(delimited_row(["file", *columns, "error"], separator))
    for record in records:
        document: dict[str, Any] = {}
        if record.report is not None:
            document = _raw_values(record.report)
        if record.target is not None:
            document["target"] = _raw_values(record.target)
        if record.source is not None:
            document["source"] = record.source
        out.write(delimited_row(
            [record.path, *(_cell(_lookup(document, column)) for column in columns),
             record.error or ""], separator))


def write_csv(records: Iterable[FileRecord], out: TextIO, *, with_target: bool = False,
              schema: Optional[dict[str, Any]] = None) -> None:
    """The rows of :func:`write_table` between commas (RFC 4180, CR LF line ends)."""
    write_table(records, out, separator=",", with_target=with_target, schema=schema)
