"""The package's exceptions."""

from __future__ import annotations


class AudioMetricsError(Exception):
    """Base of every error the package raises for the library or a file."""


class ParameterError(AudioMetricsError, ValueError):
    """The library refused an argument: a bad configuration, a wrong channel
    count or a block it cannot take (the library's status -1)."""


class StateError(AudioMetricsError, RuntimeError):
    """A call the engine cannot take now: out of order, or after
    :meth:`Engine.close` (the library's status -2)."""


class AudioFileError(AudioMetricsError):
    """A file that cannot be analysed: missing, unreadable, not audio, more
    than two channels or no frames.

    ``reason`` is the clause alone ("no such file"), ``path`` the file.
    """

    def __init__(self, path: str, reason: str) -> None:
        super().__init__(f"{path}: {reason}")
        self.path = path
        self.reason = reason
