"""The catalog as the page reads it: compact, lossless, JSON-ready.

Reports of one catalog mostly share their set of keys, so each report travels
as a *shape* (the list of its flattened keys, stored once) and its values in
that order. Measured values are single-precision floats widened to double;
each is written as the shortest decimal that reads back to the same float,
which keeps every measured digit and halves the text.
"""

from __future__ import annotations

import math
import struct
from typing import Any, Iterable, Mapping

Row = Mapping[str, Any]

_TARGET_KEYS = ("name", "integrated_loudness", "tolerance", "max_true_peak")


def _as_float32(x: float) -> float:
    return float(struct.unpack("<f", struct.pack("<f", x))[0])


def compact_number(x: Any) -> Any:
    """Returns ``x`` with floats shortened where that loses nothing.

    A float that is exactly a single-precision value becomes the shortest
    decimal that reads back to that single-precision value; other floats stay
    as they are. NaN and infinities become None (JSON has no such numbers).
    """
    if isinstance(x, bool) or not isinstance(x, float):
        return x
    if not math.isfinite(x):
        return None
    try:
        if _as_float32(x) != x:
            return x
    except OverflowError:
        return x
    for digits in range(6, 10):
        shorter = float(f"{x:.{digits}g}")
        if _as_float32(shorter) == x:
            return shorter
    return x


def _compact_leaf(value: Any) -> Any:
    """A leaf value with its numbers compacted, a list's items one by one."""
    if isinstance(value, list):
        return [compact_number(item) for item in value]
    return compact_number(value)


def _flatten(report: Mapping[str, Any], prefix: str = "") -> Iterable[tuple[str, Any]]:
    """Yields (dotted key, value) for every leaf; lists are leaves."""
    for key, value in report.items():
        path = f"{prefix}{key}"
        if isinstance(value, Mapping):
            yield from _flatten(value, path + ".")
        else:
            yield path, _compact_leaf(value)


def _compact_verdict(verdict: Mapping[str, Any] | None) -> dict[str, Any] | None:
    if verdict is None:
        return None
    return {key: _compact_leaf(value) for key, value in verdict.items()}


def page_data(rows: Iterable[Row], target: Mapping[str, Any] | None) -> dict[str, Any]:
    """Packs catalog rows (see ``build_page``) into the page's data document."""
    keys: dict[str, int] = {}
    shapes: dict[tuple[int, ...], int] = {}
    files = []
    for row in rows:
        report = row.get("report")
        shape = None
        values: list[Any] = []
        if report:
            leaves = list(_flatten(report))
            ids = tuple(keys.setdefault(k, len(keys)) for k, _ in leaves)
            shape = shapes.setdefault(ids, len(shapes))
            values = [v for _, v in leaves]
        duration = row.get("duration")
        files.append({
            "p": str(row["path"]),
            "st": row.get("status", "ok" if report else "error"),
            "e": row.get("error"),
            "d": None if duration is None else compact_number(float(duration)),
            "z": int(row.get("size") or 0),
            "a": row.get("analysed_at") or "",
            "t": _compact_verdict(row.get("target")),
            "s": shape,
            "v": values,
        })
    return {
        "target": None if target is None else {k: compact_number(target.get(k)) for k in _TARGET_KEYS},
        "keys": list(keys),
        "shapes": [list(ids) for ids in shapes],
        "files": files,
    }
