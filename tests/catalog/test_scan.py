"""Scans on real Dask clusters (loopback only): results, resumption, faults."""

from __future__ import annotations

import asyncio
import csv
import hashlib
import importlib
import io
import json
import os
import signal
import sqlite3
import subprocess
import sys
import threading
import time
from pathlib import Path
from typing import Dict, Iterator, List

import pytest

from audio_metrics_lite._target import parse_target
from audio_metrics_lite.catalog import AnalysisOptions, CatalogStore, scan
from audio_metrics_lite.catalog.export import delimited_row
from conftest import HERE, run_cli
import catalog_tasks

# The modules, which the package's functions of the same names hide.
scan_module = importlib.import_module("audio_metrics_lite.catalog.scan")
cluster_module = importlib.import_module("audio_metrics_lite.catalog.cluster")

DEATH_TEXT = "worker died twice while analysing"


def rows(db: Path) -> Dict[str, sqlite3.Row]:
    with sqlite3.connect(db) as connection:
        connection.row_factory = sqlite3.Row
        found = connection.execute("SELECT * FROM files").fetchall()
    paths = [row["path"] for row in found]
    assert len(paths) == len(set(paths))
    return {row["path"]: row for row in found}


def all_paths(files: Dict[str, List[Path]]) -> set:
    return {str(path) for path in files["good"] + files["bad"] + files.get("warned", [])}


def listening_sockets(pids: set) -> List[str]:
    """Local addresses of the TCP listeners owned by ``pids``."""
    out = subprocess.run(["ss", "-ltnpH"], capture_output=True, text=True, check=True).stdout
    return [line.split()[3] for line in out.splitlines()
            if any(f"pid={pid}," in line for pid in pids)]


def assert_loopback_only(addresses: List[str]) -> None:
    assert addresses, "no listening socket found"
    outside = [address for address in addresses if not address.startswith("127.0.0.1:")]
    assert not outside, f"listening beyond loopback: {outside}"


@pytest.fixture(scope="module")
def scanned(catalog, tmp_path_factory) -> Dict[str, object]:
    """The catalog scanned once by the command line with two workers."""
    db = tmp_path_factory.mktemp("store") / "catalog.sqlite"
    result = run_cli("scan", str(catalog["root"][0]), "--db", str(db), "--workers", "2",
                     timeout=120)
    return {"db": db, "result": result}


def test_every_file_once_and_reports_equal_the_program(catalog, scanned, program):
    assert scanned["result"].returncode == 1, scanned["result"].stderr
    assert "33 files: 30 analysed, 0 unchanged, 3 failed, 3 with warnings" \
        in scanned["result"].stderr
    stored = rows(scanned["db"])
    assert set(stored) == all_paths(catalog)
    for path in catalog["bad"]:
        row = stored[str(path)]
        assert (row["status"], row["report"]) == ("error", None), path
        assert row["error"], path
    for path in catalog["good"]:
        row = stored[str(path)]
        assert row["status"] == "ok", (path, row["error"])
        expected = subprocess.run([program, str(path)], capture_output=True, text=True,
                                  check=True).stdout.rstrip("\n")
        assert row["report"] == expected, path
        assert row["size"] == path.stat().st_size
        assert row["mtime_ns"] == path.stat().st_mtime_ns
        assert row["sha256"] == hashlib.sha256(path.read_bytes()).hexdigest(), path
        assert row["config_hash"] and row["library_version"] == "1.4.3"
        info = soundfile_duration(path)
        assert row["duration"] == pytest.approx(info, abs=1e-9), path
        assert row["warnings"] == "[]", path
    for path in catalog["warned"]:
        row = stored[str(path)]
        line = subprocess.run([program, "--format", "jsonl", str(path)], capture_output=True,
                              text=True).stdout
        expected = json.loads(line)
        assert row["status"] == "ok", (path, row["error"])
        assert json.loads(row["report"]) == expected["report"], path
        assert json.loads(row["warnings"]) == expected["warnings"], path


