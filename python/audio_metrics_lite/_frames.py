"""Results as pandas data frames, with the columns of the CSV output.

pandas is imported only here, when a frame is asked for, so the package
works without it.
"""

from __future__ import annotations

from collections.abc import Iterable
from typing import Any, Union

from ._errors import AudioFileError
from ._files import FileAnalysis

Result = tuple[str, Union[FileAnalysis, dict[str, Any], Exception]]


def import_pandas() -> Any:
    """The pandas module; an ImportError that says what to install without it."""
    try:
        import pandas
    except ImportError as missing:
        raise ImportError(
            "data frames need pandas: install Debian's python3-pandas "
            "(or pip install pandas)", name="pandas") from missing
    return pandas


def frame(results: Iterable[Result]) -> Any:
    """The ``(path, analysis_or_exception)`` pairs of
    :func:`analyse_files_details` (or the reports of :func:`analyse_files`)
    as a pandas DataFrame, one row per file, with the columns of
    ``audio-metrics --format csv``: "file", "duration", one per report value
    (dotted paths in the report's order), the source's ("source.codec" ...),
    "warnings" and "error".

    Numbers are numbers, lists are lists, a value the report lacks None (NaN
    in a numeric column); a bare report carries no length, warnings or
    source, so with :func:`analyse_files` those columns stay empty; a file
    that failed has only "file" and "error".
    """
    pandas = import_pandas()
    from . import _native
    from .catalog.export import document_value

    columns = _native.table_columns(False, False)
    rows: list[list[Any]] = []
    for path, outcome in results:
        if isinstance(outcome, Exception):
            reason = outcome.reason if isinstance(outcome, AudioFileError) else str(outcome)
            failed: dict[str, Any] = {"file": path, "warnings": [], "error": reason}
            rows.append([failed.get(column) for column in columns])
            continue
        document: dict[str, Any]
        if isinstance(outcome, FileAnalysis):
            document = outcome.report
            document["source"] = outcome.source
            plain = {"file": path, "duration": outcome.duration,
                     "warnings": list(outcome.warnings), "error": None}
        else:
            document = dict(outcome)
            plain = {"file": path, "duration": None, "warnings": [], "error": None}
        rows.append([plain[column] if column in plain else document_value(document, column)
                     for column in columns])
    return pandas.DataFrame(rows, columns=columns)
