"""audio-metrics-catalog with a per-file task that leaves out the content hash.

For benchmarks/catalog_bench.py --unhashed only: it shows what hashing
costs a scan. The stored rows have no hash, so keep such a store away from
real catalogs.
"""

from __future__ import annotations

import sys
from typing import Any, Dict, Optional

from audio_metrics_lite import FileAnalysis, analyse_file_details
from audio_metrics_lite.catalog import AnalysisOptions, analysis, main


def _analyse_unhashed(path: str, options: AnalysisOptions) -> FileAnalysis:
    return analyse_file_details(path, **options.library_options())


def unhashed_task(path: str, options: AnalysisOptions,
                  timeout: Optional[float] = None) -> Dict[str, Any]:
    # The reader hashes while it reads when asked to; here nobody asks.
    analysis._analyse = _analyse_unhashed
    analysis.content_hash = lambda _path, _analysis: ""
    return analysis.analyse_catalog_file(path, options, timeout)


if __name__ == "__main__":
    # Imported by name, so that the workers find the task in this module
    # rather than in a __main__ of their own.
    from catalog_unhashed_scan import unhashed_task as task

    sys.exit(main(sys.argv[1:], task=task))
