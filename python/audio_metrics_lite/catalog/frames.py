"""A catalog store as a pandas data frame, with the columns of its CSV export."""

from __future__ import annotations

import dataclasses
import json
import os
from typing import Any, Optional, Union

from .._frames import import_pandas
from .._target import Target, evaluate, parse_target
from .export import row_values, table_columns
from .store import CatalogStore, FileRecord


def read_frame(db: Union[str, os.PathLike[str]], *,
               target: Union[Target, str, None] = None) -> Any:
    """The stored rows as a pandas DataFrame, one row per file in path order,
    with exactly the columns of ``audio-metrics-catalog export --format
    csv``: "file", "duration", "sha256", the report's values, the verdict's
    ("target.*") when the store holds verdicts, "warnings" and "error".

    Numbers are numbers (each equal to its CSV cell read back), lists are
    lists, a value a row lacks is None (NaN in a numeric column).

    With ``target`` (a :class:`Target`, or a name as ``--target`` takes it:
    ``"ebu"``, ``"-16:1:-1"``) the verdict columns judge every analysed file
    against that target instead, as a scan with it would have stored them.
    Raises FileNotFoundError for a missing store and :class:`StoreError` for
    a file that is not a catalog store.
    """
    pandas = import_pandas()
    if not os.path.isfile(db):
        raise FileNotFoundError(f"{os.fspath(db)}: no such catalog store")
    judged = parse_target(target) if isinstance(target, str) else target
    with CatalogStore(os.fspath(db), create=False) as store:
        records = list(store.records())
        with_target = judged is not None or store.has_targets()
    if judged is not None:
        records = [_judged(record, judged) for record in records]
    columns = table_columns(with_target)
    rows = [row_values(record, columns) for record in records]
    return pandas.DataFrame(rows, columns=columns)


def _judged(record: FileRecord, target: Target) -> FileRecord:
    if record.report is None:
        return dataclasses.replace(record, target=None)
    verdict = evaluate(target, json.loads(record.report), record.duration)
    return dataclasses.replace(record, target=json.dumps(verdict, ensure_ascii=False))
