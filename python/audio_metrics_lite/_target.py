"""Delivery targets: does a report meet the loudness a broadcaster or platform asks for?

A target names an integrated loudness with a tolerance and a true-peak
ceiling. The presets are the common broadcast and distribution ones; any
other target is written ``LUFS[:TOLERANCE[:MAX_DBTP]]``.
"""

from __future__ import annotations

import math
from dataclasses import dataclass
from typing import Any, Mapping, Optional

# The loudness the library writes when nothing was measured.
_NOTHING_MEASURED = -300.0
# One gating block of 400 ms: a shorter programme has no integrated loudness.
_GATING_BLOCK_SECONDS = 0.4
_DEFAULT_TOLERANCE = 1.0
_DEFAULT_MAX_TRUE_PEAK = -1.0


@dataclass(frozen=True)
class Target:
    """A delivery target: LUFS ± tolerance (LU), true peak at most ``max_true_peak`` dBTP."""

    name: str
    integrated_loudness: float
    tolerance: float
    max_true_peak: float

    def as_dict(self) -> dict[str, Any]:
        """The four figures, keyed as a verdict starts."""
        return {"name": self.name, "integrated_loudness": self.integrated_loudness,
                "tolerance": self.tolerance, "max_true_peak": self.max_true_peak}


PRESETS: dict[str, Target] = {
    "ebu": Target("ebu", -23.0, 0.5, -1.0),  # EBU R 128
    "atsc": Target("atsc", -24.0, 2.0, -2.0),  # ATSC A/85
    "streaming": Target("streaming", -14.0, 1.0, -1.0),  # the large music streaming services
    "podcast": Target("podcast", -16.0, 1.0, -1.0),
}

#: The keys of a verdict, in the order it lists them.
VERDICT_KEYS = ("name", "integrated_loudness", "tolerance", "max_true_peak", "pass",
                "measured_loudness", "measured_true_peak", "gain_db", "gain_db_peak_limited",
                "reasons")


def _parse_number(text: str) -> Optional[float]:
    """A finite number written plainly ("-23", "0.5"), else None."""
    if not text or text != text.strip() or "_" in text:
        return None
    try:
        value = float(text)
    except ValueError:
        return None
    return value if math.isfinite(value) else None


def parse_target(text: str) -> Target:
    """A preset name, or ``LUFS[:TOLERANCE[:MAX_DBTP]]``; ValueError names what is wrong."""
    preset = PRESETS.get(text)
    if preset is not None:
        return preset
    usage = (f"target wants {', '.join(PRESETS)} or LUFS[:TOLERANCE[:MAX_DBTP]], "
             f"not '{text}'")
    parts = text.split(":")
    if len(parts) > 3:
        raise ValueError(usage)
    loudness = _parse_number(parts[0])
    if loudness is None:
        raise ValueError(usage)
    tolerance = _DEFAULT_TOLERANCE
    if len(parts) > 1:
        parsed = _parse_number(parts[1])
        if parsed is None or parsed < 0:
            raise ValueError(f"target: the tolerance must be a number of LU from 0 up, "
                             f"not '{parts[1]}'")
        tolerance = parsed
    max_true_peak = _DEFAULT_MAX_TRUE_PEAK
    if len(parts) > 2:
        parsed = _parse_number(parts[2])
        if parsed is None:
            raise ValueError(f"target: the true-peak limit must be a number of dBTP, "
                             f"not '{parts[2]}'")
        max_true_peak = parsed
    return Target(text, loudness, tolerance, max_true_peak)


def _short(value: float) -> str:
    """A target's own figure as people write it: -23, 0.5."""
    return f"{value:g}"


def _number_in(section: Mapping[str, Any], key: str) -> Optional[float]:
    value = section.get(key)
    if isinstance(value, bool) or not isinstance(value, (int, float)):
        return None
    return float(value)


def evaluate(target: Target, report: Mapping[str, Any],
             duration: Optional[float]) -> dict[str, Any]:
    """The verdict on a file's final report (parsed), ``duration`` seconds long.

    ``duration`` is frames / sample rate (None when unknown: the length is
    then not checked). The true peak is the report's "loudness"."true_peak"; without it the
    file fails ("no true peak measured"). Values the report does not give
    are None. The keys come in the order of :data:`VERDICT_KEYS`.
    """
    section = report.get("loudness")
    section = section if isinstance(section, Mapping) else {}
    loudness = _number_in(section, "integrated_loudness")
    true_peak = _number_in(section, "true_peak")
    reasons: list[str] = []
    # Exactly one 400 ms block is long enough. frames / rate never lands
    # within rounding of 0.4 without being 0.4, so the quotient decides
    # exactly as frames * 10 >= 4 * rate would.
    long_enough = duration is None or duration >= _GATING_BLOCK_SECONDS
    # None when nothing was measured.
    measured = loudness if loudness is not None and loudness > _NOTHING_MEASURED else None
    if not long_enough:
        reasons.append("shorter than one 400 ms gating block")
    elif measured is None:
        reasons.append("no integrated loudness (silent or below the gates)")
    else:
        distance = measured - target.integrated_loudness
        if abs(distance) > target.tolerance:
            reasons.append(f"integrated loudness {measured:.1f} LUFS is {abs(distance):.1f} LU "
                           f"{'above' if distance > 0 else 'below'} "
                           f"{_short(target.integrated_loudness)} \u00b1{_short(target.tolerance)}")
    if true_peak is None:
        reasons.append("no true peak measured")
    elif true_peak > target.max_true_peak:
        reasons.append(f"true peak {true_peak:.1f} dBTP is "
                       f"{true_peak - target.max_true_peak:.1f} dB above "
                       f"{_short(target.max_true_peak)} dBTP")

    gain = target.integrated_loudness - measured if measured is not None else None
    peak_limited = None
    if gain is not None and true_peak is not None and true_peak > _NOTHING_MEASURED:
        peak_limited = min(gain, target.max_true_peak - true_peak)
    verdict = target.as_dict()
    verdict.update({
        "pass": not reasons,
        "measured_loudness": loudness,
        "measured_true_peak": true_peak,
        "gain_db": gain,
        "gain_db_peak_limited": peak_limited,
        "reasons": reasons,
    })
    return verdict
