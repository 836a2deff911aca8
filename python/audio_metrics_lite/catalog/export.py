"""Writing the stored results out as JSON lines or CSV.

The row shapes are those of ``audio-metrics --format jsonl|csv``: a JSON
line holds the file and the report text spliced in unchanged; a CSV row
holds the file, one column per report value in the report schema's order
(nested objects flattened with dots, arrays joined with ";") and the error.
"""

from __future__ import annotations

import csv
import json
from importlib import resources
from typing import Any, Dict, Iterable, List, Optional, TextIO

from .store import FileRecord


def _json_text(value: Any) -> str:
    return json.dumps(value, ensure_ascii=False, separators=(",", ":"))


def jsonl_line(record: FileRecord) -> str:
    """One JSON line of a stored row, without the line feed."""
    parts = ['{"file":', _json_text(record.path)]
    if record.status == "ok":
        parts += [',"report":', record.report]
    else:
        parts += [',"error":', _json_text(record.error or "")]
    if record.target is not None:
        parts += [',"target":', record.target]
    parts.append("}")
    return "".join(parts)


def write_jsonl(records: Iterable[FileRecord], out: TextIO) -> None:
    for record in records:
        out.write(jsonl_line(record) + "\n")


def load_report_schema() -> Dict[str, Any]:
    """The report schema the package carries."""
    text = resources.files("audio_metrics_lite").joinpath("report.schema.json").read_text(
        encoding="utf-8")
    return json.loads(text)


def _resolve(schema: Dict[str, Any], node: Dict[str, Any]) -> Dict[str, Any]:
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


def report_columns(schema: Dict[str, Any]) -> List[str]:
    """The report's CSV columns: every leaf of the schema, in its order, dotted."""
    columns: List[str] = []

    def walk(node: Dict[str, Any], prefix: str) -> None:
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


def _raw_values(report_text: str) -> Dict[str, Any]:
    """The report with every number kept as the library wrote it."""
    return json.loads(report_text, parse_float=str, parse_int=str)


def _flatten(value: Any, prefix: str, out: Dict[str, str]) -> None:
    if isinstance(value, dict):
        for key, child in value.items():
            _flatten(child, f"{prefix}.{key}" if prefix else key, out)
    else:
        out[prefix] = _cell(value)


def _cell(value: Any) -> str:
    if value is None:
        return ""
    if isinstance(value, bool):
        return "true" if value else "false"
    if isinstance(value, list):
        return ";".join(_cell(item) for item in value)
    return str(value)


def write_csv(records: Iterable[FileRecord], out: TextIO,
              schema: Optional[Dict[str, Any]] = None) -> None:
    """A header row, then one row per record; values absent from a report stay empty."""
    columns = report_columns(schema if schema is not None else load_report_schema())
    writer = csv.writer(out, lineterminator="\n")
    writer.writerow(["file", *columns, "error"])
    for record in records:
        cells: Dict[str, str] = {}
        if record.report is not None:
            _flatten(_raw_values(record.report), "", cells)
        writer.writerow([record.path, *(cells.get(column, "") for column in columns),
                         record.error or ""])
