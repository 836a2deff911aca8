"""Audio quality metrics for NumPy arrays and audio files.

Levels, clipping, EBU R 128 loudness, stereo phase, bandwidth and quality
scores from the audio_metrics_lite library::

    import soundfile
    import audio_metrics_lite as aml

    report = aml.analyse_file("take.flac")     # a dict, in blocks

    samples, rate = soundfile.read("take.wav", dtype="float32", always_2d=True)
    with aml.Engine(rate, samples.shape[1]) as engine:
        engine.process(samples)                 # (frames, channels)
        engine.tail()
        report = engine.report()

    table = aml.frame(aml.analyse_files_details(paths))  # pandas, the CSV's columns
"""

import logging as _logging

from ._errors import AudioFileError, AudioMetricsError, ParameterError, StateError
from ._native import report_revision as _report_revision
from ._native import version as _library_version
from ._engine import Engine
from ._files import (
    FileAnalysis,
    analyse_file,
    analyse_file_details,
    analyse_file_json,
    analyse_files,
    analyse_files_details,
)
from ._frames import frame

# The library's diagnostic lines go to this logger; like any library, the
# package leaves it to the application whether they are shown.
_logging.getLogger(__name__).addHandler(_logging.NullHandler())

#: The library's version string, as its reports give it.
__version__: str = _library_version()


def report_revision() -> str:
    """The revision of the reports this build writes: a hex digest that
    changes whenever a build reports differently for the same file and
    options, also where the version text stays the same."""
    return _report_revision()


__all__ = [
    "AudioFileError",
    "AudioMetricsError",
    "Engine",
    "FileAnalysis",
    "ParameterError",
    "StateError",
    "__version__",
    "analyse_file",
    "analyse_file_details",
    "analyse_file_json",
    "analyse_files",
    "analyse_files_details",
    "frame",
    "report_revision",
]
