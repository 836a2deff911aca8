"""The Dask cluster a scan runs on: an embedded one, or an existing one."""

from __future__ import annotations

import contextlib
import os
from typing import TYPE_CHECKING, Iterator, Optional

if TYPE_CHECKING:
    from distributed import Client

# Loopback only: nobody else on the network may reach the embedded
# cluster's scheduler, workers or their HTTP servers (this Dask version
# opens HTTP servers on every address unless told otherwise).
LOOPBACK = "127.0.0.1"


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
      about 3 %.
    """
    import dask

    with dask.config.set({"distributed.scheduler.allowed-failures": 1,
                          "distributed.scheduler.worker-saturation": 1.0,
                          "distributed.worker.profile.enabled": False}):
        yield


@contextlib.contextmanager
def open_client(*, workers: Optional[int] = None,
                scheduler: Optional[str] = None) -> Iterator["Client"]:
    """A connected client: to ``scheduler`` when given, else to a new local cluster.

    The local cluster has ``workers`` worker processes (default: the core
    count) with one thread each, listens on 127.0.0.1 only and is shut down
    when the block ends.
    """
    from distributed import Client, LocalCluster

    if scheduler is not None:
        with Client(scheduler, timeout="30s") as client:
            yield client
        return
    count = workers if workers is not None else default_worker_count()
    with embedded_cluster_settings():
        cluster = LocalCluster(n_workers=count, threads_per_worker=1, processes=True,
                               host=LOOPBACK, dashboard_address=f"{LOOPBACK}:0",
                               worker_dashboard_address=f"{LOOPBACK}:0")
    try:
        with Client(cluster) as client:
            yield client
    finally:
        cluster.close()
