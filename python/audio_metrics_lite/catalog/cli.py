"""audio-metrics-catalog: catalog analysis on Dask distributed, results in SQLite."""

from __future__ import annotations

import argparse
import gc
import json
import os
import sys
from typing import Any, Callable, Optional, Sequence, TextIO

from .._config import DEFAULT_BLOCK_SIZE, MAX_BLOCK_SIZE, measurement_names
from .._errors import ParameterError
from .._target import Target, parse_target
from .analysis import AnalysisOptions, analyse_catalog_file
from .scan import DEFAULT_TIMEOUT_SECONDS, ScanSummary, scan
from .store import CatalogStore, FileRecord, StoreError

EXIT_OK = 0
EXIT_FAILED = 1
EXIT_USAGE = 2
EXIT_TARGET_MISSED = 3
EXIT_INTERRUPTED = 130

_PROGRAM = "audio-metrics-catalog"


class UsageError(Exception):
    """A command line or store that cannot be used; the message is one line."""


def _positive_int(text: str) -> int:
    try:
        value = int(text)
    except ValueError:
        raise argparse.ArgumentTypeError(f"'{text}' is not a whole number") from None
    if value < 1:
        raise argparse.ArgumentTypeError(f"'{text}' must be at least 1")
    return value


def _block_size(text: str) -> int:
    value = _positive_int(text)
    if value > MAX_BLOCK_SIZE:
        raise argparse.ArgumentTypeError(f"'{text}' is above {MAX_BLOCK_SIZE}")
    return value


def _positive_float(text: str) -> float:
    try:
        value = float(text)
    except ValueError:
        raise argparse.ArgumentTypeError(f"'{text}' is not a number") from None
    if not value > 0:
        raise argparse.ArgumentTypeError(f"'{text}' must be above 0")
    return value


def _target(text: str) -> Target:
    try:
        return parse_target(text)
    except ValueError as error:
        raise argparse.ArgumentTypeError(str(error)) from None


def build_parser() -> argparse.ArgumentParser:
    """The command line: scan, export, query and report."""
    parser = argparse.ArgumentParser(
        prog=_PROGRAM,
        description="Analyse audio catalogs on a Dask cluster and keep the reports in SQLite.")
    commands = parser.add_subparsers(dest="command", required=True, metavar="COMMAND")

    scan_parser = commands.add_parser(
        "scan", help="analyse the audio files under the paths into the store",
        description="Analyse every audio file under the paths (recursively, in sorted order) "
                    "on Dask workers. Files whose stored result still matches (path, "
                    "size, modification time, configuration) are skipped.")
    scan_parser.add_argument("paths", nargs="+", metavar="PATH",
                             help="audio files, or folders whose audio files are analysed")
    scan_parser.add_argument("--db", required=True, help="the SQLite store (created if missing)")
    where = scan_parser.add_mutually_exclusive_group()
    where.add_argument("--workers", type=_positive_int, metavar="N",
                       help="worker processes of the embedded cluster (default: the core count)")
    where.add_argument("--scheduler", metavar="ADDRESS",
                       help="use the running cluster at ADDRESS (tls://HOST:PORT, or "
                            "tcp://HOST:PORT on a private network)")
    tls = scan_parser.add_argument_group(
        "mutual TLS", "certificates for the cluster's links (default: Dask's "
                      "distributed.comm.tls settings); with any of them set, "
                      "unencrypted addresses are refused, and an embedded cluster uses "
                      "the certificate for its scheduler and workers too")
    tls.add_argument("--tls-ca-file", metavar="CA",
                     help="the certificate authority the cluster's certificates come from")
    tls.add_argument("--tls-cert", metavar="CERT", help="this client's certificate")
    tls.add_argument("--tls-key", metavar="KEY",
                     help="the certificate's private key (default: in the CERT file)")
    scan_parser.add_argument("--true-peak", action="store_true", help="measure the true peak")
    scan_parser.add_argument("--target", type=_target, metavar="NAME",
                             help="delivery target: ebu, atsc, streaming, podcast or "
                                  "LUFS[:TOLERANCE[:MAX_DBTP]] (measures the true peak)")
    scan_parser.add_argument("--only", metavar="LIST",
                             help="comma-separated measurements to run (default: all)")
    scan_parser.add_argument("--block-size", type=_block_size, default=DEFAULT_BLOCK_SIZE,
                             metavar="N", help="frames handed to the library per call "
                                               "(default %(default)d)")
    scan_parser.add_argument("--timeout", type=_positive_float, default=DEFAULT_TIMEOUT_SECONDS,
                             metavar="SECONDS",
                             help="give up on a file after this long (default %(default)g)")
    scan_parser.add_argument("--force", action="store_true",
                             help="analyse every file again, also unchanged ones")
    scan_parser.add_argument("--no-progress", action="store_true",
                             help="no progress bar, also on a terminal")

    export_parser = commands.add_parser("export", help="write every stored result")
    export_parser.add_argument("--db", required=True)
    export_parser.add_argument("--format", choices=("jsonl", "csv", "tsv"), default="jsonl",
                               help="the rows of audio-metrics --format FORMAT "
                                    "(default jsonl)")
    export_parser.add_argument("--output", "-o", metavar="FILE",
                               help="write here instead of standard output")
    export_parser.add_argument("--columns", metavar="LIST",
                               help="csv and tsv: these comma-separated columns, in this order")
    _add_revision_option(export_parser)

    query_parser = commands.add_parser("query", help="list stored files")
    query_parser.add_argument("--db", required=True)
    query_parser.add_argument("--tag", help="files whose report carries this tag")
    query_parser.add_argument("--worst", type=_positive_int, metavar="N",
                              help="the N files with the highest worst score")
    query_parser.add_argument("--failed", action="store_true",
                              help="files that could not be analysed")
    query_parser.add_argument("--missed", action="store_true",
                              help="files that missed the scan's delivery target")
    query_parser.add_argument("--warnings", action="store_true",
                              help="analysed files with something wrong in their audio")
    _add_revision_option(query_parser)

    report_parser = commands.add_parser("report", help="write the catalog's HTML page")
    report_parser.add_argument("--db", required=True)
    report_parser.add_argument("--html", required=True, metavar="OUT")
    report_parser.add_argument("--target", type=_target, metavar="NAME",
                               help="the delivery target the page measures against")
    return parser


