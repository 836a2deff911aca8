"""``python3 -m audio_metrics_lite FILE...``: one JSON line per file, like
``audio-metrics --format jsonl``. Exits 0 when every file was analysed, 1
when some failed or had a warning (a file shorter than its header
announces, NaN or infinite samples) and 2 for a usage error."""

from __future__ import annotations

import argparse
import sys
from collections.abc import Sequence
from concurrent.futures import ThreadPoolExecutor
from typing import Optional, TextIO

from audio_metrics_lite._config import (
    DEFAULT_BLOCK_SIZE, MAX_BLOCK_SIZE, MEASUREMENTS, measurement_names)
from audio_metrics_lite._errors import AudioFileError, ParameterError
from audio_metrics_lite._files import analyse_file_details
from audio_metrics_lite._jsonl import error_line, report_line

PROGRAM = "python3 -m audio_metrics_lite"

#: Exit statuses: every file analysed, some failed or had a warning
#: (argparse exits 2 for a usage error).
EXIT_ALL_ANALYSED = 0
EXIT_SOME_FAILED = 1


def _parser() -> argparse.ArgumentParser:
    parser = argparse.ArgumentParser(
        prog=PROGRAM,
        description="Analyse audio files with audio_metrics_lite and print one JSON line "
                    'per file: {"file":...,"report":{...}}, or {"file":...,"error":"..."}.')
    parser.add_argument("files", nargs="+", metavar="FILE",
                        help="audio files libsndfile reads (not standard input: "
                             "pipe into audio-metrics - for that)")
    parser.add_argument("--only", metavar="LIST",
                        help=f"comma-separated measurements to run ({', '.join(MEASUREMENTS)}; "
                             "cutoff_frequency also names cutoff_freq)")
    parser.add_argument("--true-peak", action="store_true",
                        help="add the true-peak levels to the loudness section")
    parser.add_argument("--block-size", type=int, default=DEFAULT_BLOCK_SIZE, metavar="N",
                        help=f"frames per block (default {DEFAULT_BLOCK_SIZE}); "
                             "the report does not depend on it")
    parser.add_argument("--stream", type=int, default=None, metavar="N",
                        help="the audio stream to read, counted from 0 (default: the "
                             "container's default one)")
    parser.add_argument("--keep-non-finite", action="store_true",
                        help="hand NaN and infinite samples to the library unchanged "
                             "instead of as silence")
    parser.add_argument("-j", "--jobs", type=int, default=1, metavar="N",
                        help="files analysed in parallel (default 1)")
    return parser


def main(argv: Optional[Sequence[str]] = None, out: Optional[TextIO] = None) -> int:
    """Runs the command line; returns the exit status."""
    parser = _parser()
    arguments = parser.parse_args(argv)
    stream = out if out is not None else sys.stdout
    only = None
    if arguments.only is not None:
        try:
            only = measurement_names(arguments.only)
        except ParameterError as error:
            parser.error(f"--only: {error}")
    # Files are opened by name; "-" is refused rather than looked for as a
    # file of that name, and the program, which reads pipes, is named.
    if "-" in arguments.files:
        parser.error("standard input (-) is not read; name a file, "
                     "or pipe into audio-metrics - instead")
    if not 1 <= arguments.block_size <= MAX_BLOCK_SIZE:
        parser.error(f"--block-size wants a whole number of frames from 1 to {MAX_BLOCK_SIZE}")
    if arguments.jobs < 1:
        parser.error("-j wants a positive number of parallel analyses")

    def analyse(name: str) -> tuple[str, bool]:
        # The line, and whether the file was analysed without a warning.
        try:
            analysis = analyse_file_details(name, only=only, true_peak=arguments.true_peak,
                                            max_block_size=arguments.block_size,
                                            stream=arguments.stream,
                                            keep_non_finite=arguments.keep_non_finite)
            for warning in analysis.warnings:
                print(f"{PROGRAM}: {name}: warning: {warning}", file=sys.stderr, flush=True)
            return (report_line(name, analysis.report_json, analysis.warnings,
                                source=analysis.source),
                    not analysis.warnings)
        except AudioFileError as failure:
            reason = failure.reason
        except Exception as failure:  # noqa: BLE001 - one file fails, the others go on
            reason = str(failure)
        print(f"{PROGRAM}: {name}: {reason}", file=sys.stderr, flush=True)
        return error_line(name, reason), False

    all_clean = True
    with ThreadPoolExecutor(max_workers=arguments.jobs) as pool:
        for line, clean in pool.map(analyse, arguments.files):
            stream.write(line + "\n")
            stream.flush()
            all_clean = all_clean and clean
    return EXIT_ALL_ANALYSED if all_clean else EXIT_SOME_FAILED


if __name__ == "__main__":
    sys.exit(main())
