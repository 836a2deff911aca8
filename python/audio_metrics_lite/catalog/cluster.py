"""The Dask cluster a scan runs on: an embedded one, or an existing one."""

from __future__ import annotations

import contextlib
import multiprocessing
import os
import signal
import tempfile
from multiprocessing import forkserver
from dataclasses import dataclass
from typing import TYPE_CHECKING, Any, Iterator, Optional

if TYPE_CHECKING:
    from distributed import Client, Security

# The longest the embedded cluster may take to close. Closing takes a few
# tens of milliseconds; under load, a cluster whose worker was being
# restarted after a crash sometimes never finished closing, or took half a
# minute (a nanny waiting for its worker process's exit to be reported).
CLOSE_SECONDS = 5.0

# Loopback only: nobody else on the network may reach the embedded
# cluster's scheduler, workers or their HTTP servers (this Dask version
# opens HTTP servers on every address unless told otherwise).
LOOPBACK = "127.0.0.1"


class ClusterError(Exception):
    """A cluster that cannot be reached or used; the message is one line."""


@dataclass(frozen=True)
class TlsFiles:
    """The files of mutual TLS: the certificate authority every party's
    certificate must come from, this party's certificate, and its key
    (None: the key is in the certificate's file)."""

    ca_file: str
    cert: str
    key: Optional[str] = None

    def security(self, *, embedded: bool) -> "Security":
        """Dask's security settings with encryption required; ``embedded``:
        the same certificate serves the scheduler and the workers too."""
        from distributed import Security

        roles = ("client", "scheduler", "worker") if embedded else ("client",)
        files: dict[str, Any] = {"tls_ca_file": self.ca_file}
        for role in roles:
            files[f"tls_{role}_cert"] = self.cert
            files[f"tls_{role}_key"] = self.key
        return Security(require_encryption=True, **files)


def tls_files(ca_file: Optional[str] = None, cert: Optional[str] = None,
              key: Optional[str] = None) -> Optional[TlsFiles]:
    """The client's TLS files: those given, else Dask's settings (the
    ``distributed.comm.tls.ca-file`` and ``distributed.comm.tls.client.*``
    keys of its configuration files, or their DASK_DISTRIBUTED__COMM__TLS__...
    environment variables). None when none is set anywhere.

    Raises :class:`ClusterError` for an incomplete set, or a file that
    cannot be read.
    """
    import dask

    ca_file = ca_file or dask.config.get("distributed.comm.tls.ca-file", None)
    cert = cert or dask.config.get("distributed.comm.tls.client.cert", None)
    key = key or dask.config.get("distributed.comm.tls.client.key", None)
    if not (ca_file or cert or key):
        return None
    if not ca_file or not cert:
        raise ClusterError("mutual TLS needs a certificate authority (--tls-ca-file) and "
                           "this client's certificate (--tls-cert)")
    for path in (ca_file, cert, key):
        if path is not None and not os.access(path, os.R_OK):
            raise ClusterError(f"{path}: cannot read")
    return TlsFiles(ca_file=ca_file, cert=cert, key=key)


def default_worker_count() -> int:
    """One worker per core this process may use."""
    try:
        return max(1, len(os.sched_getaffinity(0)))
    except AttributeError:  # not on Linux
        return max(1, os.cpu_count() or 1)


@contextlib.contextmanager
def embedded_cluster_settings() -> Iterator[None]:
    """Dask settings the embedded scheduler is created with.

    - allowed-failures 1: a file that kills its worker a second time is
      given up ("worker died twice") instead of taking down worker after
      worker;
    - worker-saturation 1.0: a worker holds only the task it runs, so a
      dying worker casts suspicion on that one file alone;
    - no statistical profiler in the workers: it samples the analysing
      thread every 10 ms for a dashboard nobody looks at, and costs a scan
      about 3 %;
    - worker processes forked from one server process (see
      :func:`start_worker_server`) rather than each started afresh;
    - connections given up after 10 s rather than 30: on loopback they
      take milliseconds (10 s leaves room for many workers registering at
      once on a loaded machine), and Dask keeps trying a refused one until
      this runs out, so fetching a result from a worker that just died held
      the scan for half a minute.

    The settings stay for the cluster's life: its workers are created
    after the cluster itself (see :func:`open_client`).
    """
    import dask

    with dask.config.set({"distributed.scheduler.allowed-failures": 1,
                          "distributed.scheduler.worker-saturation": 1.0,
                          "distributed.worker.profile.enabled": False,
                          "distributed.comm.timeouts.connect": "10s",
                          "distributed.worker.multiprocessing-method": "forkserver"}):
        yield


