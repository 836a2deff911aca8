"""``python3 -m audio_metrics_lite.catalog``: the audio-metrics-catalog command."""

import sys

from .cli import main

if __name__ == "__main__":
    sys.exit(main())
