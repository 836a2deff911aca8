"""Per-file tasks for the catalog tests, importable by the Dask workers.

They wrap the real analysis so that a scan lasts long enough to be
interrupted, or so that one file kills its worker every time.
"""

from __future__ import annotations

import os
import sys
import time
from typing import Any, Dict, Optional

from audio_metrics_lite.catalog import AnalysisOptions, analyse_catalog_file, main

SLOW_SECONDS = 0.25
POISON_PREFIX = "poison"


def slow_task(path: str, options: AnalysisOptions,
              timeout: Optional[float] = None) -> Dict[str, Any]:
    time.sleep(SLOW_SECONDS)
    return analyse_catalog_file(path, options, timeout)


def poison_task(path: str, options: AnalysisOptions,
                timeout: Optional[float] = None) -> Dict[str, Any]:
    if os.path.basename(path).startswith(POISON_PREFIX):
        os._exit(70)
    return analyse_catalog_file(path, options, timeout)


if __name__ == "__main__":
    # The command line with the slow task: a scan that can be killed midway.
    sys.exit(main(sys.argv[1:], task=slow_task))
