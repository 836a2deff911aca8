"""Throughput of the Python package against the C++ facade on the same
samples, and of four engines on four threads against one.

Run by scripts/bench-python.sh; a measurement, not a test.
"""

from __future__ import annotations

import argparse
import statistics
import subprocess
import tempfile
import threading
import time
from pathlib import Path

import numpy as np

import audio_metrics_lite as aml

SAMPLE_RATE = 48000
CHANNELS = 2
BLOCK = 4096


def material(seconds: float) -> np.ndarray:
    """Stereo programme-like noise, shape (frames, 2), float32."""
    rng = np.random.default_rng(7)
    frames = int(seconds * SAMPLE_RATE)
    envelope = 0.25 * (1.2 + np.sin(2 * np.pi * 0.3 * np.arange(frames) / SAMPLE_RATE))
    return (rng.standard_normal((frames, CHANNELS)) * envelope[:, None]).astype(np.float32)


def time_engine(samples: np.ndarray, per_block: bool) -> float:
    """Seconds to analyse `samples` in one call, or in calls of BLOCK frames."""
    with aml.Engine(SAMPLE_RATE, CHANNELS, max_block_size=BLOCK) as engine:
        start = time.perf_counter()
        if per_block:
            for first in range(0, len(samples), BLOCK):
                engine.process(samples[first:first + BLOCK])
        else:
            engine.process(samples)
        engine.tail()
        return time.perf_counter() - start


def time_threads(samples: np.ndarray, threads: int) -> float:
    """Seconds for `threads` engines, one per thread, each analysing `samples`."""
    barrier = threading.Barrier(threads + 1)

    def work() -> None:
        barrier.wait()
        time_engine(samples, per_block=False)

    workers = [threading.Thread(target=work) for _ in range(threads)]
    for worker in workers:
        worker.start()
    barrier.wait()
    start = time.perf_counter()
    for worker in workers:
        worker.join()
    return time.perf_counter() - start


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--baseline", required=True, help="the facade_baseline program")
    parser.add_argument("--seconds", type=float, default=120.0, help="seconds of audio")
    parser.add_argument("--repetitions", type=int, default=7)
    arguments = parser.parse_args()
    samples = material(arguments.seconds)
    audio_seconds = len(samples) / SAMPLE_RATE

    with tempfile.TemporaryDirectory() as folder:
        raw = Path(folder) / "samples.f32"
        samples.tofile(raw)
        done = subprocess.run(
            [arguments.baseline, str(raw), str(SAMPLE_RATE), str(CHANNELS), str(BLOCK),
             str(arguments.repetitions)], capture_output=True, text=True, check=True)
    facade = statistics.median(float(line) for line in done.stdout.split())
    # Alternate the Python runs so that a passing load affects both alike.
    whole, blocks = [], []
    for _ in range(arguments.repetitions):
        whole.append(time_engine(samples, per_block=False))
        blocks.append(time_engine(samples, per_block=True))
    one_call = statistics.median(whole)
    per_block = statistics.median(blocks)
    one_thread = statistics.median(time_threads(samples, 1) for _ in range(3))
    four_threads = statistics.median(time_threads(samples, 4) for _ in range(3))

    def speed(seconds: float) -> str:
        return f"{seconds * 1000:8.1f} ms  {audio_seconds / seconds:7.0f}x real time"

    print(f"{audio_seconds:.0f} s of {SAMPLE_RATE} Hz stereo, blocks of {BLOCK} frames, "
          f"medians of {arguments.repetitions}")
    print(f"  C++ facade                  {speed(facade)}")
    print(f"  Engine.process, one call    {speed(one_call)}  {one_call / facade - 1:+.1%} vs C++")
    print(f"  Engine.process per block    {speed(per_block)}  {per_block / facade - 1:+.1%} vs C++"
          " (goal: within 5 %)")
    print(f"  4 engines on 4 threads      {4 * one_thread / four_threads:.2f}x the throughput "
          f"of one ({four_threads * 1000:.0f} ms against {one_thread * 1000:.0f} ms for one)")


if __name__ == "__main__":
    main()