def _add_revision_option(parser: argparse.ArgumentParser) -> None:
    parser.add_argument("--revision", metavar="WHICH",
                        help="only rows of one report revision: 'current' (this build's, "
                             "which a scan keeps), 'stale' (any other: the next scan "
                             "analyses them again) or a revision's digest")


def _revision_filter(which: Optional[str]) -> dict[str, Any]:
    """The store's keyword arguments for ``--revision WHICH``."""
    if which is None:
        return {}
    if which in ("current", "stale"):
        from .. import report_revision

        return {"report_revision": report_revision(), "stale": which == "stale"}
    return {"report_revision": which}


def _analysis_options(args: argparse.Namespace) -> AnalysisOptions:
    only = None
    if args.only is not None:
        # One spelling per choice, so that the configuration hash does not
        # tell "loudness,clipping" from "clipping,loudness".
        try:
            only = measurement_names(args.only)
        except ParameterError as error:
            raise UsageError(f"--only: {error}") from None
    return AnalysisOptions(block_size=args.block_size,
                           true_peak=args.true_peak or args.target is not None, only=only)


def _open_store(path: str, *, create: bool) -> CatalogStore:
    if not create and not os.path.exists(path):
        raise UsageError(f"{path}: no such file")
    try:
        return CatalogStore(path, create=create)
    except StoreError as error:
        raise UsageError(f"{path}: {error}") from None
    except Exception as error:  # sqlite3 errors: missing file, no permission
        raise UsageError(f"{path}: cannot open the store ({error})") from None


def _open_output(path: str) -> TextIO:
    # A file the user named that cannot be written (a missing folder, no
    # permission) is a command line to mend, not a crash.
    try:
        return open(path, "w", encoding="utf-8", newline="")
    except OSError as error:
        raise UsageError(f"{path}: cannot write ({error.strerror or error})") from None


def _run_scan(args: argparse.Namespace, task: Callable[..., dict[str, Any]]) -> int:
    from .cluster import ClusterError, open_client, tls_files
    from .progress import ProgressBar, summary_line

    options = _analysis_options(args)
    # Checked before a cluster is started for nothing.
    for path in args.paths:
        if not os.path.exists(path):
            raise UsageError(f"{path}: no such file or directory")
    try:
        tls = tls_files(args.tls_ca_file, args.tls_cert, args.tls_key)
    except ClusterError as error:
        raise UsageError(str(error)) from None
    bar = ProgressBar(enabled=False if args.no_progress else None)
    summary: Optional[ScanSummary] = None
    try:
        # The cluster first: a scheduler that refuses the scan leaves no store behind.
        with open_client(workers=args.workers, scheduler=args.scheduler, tls=tls) as client, \
                _open_store(args.db, create=True) as store:
            # The client and an embedded scheduler run in this process: a
            # full garbage collection walking everything Dask has built so
            # far stalled them, and every worker with them, for about 50 ms.
            # What exists now lives as long as the scan: the collector
            # leaves it alone.
            gc.freeze()
            summary = scan(args.paths, store, client, options=options, target=args.target,
                           force=args.force, timeout=args.timeout, progress=bar, task=task)
    except ClusterError as error:
        raise UsageError(str(error)) from None
    except FileNotFoundError as error:  # a path that vanished meanwhile
        raise UsageError(str(error)) from None
    except OSError as error:
        if args.scheduler is None:
            raise
        raise UsageError(f"cannot reach the scheduler at {args.scheduler} ({error})") \
            from None
    finally:
        bar.close()
    assert summary is not None
    if summary.skipped_not_audio:
        print(f"{_PROGRAM}: {summary.skipped_not_audio}", file=sys.stderr)
    print(summary_line(summary), file=sys.stderr)
    # A file with something wrong in its audio counts as audio-metrics counts it.
    if summary.failed or summary.warned:
        return EXIT_FAILED
    if summary.missed_target:
        return EXIT_TARGET_MISSED
    return EXIT_OK


