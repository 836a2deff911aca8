"""Delivery targets: does a report meet a loudness specification?

A target names an integrated loudness with a tolerance and a true-peak
ceiling. The presets are the common broadcast and distribution ones; any
other target is written ``LUFS[:TOLERANCE[:MAX_DBTP]]``.
"""

from __future__ import annotations

from dataclasses import dataclass
from typing import Any, Dict, List, Mapping, Optional

# The loudness the library writes when nothing was measured.
_NOTHING_MEASURED = -300.0
# One gating block: a shorter programme has no integrated loudness.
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

    def as_dict(self) -> Dict[str, Any]:
        return {"name": self.name, "integrated_loudness": self.integrated_loudness,
                "tolerance": self.tolerance, "max_true_peak": self.max_true_peak}


PRESETS: Dict[str, Target] = {
    "ebu": Target("ebu", -23.0, 0.5, -1.0),
    "atsc": Target("atsc", -24.0, 2.0, -2.0),
    "streaming": Target("streaming", -14.0, 1.0, -1.0),
    "podcast": Target("podcast", -16.0, 1.0, -1.0),
}


def parse_target(text: str) -> Target:
    """A preset name, or ``LUFS[:TOLERANCE[:MAX_DBTP]]``; ValueError names what is wrong."""
    preset = PRESETS.get(text.lower())
    if preset is not None:
        return preset
    parts = text.split(":")
    if len(parts) > 3:
        raise ValueError(f"target '{text}': expected a preset ({', '.join(PRESETS)}) "
                         "or LUFS[:TOLERANCE[:MAX_DBTP]]")
    try:
        numbers = [float(part) for part in parts]
    except ValueError:
        raise ValueError(f"target '{text}': expected a preset ({', '.join(PRESETS)}) "
                         "or LUFS[:TOLERANCE[:MAX_DBTP]]") from None
    if any(number != number or abs(number) == float("inf") for number in numbers):
        raise ValueError(f"target '{text}': the numbers must be finite")
    loudness = numbers[0]
    tolerance = numbers[1] if len(numbers) > 1 else _DEFAULT_TOLERANCE
    max_true_peak = numbers[2] if len(numbers) > 2 else _DEFAULT_MAX_TRUE_PEAK
    if tolerance < 0:
        raise ValueError(f"target '{text}': the tolerance must not be negative")
    return Target(text, loudness, tolerance, max_true_peak)


def _number(value: float) -> str:
    """A target figure as written by people: -23, 0.5."""
    return f"{value:g}"


def evaluate(target: Target, report: Mapping[str, Any],
             duration: Optional[float]) -> Dict[str, Any]:
    """The verdict of ``report`` (a parsed report) against ``target``.

    ``duration`` is the file's length in seconds (None when unknown). The
    true peak is the report's "loudness"."true_peak" (None when it was not
    measured: the true-peak check then cannot fail).
    """
    loudness_section = report.get("loudness", {}) or {}
    measured = loudness_section.get("integrated_loudness")
    true_peak = loudness_section.get("true_peak")
    reasons: List[str] = []

    has_loudness = measured is not None and measured > _NOTHING_MEASURED
    if duration is not None and duration < _GATING_BLOCK_SECONDS:
        reasons.append("shorter than one 400 ms gating block")
    elif not has_loudness:
        reasons.append("no integrated loudness")
    if has_loudness:
        deviation = measured - target.integrated_loudness
        if abs(deviation) > target.tolerance:
            direction = "above" if deviation > 0 else "below"
            reasons.append(f"integrated loudness {measured:.1f} LUFS is {abs(deviation):.1f} LU "
                           f"{direction} {_number(target.integrated_loudness)} "
                           f"±{_number(target.tolerance)}")
    if true_peak is not None and true_peak > target.max_true_peak:
        reasons.append(f"true peak {true_peak:.1f} dBTP is above the "
                       f"{_number(target.max_true_peak)} dBTP ceiling")

    gain = target.integrated_loudness - measured if has_loudness else None
    peak_limited = gain
    if gain is not None and true_peak is not None and true_peak > _NOTHING_MEASURED:
        peak_limited = min(gain, target.max_true_peak - true_peak)
    verdict = target.as_dict()
    verdict.update({
        "pass": not reasons,
        "measured_loudness": measured,
        "measured_true_peak": true_peak,
        "gain_db": gain,
        "gain_db_peak_limited": peak_limited,
        "reasons": reasons,
    })
    return verdict