def soundfile_duration(path: Path) -> float:
    import soundfile
    info = soundfile.info(str(path))
    return info.frames / info.samplerate


def test_rescan_skips_unchanged_files_and_redoes_changed_ones(catalog, tmp_path, client):
    db = tmp_path / "catalog.sqlite"
    root = [str(catalog["root"][0])]
    with CatalogStore(str(db)) as store:
        first = scan(root, store, client)
    before = rows(db)
    changed = catalog["good"][3]
    original = changed.read_bytes()
    try:
        changed.write_bytes(catalog["good"][8].read_bytes())
        with CatalogStore(str(db)) as store:
            second = scan(root, store, client)
            other_config = scan(root, store, client, options=AnalysisOptions(block_size=1000))
            forced = scan(root, store, client, options=AnalysisOptions(block_size=1000),
                          force=True)
            aimed = [scan(root, store, client, options=AnalysisOptions(true_peak=True),
                          target=parse_target("ebu")) for _ in range(2)]
    finally:
        changed.write_bytes(original)
    assert (first.analysed, first.skipped) == (33, 0)
    assert second.warned == first.warned == 3
    # The failed files are tried again, as is the one whose content changed.
    assert (second.analysed, second.skipped) == (4, 29)
    after = rows(db)
    assert after[str(changed)]["sha256"] == after[str(catalog["good"][8])]["sha256"]
    assert after[str(changed)]["sha256"] != before[str(changed)]["sha256"]
    assert (other_config.analysed, forced.analysed) == (33, 33)
    # A resumed scan with a target counts the stored misses like a full one.
    assert (aimed[0].analysed, aimed[1].analysed) == (33, 3)
    assert aimed[0].missed_target == aimed[1].missed_target > 0


def test_embedded_cluster_listens_on_loopback_only(client):
    pids = set(client.run(os.getpid).values()) | {os.getpid()}
    assert_loopback_only(listening_sockets(pids))


def test_a_cluster_that_does_not_close_in_time_is_stopped(monkeypatch):
    # As when a nanny waits for ever for its worker process's exit.
    from distributed.nanny import Nanny

    async def never_returns(self, *args, **kwargs):
        await asyncio.sleep(3600)

    monkeypatch.setattr(Nanny, "kill", never_returns)
    monkeypatch.setattr(cluster_module, "CLOSE_SECONDS", 1.0)
    with cluster_module.open_client(workers=2) as client:
        client.wait_for_workers(2, timeout=30)
        workers = set(client.run(os.getpid).values())
        scheduler_port = client.scheduler.address.rsplit(":", 1)[1]
        closing = time.monotonic()
    assert time.monotonic() - closing < 5
    deadline = time.monotonic() + 5
    while workers and time.monotonic() < deadline:
        workers = {pid for pid in workers if os.path.exists(f"/proc/{pid}")}
        time.sleep(0.05)
    assert not workers, "worker processes left running"
    assert not [address for address in listening_sockets({os.getpid()})
                if address.endswith(f":{scheduler_port}")]


def run_in_thread(function) -> threading.Thread:
    outcome: Dict[str, object] = {}

    def run() -> None:
        try:
            outcome["value"] = function()
        except BaseException as error:
            outcome["error"] = error

    thread = threading.Thread(target=run, daemon=True)
    thread.outcome = outcome
    thread.start()
    return thread


def test_a_killed_worker_is_replaced_and_its_file_retried(small_catalog, tmp_path, client):
    db = tmp_path / "catalog.sqlite"
    done = threading.Event()

    def progress(state) -> None:
        if state.done >= 3:
            done.set()

    def run_scan():
        with CatalogStore(str(db)) as store:
            return scan([str(small_catalog["root"][0])], store, client, progress=progress,
                        task=catalog_tasks.slow_task)

    thread = run_in_thread(run_scan)
    assert done.wait(30), thread.outcome
    victim = next(iter(client.run(os.getpid).values()))
    os.kill(victim, signal.SIGKILL)
    thread.join(60)
    assert not thread.is_alive() and "error" not in thread.outcome, thread.outcome
    stored = rows(db)
    assert set(stored) == all_paths(small_catalog)
    assert {path for path, row in stored.items() if row["status"] == "error"} == \
        {str(path) for path in small_catalog["bad"]}


