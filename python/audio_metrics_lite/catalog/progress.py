"""The scan's progress bar and its closing summary line."""

from __future__ import annotations

import sys
from typing import Any, Optional, TextIO

from .scan import ScanProgress, ScanSummary


class ProgressBar:
    """A tqdm bar on a terminal: files done, files/s, audio hours/s, failures.

    Off a terminal (or without tqdm) it draws nothing; the summary line is
    written either way.
    """

    def __init__(self, stream: TextIO = sys.stderr, enabled: Optional[bool] = None) -> None:
        self._stream = stream
        self._enabled = stream.isatty() if enabled is None else enabled
        # A tqdm bar, once the first state is shown.
        self._bar: Any = None

    def __call__(self, state: ScanProgress) -> None:
        if not self._enabled:
            return
        if self._bar is None:
            try:
                from tqdm import tqdm
            except ImportError:
                self._enabled = False
                return
            self._bar = tqdm(total=state.total, unit="file", file=self._stream,
                             dynamic_ncols=True, initial=state.done)
        self._bar.n = state.done
        elapsed = max(state.elapsed, 1e-9)
        self._bar.set_postfix_str(f"{state.audio_seconds / 3600.0 / elapsed:.3f} audio h/s, "
                                  f"{state.failed} failed", refresh=False)
        self._bar.refresh()

    def close(self) -> None:
        """Ends the bar's line on the terminal."""
        if self._bar is not None:
            self._bar.close()
            self._bar = None


def summary_line(summary: ScanSummary) -> str:
    """One line: what was done, what failed, how fast."""
    elapsed = max(summary.elapsed, 1e-9)
    # The three counts add up to the files: a failed file is not counted
    # as analysed too.
    line = (f"{summary.files} files: {summary.analysed - summary.failed} analysed, "
            f"{summary.skipped} unchanged, {summary.failed} failed")
    if summary.warned:
        line += f", {summary.warned} with warnings"
    if summary.missed_target:
        line += f", {summary.missed_target} missed the target"
    line += (f"; {summary.elapsed:.1f} s, {summary.analysed / elapsed:.1f} files/s, "
             f"{summary.audio_seconds / elapsed:.1f} s of audio per second")
    return line
