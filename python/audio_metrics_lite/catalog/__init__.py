"""Catalog analysis: thousands of audio files on Dask distributed, results in SQLite.

The command line is ``audio-metrics-catalog`` (or ``python3 -m
audio_metrics_lite.catalog``); the pieces it is built from are usable on
their own: :func:`find_audio_files`, :class:`CatalogStore`, :func:`scan`
with :func:`open_client`, the exports, and :func:`read_frame` (a
store as a pandas data frame).
"""

from .analysis import AnalysisOptions, analyse_catalog_file
from .cli import main
from .cluster import open_client
from .discovery import AUDIO_EXTENSIONS, find_audio_files
from .frames import read_frame
from .scan import ScanProgress, ScanSummary, scan
from .store import SCHEMA_VERSION, CatalogStore, FileRecord, StoreError

__all__ = ["AUDIO_EXTENSIONS", "AnalysisOptions", "CatalogStore", "FileRecord",
           "SCHEMA_VERSION", "ScanProgress", "ScanSummary", "StoreError",
           "analyse_catalog_file", "find_audio_files", "main", "open_client", "read_frame",
           "scan"]