# What the worker processes need, imported once in the server they are
# forked from.
_WORKER_MODULES = ["distributed", "audio_metrics_lite.catalog.analysis"]


def start_worker_server() -> None:
    """Starts the process that the embedded cluster's workers are forked from.

    Started before this process imports Dask, the server imports Dask and
    the analysis for all workers at once while this process does the same;
    a worker forked from it is then ready in a few milliseconds, rather than
    each importing everything itself (about 0.5 s), and stops as fast. The
    server holds no threads, so forking it is safe.
    """
    multiprocessing.get_context("forkserver").set_forkserver_preload(_WORKER_MODULES)
    forkserver.ensure_running()


def close_cluster(cluster: Any) -> None:
    """Closes an embedded cluster within about :data:`CLOSE_SECONDS`,
    whatever state its workers are in.

    A cluster that does not close in time has its worker processes killed
    and its scheduler stopped, and is given up: its nannies are closing
    already and start no new worker, and a worker process that starts
    nevertheless ends with this process (Dask's workers watch their
    parent). It is not closed again at exit, which would wait as long once
    more.
    """
    timeout = CLOSE_SECONDS
    try:
        cluster.close(timeout=timeout)
        return
    except TimeoutError:
        pass
    for nanny in list(cluster.workers.values()):
        pid = getattr(nanny, "pid", None)
        if pid:
            with contextlib.suppress(ProcessLookupError):
                os.kill(pid, signal.SIGKILL)
    cluster.shutdown_on_close = False
    if cluster.scheduler is not None:
        with contextlib.suppress(Exception):
            cluster.sync(cluster.scheduler.close, callback_timeout=timeout)


def _connect(scheduler: str, tls: Optional[TlsFiles]) -> "Client":
    """A client of the running scheduler, or :class:`ClusterError` saying why not."""
    import dask
    from distributed import Client

    security = tls.security(embedded=False) if tls is not None else None
    if security is None and scheduler.startswith("tls://"):
        raise ClusterError(f"{scheduler} wants mutual TLS: give --tls-ca-file, --tls-cert "
                           "and --tls-key (or Dask's distributed.comm.tls settings)")
    if security is not None and not scheduler.startswith("tls://"):
        raise ClusterError(f"{scheduler}: refused, mutual TLS is set up and this address "
                           "is not encrypted (use tls://HOST:PORT)")
    timeout = dask.config.get("distributed.comm.timeouts.connect")
    try:
        return Client(scheduler, timeout=timeout, security=security)
    except (OSError, RuntimeError, ValueError, TypeError) as error:
        reason = " ".join(str(error).split()) or type(error).__name__
        raise ClusterError(f"cannot reach the scheduler at {scheduler} ({reason})") from None


@contextlib.contextmanager
def open_client(*, workers: Optional[int] = None, scheduler: Optional[str] = None,
                tls: Optional[TlsFiles] = None) -> Iterator["Client"]:
    """A connected client: to ``scheduler`` when given, else to a new local cluster.

    The local cluster has ``workers`` worker processes (default: the core
    count) with one thread each, listens on 127.0.0.1 only, keeps its
    workers' scratch space in a temporary folder of its own, and is shut
    down (the folder removed) when the block ends. Its workers are still
    starting when the client is handed over, so that the caller's own
    preparations (finding the files, reading the store) take no extra time;
    tasks wait for them. With ``tls`` every link is mutual TLS and an
    unencrypted address is refused.
    """
    if scheduler is not None:
        with _connect(scheduler, tls) as client:
            yield client
        return
    start_worker_server()
    from distributed import Client, LocalCluster

    count = workers if workers is not None else default_worker_count()
    security = tls.security(embedded=True) if tls is not None else None
    # A worker killed on the way out may leave files behind in its folder.
    with tempfile.TemporaryDirectory(prefix="audio-metrics-catalog-",
                                     ignore_cleanup_errors=True) as scratch, \
            embedded_cluster_settings():
        cluster = LocalCluster(n_workers=0, threads_per_worker=1, processes=True,
                               host=LOOPBACK, dashboard_address=f"{LOOPBACK}:0",
                               worker_dashboard_address=f"{LOOPBACK}:0",
                               local_directory=scratch,
                               protocol="tls://" if security is not None else None,
                               security=security)
        try:
            cluster.scale(count)
            # To the scheduler's address rather than the cluster object,
            # which would wait until every worker has started.
            with Client(cluster.scheduler_address, security=security) as client:
                yield client
        finally:
            close_cluster(cluster)
