"""Finding the audio files of a catalog: the discovery of ``audio-metrics -r``.

The rules live in the C++ reader and are the program's: a folder's files
whose names end in an extension of the reader's format table, hidden names
(starting with ".") and symbolic links to folders left out; a file named
directly is taken whatever its name.
"""

from __future__ import annotations

import os
from dataclasses import dataclass, field
from pathlib import Path
from typing import Iterable

from .. import _native

#: File name extensions of the formats the reader opens, with the dot.
AUDIO_EXTENSIONS = frozenset(_native.audio_extensions())


def is_audio_file_name(name: str) -> bool:
    """True when the name ends in one of :data:`AUDIO_EXTENSIONS` (any case)."""
    return os.path.splitext(name)[1].lower() in AUDIO_EXTENSIONS


@dataclass(frozen=True)
class Discovery:
    """What a search found, as absolute paths: the audio files (sorted,
    unique), the files left out for their names, and the entries that could
    not be looked at with the reason."""

    files: list[str]
    not_audio: list[str] = field(default_factory=list)
    unreadable: list[tuple[str, str]] = field(default_factory=list)

    def skipped_line(self) -> str:
        """"3 files skipped, not audio: notes.txt, ...", or "" when none were."""
        return str(_native.skipped_summary(self.not_audio))


def discover_audio_files(paths: Iterable[str | os.PathLike[str]]) -> Discovery:
    """The audio files named by ``paths``, and what the search left out.

    A path that does not exist raises :class:`FileNotFoundError`.
    """
    names = []
    for given in paths:
        if not Path(given).exists():
            raise FileNotFoundError(f"{given}: no such file or directory")
        names.append(os.path.abspath(given))
    found, unreadable, not_audio = _native.scan_inputs(names)
    return Discovery(sorted(set(found)), sorted(set(not_audio)),
                     [(path, reason) for path, reason in unreadable])


def find_audio_files(paths: Iterable[str | os.PathLike[str]]) -> list[str]:
    """The audio files named by ``paths``, as absolute paths, sorted, unique
    (see :func:`discover_audio_files`)."""
    return discover_audio_files(paths).files
