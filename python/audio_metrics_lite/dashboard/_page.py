"""Fills the catalog's data into the page template."""

from __future__ import annotations

import json
from importlib import resources
from typing import Any, Iterable, Mapping

from ._assemble import DATA_PLACEHOLDER
from ._data import Row, page_data

#: The assembled page (markup, style, script and chart library), built with
#: the package and shipped beside this module.
TEMPLATE_NAME = "template.html"

# Inside <script> the text ends at the first "</script"; escaping "<", ">" and
# "&" keeps any file name from closing it, and the two line separators are
# escaped because older JavaScript parsers do not accept them in strings.
_SCRIPT_SAFE = str.maketrans({"<": "\\u003c", ">": "\\u003e", "&": "\\u0026",
                              "\u2028": "\\u2028", "\u2029": "\\u2029"})


def script_safe_json(document: Any) -> str:
    """JSON text that may stand inside an HTML <script> element as is."""
    text = json.dumps(document, ensure_ascii=False, allow_nan=False, separators=(",", ":"))
    return text.translate(_SCRIPT_SAFE)


def _template() -> str:
    return resources.files(__package__).joinpath(TEMPLATE_NAME).read_text(encoding="utf-8")


def build_page(rows: Iterable[Row], target: Mapping[str, Any] | None) -> str:
    """Returns the complete HTML text of the dashboard of a catalog.

    rows: one mapping per file with "path" (str), "status" ("ok" or "error"),
        "error" (str or None), "report" (the parsed report or None), "target"
        (the file's verdict against the delivery target, or None), "duration"
        (seconds of audio or None), "size" (bytes) and "analysed_at" (ISO 8601
        text).
    target: None, or the delivery target the verdicts were made against:
        "name", "integrated_loudness", "tolerance", "max_true_peak".

    The page loads nothing from anywhere: open it from disk or mail it.
    """
    head, placeholder, tail = _template().partition(DATA_PLACEHOLDER)
    if not placeholder:
        raise RuntimeError(f"the dashboard template {TEMPLATE_NAME} has no data placeholder")
    return head + script_safe_json(page_data(rows, target)) + tail