@pytest.mark.parametrize("files_per_task", [1, 4], ids=["one file a task", "groups"])
def test_a_file_that_kills_its_worker_every_time_becomes_an_error_row(small_catalog,
                                                                      tmp_path, client,
                                                                      monkeypatch,
                                                                      files_per_task):
    # In a group, the poison file's neighbours die with it: none of them is
    # blamed for it.
    monkeypatch.setattr(scan_module, "files_per_task", lambda remaining, threads:
                        files_per_task)
    poison = small_catalog["root"][0] / "album" / f"{catalog_tasks.POISON_PREFIX}.wav"
    poison.write_bytes(small_catalog["good"][0].read_bytes())
    db = tmp_path / "catalog.sqlite"
    with CatalogStore(str(db)) as store:
        summary = scan([str(small_catalog["root"][0])], store, client,
                       task=catalog_tasks.poison_task)
    stored = rows(db)
    assert set(stored) == all_paths(small_catalog) | {str(poison)}
    assert (stored[str(poison)]["status"], stored[str(poison)]["error"]) == ("error", DEATH_TEXT)
    blamed = {str(path): stored[str(path)]["error"] for path in small_catalog["good"]
              if stored[str(path)]["status"] != "ok"}
    assert not blamed, blamed
    assert summary.failed == len(small_catalog["bad"]) + 1