def _run_export(args: argparse.Namespace) -> int:
    from .export import choose_columns, write_jsonl, write_table

    if args.columns is not None and args.format == "jsonl":
        raise UsageError("--columns chooses the columns of --format csv or tsv")
    with _open_store(args.db, create=False) as store:
        with_target = store.has_targets()
        columns = None
        if args.columns is not None:
            wanted = [name.strip(" \t") for name in args.columns.split(",")]
            try:
                columns = choose_columns(wanted, with_target)
            except ValueError as error:
                raise UsageError(f"--columns: {error}") from None
        out = _open_output(args.output) if args.output else sys.stdout
        try:
            records = store.records(**_revision_filter(args.revision))
            if args.format == "jsonl":
                write_jsonl(records, out)
            else:
                write_table(records, out, separator="," if args.format == "csv" else "\t",
                            with_target=with_target, columns=columns)
        finally:
            if out is not sys.stdout:
                out.close()
    return EXIT_OK


def _run_query(args: argparse.Namespace) -> int:
    from .query import write_listing

    with _open_store(args.db, create=False) as store:
        write_listing(store.query(tag=args.tag, worst=args.worst, failed=args.failed,
                                  missed=args.missed, warned=args.warnings,
                                  **_revision_filter(args.revision)),
                      sys.stdout)
    return EXIT_OK


def dashboard_rows(records: Sequence[FileRecord]) -> list[dict[str, Any]]:
    """The stored rows in the shape the dashboard page takes."""
    return [{"path": record.path, "status": record.status, "error": record.error,
             "report": json.loads(record.report) if record.report is not None else None,
             "target": json.loads(record.target) if record.target is not None else None,
             "duration": record.duration, "size": record.size,
             "analysed_at": record.analysed_at} for record in records]


def _run_report(args: argparse.Namespace) -> int:
    # Imported here: scanning, export and query work without the page's module.
    try:
        from ..dashboard import build_page
    except ImportError as error:
        raise UsageError(f"the HTML page is not available in this installation ({error})") \
            from None
    with _open_store(args.db, create=False) as store:
        rows = dashboard_rows(list(store.records()))
    target = args.target.as_dict() if args.target is not None else None
    page = build_page(rows, target)
    with _open_output(args.html) as out:
        out.write(page)
    return EXIT_OK


def main(argv: Optional[Sequence[str]] = None, *,
         task: Callable[..., dict[str, Any]] = analyse_catalog_file) -> int:
    """Runs the command line ``argv`` (default: ``sys.argv[1:]``); returns the exit status.

    ``task`` is the per-file function a scan runs on the workers (see
    :func:`~audio_metrics_lite.catalog.scan.scan`).
    """
    args = build_parser().parse_args(argv)
    try:
        if args.command == "scan":
            return _run_scan(args, task)
        if args.command == "export":
            return _run_export(args)
        if args.command == "query":
            return _run_query(args)
        return _run_report(args)
    except UsageError as error:
        print(f"{_PROGRAM}: {error}", file=sys.stderr)
        return EXIT_USAGE
    except BrokenPipeError:
        # The reader went away (a pager, head): not worth a traceback.
        sys.stdout = open(os.devnull, "w")
        return EXIT_FAILED
    except OSError as error:
        # Opened, then failed: a full disk, a vanished folder.
        where = f"{error.filename}: " if error.filename else ""
        print(f"{_PROGRAM}: {where}{error.strerror or error}", file=sys.stderr)
        return EXIT_FAILED
    except KeyboardInterrupt:
        print(f"{_PROGRAM}: interrupted; the results so far are stored, "
              "the next scan finishes the rest", file=sys.stderr)
        return EXIT_INTERRUPTED
