"""The JSON lines of ``audio-metrics --format jsonl``, one per file.

The lines are the program's own (its report rules, bound by the extension):
this module only carries file names, which need not be UTF-8, across.
"""

from __future__ import annotations

import json
from collections.abc import Sequence
from typing import Any, Optional

from . import _native


def name_bytes(text: str) -> bytes:
    """A file name as the file system gave it: undecodable bytes, kept by
    Python as surrogates, become those bytes again."""
    return text.encode("utf-8", "surrogateescape")


def json_string(text: str) -> str:
    """``text`` as a JSON string the way the library writes one: UTF-8
    unescaped, bytes that are not UTF-8 (from the file system) replaced."""
    return _native.json_string(name_bytes(text))


def report_line(name: str, report_text: str, warnings: Sequence[str] = (),
                target_text: Optional[str] = None,
                source: Optional[dict[str, Any]] = None) -> str:
    """``{"file":NAME,"report":REPORT}`` with the report spliced unchanged,
    then ``"target"`` when a verdict's text is given, ``"source"`` when the
    file's description is, and ``"warnings"`` when there are any."""
    source_text = ("" if source is None
                   else json.dumps(source, ensure_ascii=False, separators=(",", ":")))
    return _native.report_line(name_bytes(name), report_text, target_text, list(warnings),
                               source_text)


def error_line(name: str, reason: str) -> str:
    """``{"file":NAME,"error":REASON}``."""
    return _native.error_line(name_bytes(name), reason)
