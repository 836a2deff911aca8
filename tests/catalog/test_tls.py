"""Scans on a mutual-TLS cluster started with Dask's own commands (loopback only).

Certificates come from a private CA made with openssl, once per session;
a second CA stands for everybody else. Connect timeouts are short, so each
refusal takes a second or so.
"""

from __future__ import annotations

import json
import os
import shutil
import sqlite3
import subprocess
import sys
import time
from pathlib import Path
from typing import Dict, Iterator, List, Optional

import pytest

from audio_metrics_lite.catalog import CatalogStore
from conftest import write_catalog

START_SECONDS = 30
CONNECT_TIMEOUT = "3s"


def _openssl(*args: str) -> None:
    subprocess.run(["openssl", *args], check=True, capture_output=True, timeout=30)


def _make_ca(folder: Path, name: str) -> None:
    _openssl("req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
             "-nodes", "-keyout", str(folder / f"{name}.key"), "-out", str(folder / f"{name}.pem"),
             "-days", "2", "-subj", f"/CN={name}")


def _make_certificate(folder: Path, name: str, ca: str) -> None:
    """A certificate for 127.0.0.1 signed by ``ca``."""
    extensions = folder / f"{name}.ext"
    extensions.write_text("subjectAltName=IP:127.0.0.1\n")
    _openssl("req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
             "-keyout", str(folder / f"{name}.key"), "-out", str(folder / f"{name}.csr"),
             "-subj", f"/CN={name}")
    _openssl("x509", "-req", "-in", str(folder / f"{name}.csr"), "-CA", str(folder / f"{ca}.pem"),
             "-CAkey", str(folder / f"{ca}.key"), "-CAcreateserial", "-days", "2",
             "-out", str(folder / f"{name}.pem"), "-extfile", str(extensions))


@pytest.fixture(scope="session")
def certificates(tmp_path_factory: pytest.TempPathFactory) -> Dict[str, str]:
    """The cluster's CA and certificate, and a certificate from another CA."""
    if shutil.which("openssl") is None or shutil.which("dask-scheduler") is None:
        pytest.skip("needs openssl and Dask's dask-scheduler and dask-worker commands")
    folder = tmp_path_factory.mktemp("tls")
    _make_ca(folder, "ca")
    _make_ca(folder, "other-ca")
    _make_certificate(folder, "node", "ca")
    _make_certificate(folder, "stranger", "other-ca")
    return {name: str(folder / name) for name in
            ("ca.pem", "node.pem", "node.key", "other-ca.pem", "stranger.pem", "stranger.key")}


def _tls_args(ca: str, cert: str, key: str) -> List[str]:
    return ["--tls-ca-file", ca, "--tls-cert", cert, "--tls-key", key]


def _environment() -> Dict[str, str]:
    return dict(os.environ, DASK_DISTRIBUTED__COMM__TIMEOUTS__CONNECT=CONNECT_TIMEOUT)


def _stop(process: subprocess.Popen) -> None:
    if process.poll() is None:
        process.terminate()
        try:
            process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


def _start_worker(address: str, tls: List[str], folder: Path) -> subprocess.Popen:
    return subprocess.Popen(
        ["dask-worker", address, "--host", "127.0.0.1", "--nthreads", "1", "--no-dashboard",
         "--local-directory", str(folder), "--death-timeout", "10", *tls],
        env=_environment(), stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)


@pytest.fixture(scope="module")
def tls_cluster(certificates: Dict[str, str],
                tmp_path_factory: pytest.TempPathFactory) -> Iterator[Dict[str, object]]:
    """A TLS scheduler and two TLS workers on 127.0.0.1, stopped at the end."""
    folder = tmp_path_factory.mktemp("tls-cluster")
    tls = _tls_args(certificates["ca.pem"], certificates["node.pem"], certificates["node.key"])
    scheduler_file = folder / "scheduler.json"
    processes = [subprocess.Popen(
        ["dask-scheduler", "--host", "127.0.0.1", "--port", "0", "--protocol", "tls",
         "--no-dashboard", "--scheduler-file", str(scheduler_file), *tls],
        env=_environment(), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)]
    try:
        deadline = time.monotonic() + START_SECONDS
        while not scheduler_file.exists() or not scheduler_file.read_text().strip():
            assert time.monotonic() < deadline and processes[0].poll() is None, \
                "the TLS scheduler did not start"
            time.sleep(0.1)
        address = json.loads(scheduler_file.read_text())["address"]
        processes += [_start_worker(address, tls, folder / "workers") for _ in range(2)]
        _wait_for_workers(address, certificates, 2, deadline)
        yield {"address": address, "folder": folder}
    finally:
        for process in reversed(processes):
            _stop(process)


def _client(address: str, certificates: Dict[str, str]):  # type: ignore[no-untyped-def]
    from distributed import Client, Security

    security = Security(require_encryption=True, tls_ca_file=certificates["ca.pem"],
                        tls_client_cert=certificates["node.pem"],
                        tls_client_key=certificates["node.key"])
    return Client(address, security=security, timeout=CONNECT_TIMEOUT)


