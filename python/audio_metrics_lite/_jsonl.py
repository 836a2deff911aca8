"""The JSON lines of ``audio-metrics --format jsonl``, one per file."""

from __future__ import annotations

import json
from collections.abc import Sequence
from typing import Any, Optional


def json_string(text: str) -> str:
    """``text`` as a JSON string the way the library writes one: UTF-8
    unescaped, bytes that are not UTF-8 (from the file system) replaced."""
    clean = text.encode("utf-8", "surrogateescape").decode("utf-8", "replace")
    return json.dumps(clean, ensure_ascii=False)


def report_line(name: str, report_text: str, warnings: Sequence[str] = (),
                target_text: Optional[str] = None,
                source: Optional[dict[str, Any]] = None) -> str:
    """``{"file":NAME,"report":REPORT}`` with the report spliced unchanged,
    then ``"target"`` when a verdict's text is given, ``"source"`` when the
    file's description is, and ``"warnings"`` when there are any."""
    line = '{"file":' + json_string(name) + ',"report":' + report_text
    if target_text is not None:
        line += ',"target":' + target_text
    if source is not None:
        line += ',"source":' + json.dumps(source, ensure_ascii=False, separators=(",", ":"))
    if warnings:
        line += ',"warnings":[' + ",".join(json_string(text) for text in warnings) + "]"
    return line + "}"


def error_line(name: str, reason: str) -> str:
    """``{"file":NAME,"error":REASON}``."""
    return '{"file":' + json_string(name) + ',"error":' + json_string(reason) + "}"
