"""The JSON lines of ``audio-metrics --format jsonl``, one per file.

The lines are the program's own (its report rules, bound by the extension):
this module only carries file names, which need not be UTF-8, across.
"""

from __future__ import annotations

from collections.abc import Sequence
from typing import Optional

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
                target_text: Optional[str] = None) -> str:
    """``{"file":NAME,"report":REPORT}`` with the report spliced unchanged,
    then ``"target"`` when a verdict's text is given and ``"warnings"`` when
    there are any."""
    return _native.report_line(name_bytes(name), report_text, target_text, list(warnings))


def error_line(name: str, reason: str) -> str:
    """``{"file":NAME,"error":REASON}``."""
    return _native.error_line(name_bytes(name), reason)
