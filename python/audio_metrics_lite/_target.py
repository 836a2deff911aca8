"""Delivery targets: does a report meet the loudness a broadcaster or platform asks for?

A target names an integrated loudness with a tolerance and a true-peak
ceiling. The presets are the common broadcast and distribution ones; any
other target is written ``LUFS[:TOLERANCE[:MAX_DBTP]]``. The presets, the
parsing and the verdict are the audio-metrics program's own (its report
rules, bound by the extension), so both judge a file alike.
"""

from __future__ import annotations

import json
from collections.abc import Mapping
from dataclasses import dataclass
from typing import Any, Optional, Union

from . import _native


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

    def _figures(self) -> tuple[str, float, float, float]:
        return (self.name, self.integrated_loudness, self.tolerance, self.max_true_peak)


#: The presets by name, in the order the usage message lists them.
PRESETS: dict[str, Target] = {figures[0]: Target(*figures)
                              for figures in _native.target_presets()}

#: The keys of a verdict, in the order it lists them.
VERDICT_KEYS: tuple[str, ...] = tuple(_native.verdict_keys())


def parse_target(text: str) -> Target:
    """A preset name, or ``LUFS[:TOLERANCE[:MAX_DBTP]]``; ValueError names what is wrong."""
    return Target(*_native.parse_target(text))


def verdict_text(target: Target, report: Union[str, Mapping[str, Any]],
                 duration: Optional[float]) -> str:
    """The verdict of :func:`evaluate` as the compact JSON text the program writes."""
    report_text = report if isinstance(report, str) else json.dumps(report, allow_nan=False)
    return _native.target_verdict(target._figures(), report_text, duration)


def evaluate(target: Target, report: Union[str, Mapping[str, Any]],
             duration: Optional[float]) -> dict[str, Any]:
    """The verdict on a file's final report (its text, or parsed), ``duration`` seconds long.

    ``duration`` is frames / sample rate (None when unknown: the length is
    then not checked). The true peak is the report's "loudness"."true_peak"; without it the
    file fails ("no true peak measured"). Values the report does not give
    are None; the target's own figures are as people write them (-23, 0.5).
    The keys come in the order of :data:`VERDICT_KEYS`.
    """
    verdict: dict[str, Any] = json.loads(verdict_text(target, report, duration))
    return verdict
