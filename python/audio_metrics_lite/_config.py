"""The configuration document the library is prepared with."""

from __future__ import annotations

import json
import math
from collections.abc import Iterable, Mapping
from dataclasses import dataclass
from typing import Any, Optional

from . import _native
from ._errors import ParameterError

#: The measurements, by their "alg_param" switch.
MEASUREMENTS: tuple[str, ...] = ("clipping", "loudness", "phase_check", "rms_stats", "cutoff_freq")

#: Names a measurement also goes by: the report calls the bandwidth
#: measurement's section "cutoff_frequency", and a user who read the report
#: should not have to know the switch's shorter name.
MEASUREMENT_ALIASES: dict[str, str] = {"cutoff_frequency": "cutoff_freq"}

#: Every quality check of the scoring, by its "business_param" switch. The
#: library's three bookkeeping switches keep their defaults.
QUALITY_CHECKS: tuple[str, ...] = (
    "enable_fake_stereo", "enable_cutoff_frequency", "enable_clipping",
    "enable_pure_silence", "enable_silence", "enable_dc_offset", "enable_too_loud",
    "enable_dynamic_range", "enable_peak_gt3", "enable_snr_lte0", "enable_phase",
    "enable_noise",
)

#: Frames handed to the library at a time, unless a caller chooses.
DEFAULT_BLOCK_SIZE = 4096
#: The largest block the package's command lines take, as the audio-metrics
#: program does: keeps the library's sample rings far below their size limit.
MAX_BLOCK_SIZE = 1 << 20

#: The library counts the expected stream length in 32 bits; a longer stream
#: is announced as this many frames (the audio-metrics program's rule).
MAX_DURATION_FRAMES: float = _native.MAX_DURATION_FRAMES


@dataclass(frozen=True)
class StreamLayout:
    """What an engine's samples must look like, read from a document."""

    sample_rate: int
    channels: int
    max_block_size: int


def build_config(
    sample_rate: int,
    channels: int,
    *,
    max_block_size: int = DEFAULT_BLOCK_SIZE,
    duration: Optional[float] = None,
    online: Optional[bool] = None,
    only: Optional[Iterable[str]] = None,
    business: Optional[Mapping[str, bool]] = None,
    true_peak: bool = False,
) -> list[dict[str, Any]]:
    """The document for a stream: every measurement on unless ``only`` names
    some, every quality check on unless ``business`` switches it.

    ``online`` None leaves the key out (the library's default); ``true_peak``
    is written only when set, so the default document is the program's.
    """
    alg: dict[str, Any] = {
        "sample_rate": _whole_number("sample_rate", sample_rate),
        "num_channel": _whole_number("channels", channels),
        "max_block_size": _whole_number("max_block_size", max_block_size),
    }
    wanted = _measurements(only)
    for name in MEASUREMENTS:
        alg[name] = name in wanted
    if duration is not None:
        if isinstance(duration, bool) or not isinstance(duration, (int, float)):
            raise TypeError(f"duration must be a number of seconds, not {type(duration).__name__}")
        if not math.isfinite(duration):
            raise ParameterError(f"duration must be finite, not {duration!r}")
        alg["duration"] = float(duration)
    if online is not None:
        alg["online"] = bool(online)
    if true_peak:
        alg["true_peak"] = True
    checks: dict[str, Any] = {key: True for key in QUALITY_CHECKS}
    for key, value in (business or {}).items():
        if not isinstance(key, str):
            raise TypeError(f"business keys must be strings, not {type(key).__name__}")
        if not isinstance(value, bool):
            raise TypeError(f"business switch {key!r} must be a bool, not {type(value).__name__}")
        checks[key] = value
    return [{"type": "alg_param", "param": alg}, {"type": "business_param", "param": checks}]


def duration_of(frames: int, sample_rate: int) -> float:
    """The "duration" of a stream of ``frames`` frames, at full precision,
    capped at :data:`MAX_DURATION_FRAMES`."""
    return _native.announced_duration(frames, sample_rate)


def config_text(config: Any) -> str:
    """The text of a document given as text, or as the parsed document."""
    if isinstance(config, (bytes, bytearray)):
        return bytes(config).decode("utf-8")
    if isinstance(config, str):
        return config
    return json.dumps(config, allow_nan=False)


def stream_layout(text: str) -> StreamLayout:
    """The stream format of a document the library has accepted.

    Chooses the "alg_param" object the way the library does: the last
    element of the array (or member of the object, by ascending key) that is
    an object with "type" "alg_param" and a "param" member.
    """
    document = json.loads(text.lstrip("\ufeff"))
    if isinstance(document, dict):
        elements = [document[key] for key in sorted(document)]
    elif isinstance(document, list):
        elements = document
    else:
        elements = []
    param: Any = None
    for element in elements:
        if isinstance(element, dict) and element.get("type") == "alg_param" and "param" in element:
            param = element["param"]
    if not isinstance(param, dict):
        raise ParameterError("the configuration has no \"alg_param\" object with a \"param\" object")
    return StreamLayout(
        sample_rate=_document_integer(param, "sample_rate"),
        channels=_document_integer(param, "num_channel"),
        max_block_size=_document_integer(param, "max_block_size"),
    )


def _document_integer(param: Mapping[str, Any], key: str) -> int:
    # Numbers are truncated toward zero and booleans count as 0 or 1, as the
    # library reads them.
    value = param.get(key)
    if isinstance(value, (bool, int, float)) and math.isfinite(value):
        return int(value)
    raise ParameterError(f"the configuration's \"{key}\" is not a number")


def _whole_number(name: str, value: Any) -> int:
    if isinstance(value, bool) or not hasattr(value, "__index__"):
        raise TypeError(f"{name} must be an int, not {type(value).__name__}")
    return int(value.__index__())


def measurement_names(only: Iterable[str]) -> tuple[str, ...]:
    """The measurements ``only`` names, each once, in :data:`MEASUREMENTS`'
    order: switch names or report section names ("cutoff_frequency"), with
    spaces around them ignored. A single string is one list, comma-separated
    like ``--only``'s. Raises :class:`ParameterError` for any other name."""
    names = only.split(",") if isinstance(only, str) else list(only)
    wanted = set()
    for name in names:
        if not isinstance(name, str):
            raise TypeError(f"measurement names must be strings, not {type(name).__name__}")
        given = name.strip(" \t")
        measurement = MEASUREMENT_ALIASES.get(given, given)
        if measurement not in MEASUREMENTS:
            raise ParameterError(
                f"unknown measurement '{name.strip()}' (choose from {', '.join(MEASUREMENTS)}; "
                "cutoff_frequency also names cutoff_freq)")
        wanted.add(measurement)
    return tuple(name for name in MEASUREMENTS if name in wanted)


def _measurements(only: Optional[Iterable[str]]) -> set[str]:
    if only is None:
        return set(MEASUREMENTS)
    return set(measurement_names(only))
