"""Speed of audio-metrics-catalog scan against audio-metrics -j N, with its two goals.

Generates a catalog once (kept for later runs): stereo WAV files of 20-60 s
at 44.1 and 48 kHz in three folders of ``--files`` each. For each worker
count N it times, taking turns ``--rounds`` times so that a passing load on
a shared machine affects all alike, whole processes of

- ``audio-metrics-catalog scan`` of the first folder and of all three
  (a fresh store each time, the embedded cluster's start and stop included),
- ``audio-metrics -j N`` over the same files,

and from the medians works out:

- the rate once running: the audio of the two catalogs' difference over the
  difference of their times, so that fixed costs cancel; the goal is a scan
  at 0.90 of the program's rate or more at every N;
- the fixed cost: the small catalog's time beyond what the running rate
  explains; the goal is 1.0 s or less at 4 workers.

With ``--unhashed`` the scan is timed a second time with a task that leaves
out the content hash, to show what hashing costs.

Usage: catalog_bench.py --build DIR [--files N] [--workers 1,2,4,8] [--rounds N]
                        [--data DIR] [--unhashed]
"""

from __future__ import annotations

import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path
from typing import Dict, List, Tuple

import numpy as np
import soundfile

_RATES = (44100, 48000)
_FOLDERS = ("part0", "part1", "part2")
RATIO_GOAL = 0.90
FIXED_COST_GOAL = 1.0
FIXED_COST_WORKERS = 4
HERE = Path(__file__).resolve().parent


def generate_catalog(root: Path, per_folder: int, seed: int = 1) -> Dict[str, List[Path]]:
    """Three folders of ``per_folder`` stereo files each (kept when present)."""
    rng = np.random.default_rng(seed)
    folders: Dict[str, List[Path]] = {}
    for folder_index, folder in enumerate(_FOLDERS):
        (root / folder).mkdir(parents=True, exist_ok=True)
        folders[folder] = []
        for item in range(per_folder):
            index = folder_index * per_folder + item
            seconds = float(rng.uniform(20.0, 60.0))
            noise_seed = int(rng.integers(1 << 31))
            path = root / folder / f"item{index:04d}.wav"
            folders[folder].append(path)
            if path.exists():
                continue
            rate = _RATES[index % len(_RATES)]
            frames = int(seconds * rate)
            t = np.arange(frames) / rate
            tone = 0.2 * np.sin(2 * np.pi * (110.0 + 7 * index) * t)
            noise = 0.02 * np.random.default_rng(noise_seed).standard_normal((frames, 2))
            partial = path.with_suffix(".partial")
            soundfile.write(partial, (tone[:, None] + noise).astype(np.float32), rate,
                            subtype="PCM_16", format="WAV")
            partial.rename(path)
    return folders


def audio_seconds(paths: List[Path]) -> float:
    total = 0.0
    for path in paths:
        info = soundfile.info(str(path))
        total += info.frames / info.samplerate
    return total


def timed(command: List[str], env: Dict[str, str]) -> float:
    """Wall seconds of the whole process."""
    started = time.perf_counter()
    result = subprocess.run(command, check=False, stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE, text=True, env=env)
    took = time.perf_counter() - started
    if result.returncode not in (0, 1):
        raise SystemExit(f"{command[0]} failed ({result.returncode}): {result.stderr[-2000:]}")
    return took


def running_rate_and_fixed_cost(small: Tuple[float, float],
                                large: Tuple[float, float]) -> Tuple[float, float]:
    """(audio seconds per second once running, fixed seconds) from two
    (audio seconds, wall seconds) pairs."""
    rate = (large[0] - small[0]) / max(large[1] - small[1], 1e-9)
    return rate, small[1] - small[0] / rate


