"""The progress bar and the summary line."""

from __future__ import annotations

import io
import re

from audio_metrics_lite.catalog.progress import ProgressBar, summary_line
from audio_metrics_lite.catalog.scan import ScanProgress, ScanSummary


def test_the_bar_shows_files_rate_audio_hours_and_failures():
    out = io.StringIO()
    bar = ProgressBar(out, enabled=True)
    state = ScanProgress(total=10, done=4, failed=1, audio_seconds=7200.0)
    state.started -= 2.0
    bar(state)
    bar.close()
    text = out.getvalue()
    assert "4/10" in text and "file/s" in text
    assert re.search(r"(0\.99\d|1\.000) audio h/s", text), text
    assert "1 failed" in text


def test_off_a_terminal_there_is_no_bar():
    out = io.StringIO()
    bar = ProgressBar(out)
    bar(ScanProgress(total=3, done=1))
    bar.close()
    assert out.getvalue() == ""


def test_summary_line():
    summary = ScanSummary(files=30, analysed=26, skipped=4, failed=3, missed_target=2,
                          audio_seconds=52.0, elapsed=2.0)
    assert summary_line(summary) == ("30 files: 23 analysed, 4 unchanged, 3 failed, "
                                     "2 missed the target; 2.0 s, 13.0 files/s, "
                                     "26.0 s of audio per second")
