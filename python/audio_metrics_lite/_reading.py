"""Reading a sound file in blocks, and noting what is wrong with its audio.

The rules and texts are those of the audio-metrics program, so that a file
gets the same warnings from both: a file shorter than its header announces,
a decoder that stopped before the end, NaN or infinite samples.
"""

from __future__ import annotations

import re
from typing import Optional

import numpy as np
import numpy.typing as npt
import soundfile

from ._errors import AudioFileError

#: libsndfile's length of a stream it does not know the length of.
_UNKNOWN_LENGTH = (1 << 63) - 1
#: A size field of all ones: "length not known yet" (a header written
#: before the length was, by programs that stream WAV).
_UNKNOWN_SIZE_FIELD = 0xFFFFFFFF
#: Bytes of one sample of the uncompressed encodings; the others count 0.
_SAMPLE_BYTES = {"PCM_S8": 1, "PCM_U8": 1, "ULAW": 1, "ALAW": 1, "PCM_16": 2,
                 "PCM_24": 3, "PCM_32": 4, "FLOAT": 4, "DOUBLE": 8}
#: An MPEG stream without an exact length header has its length estimated
#: from the file size and the first frame's bit rate; a shortfall within
#: this share of it, or two frames of 1152 samples, is no truncation.
_ESTIMATE_SLACK = 0.01
_ESTIMATE_SLACK_FRAMES = 2 * 1152

_SHOULD_BE = "(should be "
_LEADING_INT = re.compile(r"\s*([+-]?\d+)")


def header_shortfall_bytes(log: str) -> int:
    """The bytes a libsndfile header log says are missing from the file: the
    largest shortfall of its "CHUNK : N (should be M)" lines (N > M), 0 when
    there is none. Sizes of 0xFFFFFFFF announce nothing."""
    shortfall = 0
    for line in log.splitlines():
        at = line.find(_SHOULD_BE)
        while at != -1:
            colon = line.rfind(" : ", 0, at)
            announced = _LEADING_INT.match(line, colon + 3) if colon != -1 else None
            if announced is not None:
                found = _LEADING_INT.match(line, at + len(_SHOULD_BE))
                present = int(found.group(1)) if found is not None else 0
                size = int(announced.group(1))
                if size != _UNKNOWN_SIZE_FIELD and size > present:
                    shortfall = max(shortfall, size - present)
            at = line.find(_SHOULD_BE, at + 1)
    return shortfall


def clause(message: str) -> str:
    """libsndfile's "Format not recognised." as the lower-case clause that
    follows "FILE: " in the program's messages."""
    message = message.rstrip(". \n")
    for lead in ("Error : ", "error : "):
        if message.startswith(lead):
            message = message[len(lead):]
    return message[:1].lower() + message[1:]


class SoundFileReader:
    """Reads an open :class:`soundfile.SoundFile` into a caller's buffer and
    keeps what :meth:`warnings` reports.

    What a decoder gave before it stopped on damage is kept and analysed; a
    file that gives nothing at all raises :class:`AudioFileError`.
    """

    def __init__(self, sound: soundfile.SoundFile, name: str) -> None:
        self._sound = sound
        self._name = name
        self.frames_read = 0
        self._non_finite_samples = 0
        self._stopped_by: Optional[str] = None
        self._ended = False
        frames = sound.frames
        #: The frames the header announces, None when it does not say.
        self.announced_frames: Optional[int] = (
            frames if 0 < frames < _UNKNOWN_LENGTH else None)
        # Bytes the header announces beyond those in the file, when
        # libsndfile already shortened the stream to what is there.
        self._missing_bytes = header_shortfall_bytes(sound.extra_info)
        self._frame_bytes = _SAMPLE_BYTES.get(sound.subtype, 0) * sound.channels
        self._length_estimated = sound.format == "MP3"

    def read(self, out: npt.NDArray[np.float32]) -> npt.NDArray[np.float32]:
        """Fills ``out`` (float32, shape (frames, channels)) from the file
        and returns the part filled; empty at the end."""
        if self._ended:
            return out[:0]
        try:
            got: npt.NDArray[np.float32] = self._sound.read(out=out)
        except soundfile.LibsndfileError as failure:
            got = out[:self._frames_before_failure()]
            reason = clause(failure.error_string)
            if self.frames_read + len(got) == 0:
                raise AudioFileError(
                    self._name, f"read error after 0 frames ({reason})") from failure
            # A complaint beside a whole block is no end of the stream (the
            # program, too, stops only on a short read).
            if len(got) < len(out):
                self._stopped_by = reason
                self._ended = True
        if got.size:
            self._non_finite_samples += got.size - int(np.count_nonzero(np.isfinite(got)))
        self.frames_read += len(got)
        if len(got) == 0:
            self._ended = True
        return got

    def _frames_before_failure(self) -> int:
        # soundfile raises without saying how much of the block was
        # decoded; libsndfile's read position knows it.
        try:
            position: int = self._sound.tell()
            return max(0, position - self.frames_read)
        except (soundfile.LibsndfileError, RuntimeError):
            return 0

    def warnings(self) -> list[str]:
        """What is wrong with the audio read so far, in the program's words."""
        found: list[str] = []
        read = self.frames_read
        announced = self.announced_frames
        if self._stopped_by is not None:
            of = (f" of the {announced} frames its header announces"
                  if announced is not None else " frames")
            found.append(f"damaged or truncated: decoding stopped after {read}{of} "
                         f"({self._stopped_by})")
        elif announced is not None and announced > read and not (
                self._length_estimated and announced - read <= max(
                    _ESTIMATE_SLACK_FRAMES, int(_ESTIMATE_SLACK * announced))):
            found.append(f"truncated: {read} of the {announced} frames its header announces")
        elif self._missing_bytes > 0:
            if self._frame_bytes > 0:
                # Half a frame rounds up, as the program rounds.
                missing = int(self._missing_bytes / self._frame_bytes + 0.5)
                found.append(f"truncated: {read} of the {read + missing} frames "
                             "its header announces")
            else:
                found.append(f"truncated: its header announces {self._missing_bytes} bytes "
                             f"more than the file holds; {read} frames read")
        if self._non_finite_samples > 0:
            found.append(f"contains {self._non_finite_samples} NaN or infinite samples")
        return found