def _wait_for_workers(address: str, certificates: Dict[str, str], count: int,
                      deadline: float) -> None:
    with _client(address, certificates) as client:
        while len(client.scheduler_info()["workers"]) < count:
            assert time.monotonic() < deadline, "the TLS workers did not join"
            time.sleep(0.1)


def _scan(db: Path, root: Path, *args: str,
          settings: Optional[Dict[str, str]] = None) -> subprocess.CompletedProcess:
    return subprocess.run([sys.executable, "-m", "audio_metrics_lite.catalog", "scan", str(root),
                           "--db", str(db), "--no-progress", *args],
                          capture_output=True, text=True, timeout=60,
                          env=dict(_environment(), **(settings or {})))


@pytest.mark.parametrize("given_as", ["options", "Dask settings"])
def test_a_scan_with_the_cluster_certificate_matches_the_program(
        tls_cluster, certificates, tmp_path, program, given_as):
    files = write_catalog(tmp_path / "catalog", 6)
    db = tmp_path / "catalog.sqlite"
    if given_as == "options":
        tls = _tls_args(certificates["ca.pem"], certificates["node.pem"],
                        certificates["node.key"])
        settings = {}
    else:  # as a Dask user sets them, in the environment
        tls = []
        settings = {"DASK_DISTRIBUTED__COMM__TLS__CA_FILE": certificates["ca.pem"],
                    "DASK_DISTRIBUTED__COMM__TLS__CLIENT__CERT": certificates["node.pem"],
                    "DASK_DISTRIBUTED__COMM__TLS__CLIENT__KEY": certificates["node.key"]}
    result = _scan(db, tmp_path / "catalog", "--scheduler", str(tls_cluster["address"]), *tls,
                   settings=settings)
    assert result.returncode == 1, result.stderr  # the three bad files
    assert "9 files: 6 analysed, 0 unchanged, 3 failed" in result.stderr
    with sqlite3.connect(db) as connection:
        stored = dict(connection.execute("SELECT path, report FROM files"))
    for path in files["good"]:
        expected = subprocess.run([program, str(path)], capture_output=True, text=True,
                                  check=True).stdout.rstrip("\n")
        assert stored[str(path)] == expected, path


@pytest.mark.parametrize("client_tls, address_scheme, message", [
    (None, "tls", "wants mutual TLS: give --tls-ca-file"),
    (("other-ca.pem", "stranger.pem", "stranger.key"), "tls", "cannot reach the scheduler at"),
    (("ca.pem", "node.pem", "node.key"), "tcp", "refused, mutual TLS is set up"),
], ids=["no certificate", "certificate of another CA", "plain tcp address"])
def test_clients_the_cluster_does_not_trust_are_refused_in_one_line(
        tls_cluster, certificates, tmp_path, client_tls, address_scheme, message):
    root = tmp_path / "catalog"
    write_catalog(root, 2)
    db = tmp_path / "catalog.sqlite"
    with CatalogStore(str(db)):
        pass
    before = db.read_bytes()
    address = str(tls_cluster["address"]).replace("tls://", f"{address_scheme}://")
    tls = _tls_args(*(certificates[name] for name in client_tls)) if client_tls else []
    started = time.monotonic()
    result = _scan(db, root, "--scheduler", address, *tls)
    assert result.returncode == 2, result.stderr
    assert result.stderr.count("\n") == 1 and message in result.stderr, result.stderr
    assert result.stderr.startswith("audio-metrics-catalog: ")
    assert db.read_bytes() == before
    assert time.monotonic() - started < 20
    # Nor is a new store created.
    fresh = tmp_path / "fresh.sqlite"
    assert _scan(fresh, root, "--scheduler", address, *tls).returncode == 2
    assert not fresh.exists()


def test_a_worker_with_a_certificate_of_another_ca_never_joins(tls_cluster, certificates):
    worker = _start_worker(str(tls_cluster["address"]),
                           _tls_args(certificates["other-ca.pem"], certificates["stranger.pem"],
                                     certificates["stranger.key"]),
                           Path(str(tls_cluster["folder"])) / "stranger")
    try:
        _, errors = worker.communicate(timeout=60)
        assert worker.returncode != 0
        assert "failed to start" in errors
    finally:
        _stop(worker)
    with _client(str(tls_cluster["address"]), certificates) as client:
        assert len(client.scheduler_info()["workers"]) == 2


def test_the_embedded_cluster_speaks_tls_when_given_certificates(certificates):
    from audio_metrics_lite.catalog.cluster import TlsFiles, open_client

    tls = TlsFiles(certificates["ca.pem"], certificates["node.pem"], certificates["node.key"])
    with open_client(workers=1, tls=tls) as client:
        addresses = [client.scheduler.address, *client.scheduler_info()["workers"]]
        assert all(address.startswith("tls://127.0.0.1:") for address in addresses), addresses
        assert client.submit(sum, [1, 2]).result(timeout=30) == 3