def test_a_killed_client_loses_nothing_committed_and_the_next_scan_finishes(small_catalog,
                                                                            tmp_path):
    db = tmp_path / "catalog.sqlite"
    root = str(small_catalog["root"][0])
    client_process = subprocess.Popen(
        [sys.executable, str(HERE / "catalog_tasks.py"), "scan", root, "--db", str(db),
         "--workers", "2"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
        start_new_session=True)
    try:
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline and not (db.exists() and count_rows(db) > 0):
            time.sleep(0.05)
        os.kill(client_process.pid, signal.SIGKILL)
        client_process.wait(10)
    finally:
        # The killed client's worker processes are orphans of its session.
        try:
            os.killpg(client_process.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
    first = rows(db)
    assert 0 < len(first) < len(all_paths(small_catalog))
    result = run_cli("scan", root, "--db", str(db), "--workers", "2")
    assert result.returncode == 1, result.stderr
    second = rows(db)
    assert set(second) == all_paths(small_catalog)
    for path, row in first.items():
        if row["status"] == "ok":
            assert second[path]["analysed_at"] == row["analysed_at"], path


def count_rows(db: Path) -> int:
    try:
        with sqlite3.connect(db) as connection:
            return connection.execute("SELECT count(*) FROM files").fetchone()[0]
    except sqlite3.OperationalError:  # the schema is not there yet
        return 0


@pytest.fixture
def external_cluster(tmp_path) -> Iterator[Dict[str, object]]:
    """dask-scheduler and two dask-worker processes on 127.0.0.1, free ports."""
    scheduler_file = tmp_path / "scheduler.json"
    common = ["--dashboard-address", "127.0.0.1:0"]
    processes = [subprocess.Popen(
        ["dask-scheduler", "--host", "127.0.0.1", "--port", "0", "--scheduler-file",
         str(scheduler_file), *common], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
        start_new_session=True)]
    try:
        deadline = time.monotonic() + 30
        while not scheduler_file.exists() and time.monotonic() < deadline:
            time.sleep(0.05)
        address = json.loads(scheduler_file.read_text())["address"]
        for index in range(2):
            processes.append(subprocess.Popen(
                ["dask-worker", address, "--host", "127.0.0.1", "--nthreads", "1",
                 "--local-directory", str(tmp_path / f"worker{index}"), *common],
                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True))
        from distributed import Client
        with Client(address, timeout="30s") as connected:
            connected.wait_for_workers(2, timeout=30)
            pids = set(connected.run(os.getpid).values())
        yield {"address": address, "pids": pids | {process.pid for process in processes}}
    finally:
        for process in reversed(processes):
            try:
                os.killpg(process.pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
        for process in processes:
            try:
                process.wait(10)
            except subprocess.TimeoutExpired:
                os.killpg(process.pid, signal.SIGKILL)
                process.wait()


def test_scan_on_an_external_cluster(catalog, tmp_path, external_cluster):
    assert_loopback_only(listening_sockets(external_cluster["pids"]))
    db = tmp_path / "catalog.sqlite"
    result = run_cli("scan", str(catalog["root"][0]), "--db", str(db),
                     "--scheduler", external_cluster["address"])
    assert result.returncode == 1, result.stderr
    stored = rows(db)
    assert set(stored) == all_paths(catalog)
    assert sum(row["status"] == "ok" for row in stored.values()) == \
        len(catalog["good"]) + len(catalog["warned"])


def test_export_and_query_read_the_stored_rows(catalog, scanned):
    db = str(scanned["db"])
    stored = rows(scanned["db"])
    jsonl = run_cli("export", "--db", db, "--format", "jsonl")
    lines = [json.loads(line) for line in jsonl.stdout.splitlines()]
    assert [line["file"] for line in lines] == sorted(stored)
    for line, raw in zip(lines, jsonl.stdout.splitlines()):
        row = stored[line["file"]]
        if row["status"] == "ok":
            warnings = json.loads(row["warnings"])
            source = json.loads(row["source"])
            assert raw == ('{"file":' + json.dumps(line["file"]) + ',"report":' + row["report"] +
                           ',"source":' + json.dumps(source, separators=(",", ":")) +
                           (',"warnings":' + json.dumps(warnings, separators=(",", ":"))
                            if warnings else "") + "}")
        else:
            assert line["error"] == row["error"]
    table = list(csv.DictReader(io.StringIO(run_cli("export", "--db", db, "--format", "csv")
                                            .stdout, newline="")))
    assert len(table) == len(stored)
    for cells in table:
        row = stored[cells["file"]]
        assert cells["sha256"] == (row["sha256"] or "")
        if row["status"] == "ok":
            assert float(cells["duration"]) == row["duration"] > 0
        else:
            assert (cells["duration"], cells["error"]) == ("", row["error"])
    chosen = run_cli("export", "--db", db, "--format", "tsv", "--columns",
                     "file, duration,loudness.integrated_loudness,anomaly_info.score.worst_type")
    assert chosen.stdout.splitlines()[0] == \
        "file\tduration\tloudness.integrated_loudness\tanomaly_info.score.worst_type"
    unknown = run_cli("export", "--db", db, "--format", "csv", "--columns", "file,loudnes")
    assert unknown.returncode == 2 and "unknown column 'loudnes'" in unknown.stderr
    header = run_cli("export", "--db", db, "--format", "csv").stdout.splitlines()[0]
    assert ",source.codec," in header

    failed = run_cli("query", "--db", db, "--failed").stdout.splitlines()
    assert [line.split("\t")[0] for line in failed] == sorted(str(p) for p in catalog["bad"])
    worst = [line.split("\t") for line in run_cli("query", "--db", db, "--worst", "3")
             .stdout.splitlines()]
    scores = sorted((row["worst_score"] for row in stored.values()
                     if row["worst_score"] is not None), reverse=True)
    assert [float(line[3]) for line in worst] == pytest.approx(scores[:3], abs=5e-4)
    tagged = {line.split("\t")[0] for line in run_cli("query", "--db", db, "--tag", "clipping")
              .stdout.splitlines()}
    expected = {path for path, row in stored.items()
                if row["report"] and "clipping" in json.loads(row["report"])
                .get("anomaly_info", {}).get("tag", [])}
    assert tagged == expected and tagged


def test_the_installed_command_runs_without_pythonpath(small_catalog, tmp_path):
    build = os.environ.get("AML_BUILD_DIR")
    if not build:
        pytest.skip("AML_BUILD_DIR does not name the build folder")
    prefix = tmp_path / "prefix"
    subprocess.run(["cmake", "--install", build, "--prefix", str(prefix)], check=True,
                   stdout=subprocess.DEVNULL, timeout=60)
    environment = {key: value for key, value in os.environ.items() if key != "PYTHONPATH"}
    # The embedded cluster's scratch space goes with it.
    scratch = tmp_path / "tmp"
    scratch.mkdir()
    environment["TMPDIR"] = str(scratch)
    db = tmp_path / "catalog.sqlite"
    result = subprocess.run([str(prefix / "bin" / "audio-metrics-catalog"), "scan",
                             str(small_catalog["root"][0]), "--db", str(db), "--workers", "1"],
                            capture_output=True, text=True, env=environment, timeout=60)
    assert result.returncode == 1, result.stderr
    assert set(rows(db)) == all_paths(small_catalog)
    assert list(scratch.iterdir()) == []


def test_rows_an_earlier_build_wrote_are_analysed_again(small_catalog, tmp_path, client):
    from audio_metrics_lite import report_revision

    db = tmp_path / "catalog.sqlite"
    root = [str(small_catalog["root"][0])]
    with CatalogStore(str(db)) as store:
        scan(root, store, client)
    earlier = [str(path) for path in small_catalog["good"][:3]]
    with sqlite3.connect(db) as connection:  # as a build of other reports left them
        connection.executemany("UPDATE files SET report_revision = ? WHERE path = ?",
                               [("0" * 64, path) for path in earlier])
    with CatalogStore(str(db)) as store:
        assert [r.path for r in store.query(report_revision=report_revision(), stale=True)] \
            == sorted(earlier)
        again = scan(root, store, client)
    # The three bad files are tried again as on every scan.
    assert (again.analysed, again.skipped) == (6, len(small_catalog["good"]) - 3)
    assert {row["report_revision"] for row in rows(db).values()} == {report_revision()}


def test_with_a_target_the_exports_equal_the_programs_output(catalog, tmp_path, program):
    db = str(tmp_path / "catalog.sqlite")
    scanned = run_cli("scan", str(catalog["root"][0]), "--db", db, "--workers", "2",
                      "--target", "ebu")
    # Failures win over missed targets.
    assert scanned.returncode == 1, scanned.stderr
    files = sorted(all_paths(catalog))
    # The rules are the program's own; this only shows the export reaches
    # them. The export's tables add the stored content hash.
    for form in ("jsonl", "csv"):
        expected = subprocess.run([program, "--format", form, "--target", "ebu", *files],
                                  capture_output=True)
        exported = subprocess.run([sys.executable, "-m", "audio_metrics_lite.catalog", "export",
                                   "--db", db, "--format", form], capture_output=True,
                                  check=True)
        if form == "csv":
            table = list(csv.reader(io.StringIO(exported.stdout.decode(), newline="")))
            hash_column = table[0].index("sha256")
            exported.stdout = "".join(delimited_row(row[:hash_column] + row[hash_column + 1:], ",")
                                      for row in table).encode()
        assert exported.stdout == expected.stdout, form


def test_report_writes_the_catalog_page(catalog, scanned, tmp_path):
    pytest.importorskip("audio_metrics_lite.dashboard")
    page = tmp_path / "catalog.html"
    result = run_cli("report", "--db", str(scanned["db"]), "--html", str(page),
                     "--target", "podcast")
    assert result.returncode == 0, result.stderr
    html = page.read_text(encoding="utf-8")
    assert html.startswith("<!DOCTYPE html>")
    assert all(json.dumps(str(path))[1:-1] in html for path in catalog["good"] + catalog["bad"])
