"""Finding the audio files of a catalog."""

from __future__ import annotations

import os
from pathlib import Path
from typing import Iterable

# File name extensions of the formats libsndfile reads (header-less RAW has
# none of its own and is left out: its samples cannot be told from any
# other file's bytes).
AUDIO_EXTENSIONS = frozenset({
    ".aif", ".aifc", ".aiff", ".au", ".avr", ".caf", ".flac", ".htk", ".iff",
    ".mat", ".mp3", ".mpc", ".nist", ".oga", ".ogg", ".opus", ".paf", ".pvf",
    ".rf64", ".sd2", ".sds", ".sf", ".snd", ".svx", ".voc", ".vox", ".w64",
    ".wav", ".wave", ".wve", ".xi",
})


def is_audio_file_name(name: str) -> bool:
    """True when the name ends in one of :data:`AUDIO_EXTENSIONS` (any case)."""
    return os.path.splitext(name)[1].lower() in AUDIO_EXTENSIONS


def find_audio_files(paths: Iterable[str | os.PathLike[str]]) -> list[str]:
    """The audio files named by ``paths``, as absolute paths, sorted, unique.

    A directory is searched recursively (hidden entries included, symbolic
    links to directories not followed, so a link cycle cannot loop); a file
    named directly is taken whatever its extension, as the user asked for it.
    A path that does not exist raises :class:`FileNotFoundError`.
    """
    found = set()
    for given in paths:
        path = Path(given)
        if path.is_dir():
            for root, dirs, files in os.walk(path):
                dirs.sort()
                for name in files:
                    if is_audio_file_name(name):
                        found.add(os.path.abspath(os.path.join(root, name)))
        elif path.exists():
            found.add(os.path.abspath(path))
        else:
            raise FileNotFoundError(f"{given}: no such file or directory")
    return sorted(found)
