"""Scale figures of catalog analysis: audio-metrics-catalog scan against audio-metrics -j N.

Generates a catalog once (kept for later runs), then for each worker count
times a fresh ``scan`` (the embedded cluster's start and stop included) and
``audio-metrics -j N`` over the same files, taking turns ``--rounds`` times
so that a passing load on a shared machine affects both alike, and prints
the medians: files per second, seconds of audio per second and the ratio.

Usage: catalog_bench.py --build DIR [--files N] [--workers 1,2,4,8] [--rounds N] [--data DIR]
"""

from __future__ import annotations

import argparse
import os
import re
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path
from typing import List, Tuple

import numpy as np
import soundfile

_RATES = (44100, 48000)


def generate_catalog(folder: Path, count: int, seed: int = 1) -> List[Path]:
    """``count`` WAV files of 10-60 s, mono and stereo, 44.1 and 48 kHz (kept when present)."""
    rng = np.random.default_rng(seed)
    folder.mkdir(parents=True, exist_ok=True)
    paths = []
    for index in range(count):
        seconds = float(rng.uniform(10.0, 60.0))
        rate = _RATES[index % len(_RATES)]
        channels = 1 + index % 2
        path = folder / f"{index // 100:02d}" / f"item{index:04d}.wav"
        paths.append(path)
        if path.exists():
            continue
        path.parent.mkdir(exist_ok=True)
        frames = int(seconds * rate)
        t = np.arange(frames) / rate
        tone = 0.2 * np.sin(2 * np.pi * (110.0 + 7 * index) * t)
        noise = 0.02 * rng.standard_normal((frames, channels))
        samples = (tone[:, None] + noise).astype(np.float32)
        partial = path.with_suffix(".partial")
        soundfile.write(partial, samples, rate, subtype="PCM_16", format="WAV")
        partial.rename(path)
    return paths


def audio_seconds(paths: List[Path]) -> float:
    total = 0.0
    for path in paths:
        info = soundfile.info(str(path))
        total += info.frames / info.samplerate
    return total


def timed(command: List[str], env: dict) -> Tuple[float, str]:
    """Wall seconds of the command and its standard error."""
    started = time.perf_counter()
    result = subprocess.run(command, check=False, stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE, text=True, env=env)
    return time.perf_counter() - started, result.stderr


def scan_seconds(summary: str) -> float:
    """The scan's own time from its summary line (the cluster's start and stop left
    out): files over files per second, which the line gives to more digits than
    the seconds."""
    found = re.search(r"(\d+) analysed, .*; [0-9.]+ s, ([0-9.]+) files/s", summary)
    return int(found.group(1)) / float(found.group(2)) if found else float("nan")


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", required=True, help="a Release build folder")
    parser.add_argument("--files", type=int, default=400)
    parser.add_argument("--workers", default="1,2,4,8")
    parser.add_argument("--rounds", type=int, default=3,
                        help="catalog and program take turns this often per worker count")
    parser.add_argument("--data", help="where the generated catalog is kept "
                                       "(default: BUILD/catalog-bench-files)")
    args = parser.parse_args()
    build = Path(args.build).resolve()
    program = build / "tools" / "audio-metrics" / "audio-metrics"
    data = Path(args.data) if args.data else build / "catalog-bench-files"
    paths = generate_catalog(data / str(args.files), args.files)
    seconds = audio_seconds(paths)
    env = dict(os.environ, PYTHONPATH=str(build / "python"))
    print(f"catalog: {len(paths)} files, {seconds / 3600:.2f} h of audio, "
          f"{sum(p.stat().st_size for p in paths) / 1e9:.2f} GB, {os.cpu_count()} cores")
    # Read once so that both contenders find the files in the page cache.
    timed([str(program), "-j", "8", *map(str, paths)], env)

    print(f"{'workers':>7} {'files/s':>8} {'audio s/s':>10} {'scan only':>10} "
          f"{'audio-metrics files/s':>22} {'audio s/s':>10} {'ratio':>6} {'scan only':>10}")
    rows: List[Tuple[int, float, float]] = []
    for workers in (int(n) for n in args.workers.split(",")):
        catalog_times, scan_times, program_times = [], [], []
        for _ in range(args.rounds):
            with tempfile.TemporaryDirectory() as scratch:
                took, summary = timed(
                    [sys.executable, "-m", "audio_metrics_lite.catalog", "scan",
                     str(data / str(args.files)), "--db", str(Path(scratch) / "bench.sqlite"),
                     "--workers", str(workers), "--no-progress"], env)
            catalog_times.append(took)
            scan_times.append(scan_seconds(summary))
            program_times.append(
                timed([str(program), "-j", str(workers), *map(str, paths)], env)[0])
        catalog_time = statistics.median(catalog_times)
        scan_time = statistics.median(scan_times)
        program_time = statistics.median(program_times)
        rows.append((workers, catalog_time, program_time / catalog_time))
        print(f"{workers:>7} {len(paths) / catalog_time:>8.1f} {seconds / catalog_time:>10.0f} "
              f"{seconds / scan_time:>10.0f} {len(paths) / program_time:>22.1f} "
              f"{seconds / program_time:>10.0f} {program_time / catalog_time:>6.2f} "
              f"{program_time / scan_time:>10.2f}", flush=True)
    base = rows[0][1]
    print("scaling of the catalog scan against its first row: " +
          ", ".join(f"{workers} workers {base / took:.2f}x" for workers, took, _ in rows))
    print("ratio = catalog speed / audio-metrics speed (goal at 8 workers: 0.85 or more); "
          "'scan only' leaves out the embedded cluster's start and stop")
    return 0


if __name__ == "__main__":
    sys.exit(main())