def main() -> int:
    parser = argparse.ArgumentParser(description=(__doc__ or "").splitlines()[0])
    parser.add_argument("--build", required=True, help="a Release build folder")
    # 180 files per folder: with 8 workers the program needs under a second
    # for the 360 files between the catalogs, and smaller catalogs leave
    # that difference to the noise of starting processes.
    parser.add_argument("--files", type=int, default=180,
                        help="files per folder: the catalogs have N and 3N (default 180)")
    parser.add_argument("--workers", default="1,2,4,8")
    parser.add_argument("--rounds", type=int, default=5,
                        help="each contender runs this often per worker count (default 5)")
    parser.add_argument("--data", help="where the generated catalog is kept "
                                       "(default: BUILD/catalog-bench-files)")
    parser.add_argument("--unhashed", action="store_true",
                        help="also time the scan without the content hash")
    args = parser.parse_args()
    build = Path(args.build).resolve()
    program = build / "tools" / "audio-metrics" / "audio-metrics"
    root = (Path(args.data) if args.data else build / "catalog-bench-files") / str(args.files)
    folders = generate_catalog(root, args.files)
    small_paths = folders[_FOLDERS[0]]
    large_paths = [path for folder in _FOLDERS for path in folders[folder]]
    small_audio, large_audio = audio_seconds(small_paths), audio_seconds(large_paths)
    env = dict(os.environ, PYTHONPATH=os.pathsep.join([str(build / "python"), str(HERE)]))
    print(f"catalogs: {len(small_paths)} and {len(large_paths)} stereo files, "
          f"{small_audio / 3600:.2f} and {large_audio / 3600:.2f} h of audio, "
          f"{os.cpu_count()} cores; medians of {args.rounds} rounds")
    # Read once so that every contender finds the files in the page cache.
    timed([str(program), "-j", "8", *map(str, large_paths)], env)

    scanners = {"scan": ["-m", "audio_metrics_lite.catalog"]}
    if args.unhashed:
        scanners["scan, no hash"] = [str(HERE / "catalog_unhashed_scan.py")]
    verdicts: List[str] = []
    small_label = f"{len(small_paths)}: s"
    large_label = f"{len(large_paths)}: s"
    print(f"{'workers':>7} {'contender':>14} {small_label:>7} {large_label:>7} "
          f"{'running audio s/s':>18} {'ratio':>6} {'fixed s':>8}")
    for workers in (int(n) for n in args.workers.split(",")):
        times: Dict[Tuple[str, str], List[float]] = {}
        for _ in range(args.rounds):
            for size, paths, target in (("small", small_paths, root / _FOLDERS[0]),
                                        ("large", large_paths, root)):
                times.setdefault(("program", size), []).append(
                    timed([str(program), "-j", str(workers), *map(str, paths)], env))
                for name, command in scanners.items():
                    with tempfile.TemporaryDirectory() as scratch:
                        times.setdefault((name, size), []).append(timed(
                            [sys.executable, *command, "scan", str(target),
                             "--db", str(Path(scratch) / "bench.sqlite"),
                             "--workers", str(workers), "--no-progress"], env))
        program_rate, _ = running_rate_and_fixed_cost(
            (small_audio, statistics.median(times[("program", "small")])),
            (large_audio, statistics.median(times[("program", "large")])))
        for name in ("program", *scanners):
            small_time = statistics.median(times[(name, "small")])
            large_time = statistics.median(times[(name, "large")])
            rate, fixed = running_rate_and_fixed_cost((small_audio, small_time),
                                                      (large_audio, large_time))
            ratio = rate / program_rate
            print(f"{workers:>7} {name:>14} {small_time:>7.2f} {large_time:>7.2f} "
                  f"{rate:>18.0f} {ratio:>6.2f} {fixed:>8.2f}", flush=True)
            if name == "scan":
                verdicts.append(f"N={workers}: running rate {ratio:.2f} of audio-metrics "
                                f"(goal {RATIO_GOAL:.2f}): "
                                f"{'MET' if ratio >= RATIO_GOAL else 'NOT MET'}")
                if workers == FIXED_COST_WORKERS:
                    verdicts.append(f"N={workers}: fixed cost {fixed:.2f} s "
                                    f"(goal {FIXED_COST_GOAL:.1f} s or less): "
                                    f"{'MET' if fixed <= FIXED_COST_GOAL else 'NOT MET'}")
    print("goals:")
    for verdict in verdicts:
        print("  " + verdict)
    return 0


if __name__ == "__main__":
    sys.exit(main())
