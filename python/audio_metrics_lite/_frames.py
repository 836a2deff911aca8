"""Results as pandas data frames, with the columns of the CSV output.

pandas is imported only here, when a frame is asked for, so the package
works without it.
"""

from __future__ import annotations

from collections.abc import Iterable
from typing import Any, Union

from ._errors import AudioFileError

Result = tuple[str, Union[dict[str, Any], Exception]]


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
    """The ``(path, report_or_exception)`` pairs of :func:`analyse_files` as
    a pandas DataFrame, one row per file, with the columns of
    ``audio-metrics --format csv``: "file", "duration", one per report value
    (dotted paths in the report's order), "warnings" and "error".

    Numbers are numbers, lists are lists, a value the report lacks None (NaN
    in a numeric column); a report carries no length or warnings, so
    "duration" is None and "warnings" empty; a file that failed has only
    "file" and "error".
    """
    pandas = import_pandas()
    from . import _native
    from .catalog.export import document_value

    columns = _native.table_columns(False, False)
    rows: list[list[Any]] = []
    for path, outcome in results:
        if isinstance(outcome, Exception):
            reason = outcome.reason if isinstance(outcome, AudioFileError) else str(outcome)
            plain: dict[str, Any] = {"file": path, "warnings": [], "error": reason}
            rows.append([plain.get(column) for column in columns])
        else:
            plain = {"file": path, "duration": None, "warnings": [], "error": None}
            rows.append([plain[column] if column in plain else document_value(outcome, column)
                         for column in columns])
    return pandas.DataFrame(rows, columns=columns)
