"""Engine: one analysed stream, fed from NumPy arrays."""

from __future__ import annotations

import json
from collections.abc import Iterable, Mapping, Sequence
from types import TracebackType
from typing import Any, Optional, Union

import numpy as np
import numpy.typing as npt

from . import _native
from ._config import DEFAULT_BLOCK_SIZE, build_config, config_text, stream_layout
from ._errors import ParameterError

#: The sample types an engine takes: float32 as it is, float64 rounded to
#: float32, int16 scaled by 1/32768 and int32 by 1/2**31.
ACCEPTED_DTYPES: tuple[np.dtype[Any], ...] = tuple(
    np.dtype(name) for name in ("float32", "float64", "int16", "int32"))

ConfigDocument = Union[str, bytes, Mapping[str, Any], Sequence[Any]]


class Engine:
    """One stream's analysis: feed samples, then read the report.

    ``Engine(48000, 2)`` builds the configuration document: every
    measurement on (or those named in ``only``: "clipping", "loudness",
    "phase_check", "rms_stats", "cutoff_freq"), every quality check on
    (``business`` maps "business_param" switches such as "enable_noise" to
    bools), ``duration`` the expected length in seconds (None: the library's
    default), ``online`` whether a duration of 0 or less means the default,
    ``true_peak`` the true-peak measurement of the loudness section.
    :meth:`from_config` takes a document as it is.

    Samples of any length go to :meth:`process` as (frames,) for mono or
    (frames, channels), or to :meth:`process_planar` as (channels, frames);
    they reach the library in blocks of at most ``max_block_size`` frames.
    Float32 whose frames or channels lie contiguously in memory is read in
    place; other dtypes and strides are converted one block at a time, so
    no call copies a whole array. The interpreter lock is released while the
    library works, so engines in several threads run in parallel; calls on
    one engine from several threads take turns.

    An engine is a context manager and closes on exit.

    Raises :class:`ParameterError` for a configuration the library refuses.
    """

    def __init__(
        self,
        sample_rate: int,
        channels: int,
        *,
        max_block_size: int = DEFAULT_BLOCK_SIZE,
        duration: Optional[float] = None,
        online: bool = False,
        only: Optional[Iterable[str]] = None,
        business: Optional[Mapping[str, bool]] = None,
        true_peak: bool = False,
    ) -> None:
        document = build_config(
            sample_rate, channels, max_block_size=max_block_size, duration=duration,
            online=online, only=only, business=business, true_peak=true_peak)
        self._start(json.dumps(document))

    @classmethod
    def from_config(cls, config: ConfigDocument) -> "Engine":
        """An engine prepared with ``config``: the document's text, or the
        parsed document (a list of parameter objects, or a dict)."""
        engine = cls.__new__(cls)
        engine._start(config_text(config))
        return engine

    def _start(self, text: str) -> None:
        self._native = _native.Engine(text)
        layout = stream_layout(text)
        self._config = text
        self._sample_rate = layout.sample_rate
        self._channels = layout.channels
        self._max_block_size = layout.max_block_size

    @property
    def sample_rate(self) -> int:
        """Frames per second of the stream."""
        return self._sample_rate

    @property
    def channels(self) -> int:
        """Channels of the stream: 1 or 2."""
        return self._channels

    @property
    def max_block_size(self) -> int:
        """The most frames handed to the library in one block."""
        return self._max_block_size

    @property
    def config(self) -> str:
        """The configuration document's text, as the library received it."""
        return self._config

    @property
    def closed(self) -> bool:
        """Whether :meth:`close` has been called."""
        return self._native.closed

    def process(self, samples: npt.ArrayLike) -> None:
        """Analyses the next samples: shape (frames,) for a mono stream, or
        (frames, channels), the layout of soundfile (interleaved in memory).

        Raises TypeError for another dtype, ValueError for another shape,
        ParameterError for a channel count that is not the stream's and
        StateError after :meth:`close`.
        """
        array = _as_samples(samples)
        if array.ndim == 1:
            array = array.reshape(-1, 1) if self._channels == 1 else array
        if array.ndim != 2:
            raise ValueError(
                f"samples must have shape {self._frame_shape_text()}, not {array.shape}")
        self._feed(array)

    def process_planar(self, samples: npt.ArrayLike) -> None:
        """Analyses the next samples given channel by channel: shape
        (channels, frames). Same dtypes and errors as :meth:`process`."""
        array = _as_samples(samples)
        if array.ndim != 2:
            raise ValueError(
                f"planar samples must have shape ({self._channels}, frames), not {array.shape}")
        self._feed(array.T)

    def _feed(self, frames_by_channel: npt.NDArray[Any]) -> None:
        given = frames_by_channel.shape[1]
        if given != self._channels:
            raise ParameterError(
                f"samples have {given} channel(s) but the stream has {self._channels}")
        self._native.process(frames_by_channel, self._max_block_size)

    def _frame_shape_text(self) -> str:
        return "(frames,) or (frames, 1)" if self._channels == 1 else f"(frames, {self._channels})"

    def tail(self) -> None:
        """Hands the samples that do not fill a whole analysis block to the
        measurements; call once, at the end of the stream."""
        self._native.tail()

    def reset(self) -> None:
        """Starts the measurements afresh with the same configuration."""
        self._native.reset()

    def report_json(self) -> str:
        """The report as the library writes it: compact JSON, sorted keys.

        Reading it does not disturb the measurements."""
        return self._native.report_json()

    def report(self) -> dict[str, Any]:
        """The report as a dict (see :meth:`report_json`)."""
        report: dict[str, Any] = json.loads(self.report_json())
        return report

    def close(self) -> None:
        """Frees the library's engine; later calls raise StateError. Closing
        twice is harmless."""
        self._native.close()

    def __enter__(self) -> "Engine":
        return self

    def __exit__(
        self,
        exc_type: Optional[type[BaseException]],
        exc: Optional[BaseException],
        traceback: Optional[TracebackType],
    ) -> None:
        self.close()

    def __repr__(self) -> str:
        state = "closed" if self.closed else "open"
        return (f"<Engine {self._sample_rate} Hz, {self._channels} channel(s), "
                f"max_block_size {self._max_block_size}, {state}>")


def _as_samples(samples: npt.ArrayLike) -> npt.NDArray[Any]:
    # An array is taken as it is, without a copy; a list becomes an array.
    array = np.asarray(samples)
    if array.dtype not in ACCEPTED_DTYPES or not array.dtype.isnative:
        received = array.dtype if array.dtype.isnative else array.dtype.str
        accepted = ", ".join(str(dtype) for dtype in ACCEPTED_DTYPES)
        raise TypeError(
            f"samples have dtype {received}; expected one of {accepted} in native byte order")
    return array
