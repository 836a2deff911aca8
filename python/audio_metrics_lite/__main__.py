"""``python3 -m audio_metrics_lite FILE...``: one JSON line per file, like
``audio-metrics --format jsonl``. Exits 0 when every file was analysed, 1
when some failed and 2 for a usage error."""

from __future__ import annotations

import argparse
import json
import sys
from collections.abc import Sequence
from concurrent.futures import ThreadPoolExecutor
from typing import Optional, TextIO

from audio_metrics_lite._config import MEASUREMENTS
from audio_metrics_lite._errors import AudioFileError
from audio_metrics_lite._files import DEFAULT_BLOCK_SIZE, analyse_file_json

PROGRAM = "python3 -m audio_metrics_lite"

#: Exit statuses: every file analysed, some failed (argparse exits 2 for a
#: usage error).
EXIT_ALL_ANALYSED = 0
EXIT_SOME_FAILED = 1

#: The largest block the program takes, and this command too.
MAX_BLOCK_SIZE = 1 << 20


def json_string(text: str) -> str:
    """``text`` as a JSON string the way the library writes one: UTF-8
    unescaped, bytes that are not UTF-8 (from the file system) replaced."""
    clean = text.encode("utf-8", "surrogateescape").decode("utf-8", "replace")
    return json.dumps(clean, ensure_ascii=False)


def report_line(name: str, report_text: str) -> str:
    """``{"file":NAME,"report":REPORT}`` with the report spliced unchanged."""
    return '{"file":' + json_string(name) + ',"report":' + report_text + "}"


def error_line(name: str, reason: str) -> str:
    """``{"file":NAME,"error":REASON}``."""
    return '{"file":' + json_string(name) + ',"error":' + json_string(reason) + "}"


def _parser() -> argparse.ArgumentParser:
    parser = argparse.ArgumentParser(
        prog=PROGRAM,
        description="Analyse audio files with audio_metrics_lite and print one JSON line "
                    'per file: {"file":...,"report":{...}}, or {"file":...,"error":"..."}.')
    parser.add_argument("files", nargs="+", metavar="FILE", help="audio files libsndfile reads")
    parser.add_argument("--only", metavar="LIST",
                        help=f"comma-separated measurements to run ({', '.join(MEASUREMENTS)})")
    parser.add_argument("--true-peak", action="store_true",
                        help="add the true-peak levels to the loudness section")
    parser.add_argument("--block-size", type=int, default=DEFAULT_BLOCK_SIZE, metavar="N",
                        help=f"frames per block (default {DEFAULT_BLOCK_SIZE}); "
                             "the report does not depend on it")
    parser.add_argument("-j", "--jobs", type=int, default=1, metavar="N",
                        help="files analysed in parallel (default 1)")
    return parser


def main(argv: Optional[Sequence[str]] = None, out: Optional[TextIO] = None) -> int:
    """Runs the command line; returns the exit status."""
    parser = _parser()
    arguments = parser.parse_args(argv)
    stream = out if out is not None else sys.stdout
    only = arguments.only.split(",") if arguments.only is not None else None
    if only is not None:
        unknown = [name for name in only if name not in MEASUREMENTS]
        if unknown:
            parser.error(f"--only: unknown measurement '{unknown[0]}' "
                         f"(choose from {', '.join(MEASUREMENTS)})")
    if not 1 <= arguments.block_size <= MAX_BLOCK_SIZE:
        parser.error(f"--block-size wants a whole number of frames from 1 to {MAX_BLOCK_SIZE}")
    if arguments.jobs < 1:
        parser.error("-j wants a positive number of parallel analyses")

    def analyse(name: str) -> tuple[str, bool]:
        try:
            report = analyse_file_json(name, only=only, true_peak=arguments.true_peak,
                                       max_block_size=arguments.block_size)
            return report_line(name, report), True
        except AudioFileError as failure:
            reason = failure.reason
        except Exception as failure:  # noqa: BLE001 - one file fails, the others go on
            reason = str(failure)
        print(f"{PROGRAM}: {name}: {reason}", file=sys.stderr, flush=True)
        return error_line(name, reason), False

    all_analysed = True
    with ThreadPoolExecutor(max_workers=arguments.jobs) as pool:
        for line, analysed in pool.map(analyse, arguments.files):
            stream.write(line + "\n")
            stream.flush()
            all_analysed = all_analysed and analysed
    return EXIT_ALL_ANALYSED if all_analysed else EXIT_SOME_FAILED


if __name__ == "__main__":
    sys.exit(main())
