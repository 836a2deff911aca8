"""Builds the dashboards the browser tests open.

A catalog of about 30 generated files: clean music-like ones and ones with
known faults (clipping, silence, DC offset, band limits, phase problems,
fake stereo, stationary noise, files that cannot be read, a path that is
hostile to HTML), scanned by audio-metrics-catalog on a
local Dask cluster with the EBU target, and a catalog of 20,000 synthetic
rows derived from it. Writes into OUT:

    audio/               the generated files
    catalog.sqlite       the catalog's store
    catalog.html         its dashboard, written by audio-metrics-catalog report
    catalog.json         the store's rows, as the page received them
    catalog-20000.html   the dashboard of the synthetic catalog
    catalog-20000.json   what the large catalog's test expects of it
    catalog-empty.html   the dashboard of a catalog without files or target
"""

from __future__ import annotations

import argparse
import copy
import json
import random
import shutil
import subprocess
import sys
from pathlib import Path
from typing import Any, Callable

import numpy as np
import soundfile as sf

from audio_metrics_lite import Engine
from audio_metrics_lite._target import evaluate, parse_target
from audio_metrics_lite.catalog.cli import dashboard_rows
from audio_metrics_lite.catalog.store import CatalogStore
from audio_metrics_lite.dashboard import build_page

RATE = 48000
SECONDS = 3.0
EBU = parse_target("ebu")
TARGET = EBU.as_dict()
# A path that would end the data's <script> element if it were not escaped
# (its folders are "odd", "<" and "script><script>window.injected=1<").
HOSTILE_NAME = "odd/</script><script>window.injected=1</script> & <!-- name.wav"

Signal = Callable[[np.random.Generator, np.ndarray], np.ndarray]


def _noise(level_db: float, cutoff_hz: float | None = None) -> Signal:
    def make(rng: np.random.Generator, t: np.ndarray) -> np.ndarray:
        x = rng.standard_normal(len(t))
        if cutoff_hz is not None:
            spectrum = np.fft.rfft(x)
            spectrum[np.fft.rfftfreq(len(x), 1 / RATE) > cutoff_hz] = 0
            x = np.fft.irfft(spectrum, len(x))
        x *= 10 ** (level_db / 20) / np.sqrt(np.mean(x * x))
        return np.stack([x, 0.8 * x + 0.2 * rng.permutation(x)], axis=1)
    return make


# A I-vi-IV-V progression, three notes a chord (Hz).
_CHORDS = ((261.63, 329.63, 392.0), (220.0, 261.63, 329.63), (174.61, 220.0, 261.63),
           (196.0, 246.94, 293.66))
_STRIKE_SECONDS = 0.375
# Strikes of changing strength, and a rest closing each phrase of eight.
_ACCENTS = (1.0, 0.6, 0.8, 0.5)
_REST_EVERY = 8


def _chords(rng: np.random.Generator, t: np.ndarray) -> np.ndarray:
    """Music-like stereo: struck chords of six harmonics with a 5 ms attack
    and a 120 ms decay, accents, rests, the right channel a darker voicing
    of the left, over a -60 dBFS hiss that keeps the spectrum broadband. The
    library scores it clean, so the catalog's clean files rank below every
    fault."""
    out = np.zeros((len(t), 2))
    for strike, start in enumerate(np.arange(0.0, SECONDS, _STRIKE_SECONDS)):
        if strike % _REST_EVERY == _REST_EVERY - 1:
            continue
        since = np.maximum(t - start, 0.0)
        envelope = np.where(t >= start, (1 - np.exp(-since / 0.005)) * np.exp(-since / 0.12), 0.0)
        envelope *= _ACCENTS[strike % len(_ACCENTS)]
        for hz in _CHORDS[(strike // 2) % len(_CHORDS)]:
            for harmonic in range(1, 7):
                partial = envelope * np.sin(2 * np.pi * hz * harmonic * t + rng.uniform(0, 2 * np.pi))
                out[:, 0] += partial / harmonic
                out[:, 1] += partial / harmonic ** 1.5
    out *= 0.3 / np.max(np.abs(out))
    return out + 1e-3 * rng.standard_normal(out.shape)


def _music(lufs: float) -> Signal:
    """:func:`_chords` at ``lufs`` integrated loudness, as the library measures it."""
    def make(rng: np.random.Generator, t: np.ndarray) -> np.ndarray:
        x = _chords(rng, t)
        with Engine(RATE, 2) as engine:
            engine.process(x.astype(np.float32))
            engine.tail()
            measured = engine.report()["loudness"]["integrated_loudness"]
        return x * 10 ** ((lufs - measured) / 20)
    return make


def _clipped(drive_db: float) -> Signal:
    def make(rng: np.random.Generator, t: np.ndarray) -> np.ndarray:
        x = np.clip(10 ** (drive_db / 20) * np.sin(2 * np.pi * 997 * t), -1, 1)
        return np.stack([x, x * 0.9], axis=1)
    return make


def _with(base: Signal, change: Callable[[np.ndarray], np.ndarray]) -> Signal:
    return lambda rng, t: change(base(rng, t))


# (file name, signal): levels spread around the target; faults the scoring names.
CATALOG: list[tuple[str, Signal]] = [
    *[(f"clean/music_{abs(lufs)}LUFS.wav", _music(lufs)) for lufs in (-17, -18, -21, -22.8, -23, -23.3, -26, -30)],
    # Steady noise has no dynamics: the library tags it "dynamic_range" and
    # "noise". This stereo noise measures about 5.2 LU above its RMS level.
    *[(f"stationary/white_noise_{abs(lufs)}LUFS.wav", _noise(lufs - 5.17)) for lufs in (-18, -23)],
    *[(f"clipped/drive_{drive}dB.wav", _clipped(drive)) for drive in (3, 6, 10, 16)],
    ("quiet/near_silence.wav", _noise(-72)),
    ("quiet/very_quiet.wav", _noise(-58)),
    ("quiet/digital_silence.wav", lambda rng, t: np.zeros((len(t), 2))),
    ("loud/square.wav", lambda rng, t: np.repeat(np.sign(np.sin(2 * np.pi * 200 * t))[:, None] * 0.99, 2, axis=1)),
    ("loud/hot_noise.wav", _noise(-4)),
    *[(f"offset/dc_{dc}.wav", _with(_noise(-26), lambda x, dc=dc: x + dc)) for dc in (0.05, 0.2)],
    *[(f"band/lowpass_{hz}Hz.wav", _noise(-22, cutoff_hz=hz)) for hz in (3000, 4500, 6000)],
    *[(f"stereo/inverted_{i}.wav", _with(_noise(-24), lambda x: np.stack([x[:, 0], -x[:, 0]], axis=1)))
      for i in (1, 2)],
    *[(f"stereo/mono_as_stereo_{i}.wav", _with(_noise(-21 - i), lambda x: np.stack([x[:, 0], x[:, 0]], axis=1)))
      for i in (1, 2)],
    ("mono/speech_like.wav", lambda rng, t: (0.1 * np.sin(2 * np.pi * 180 * t) * (1 + np.sin(2 * np.pi * 3 * t)))[:, None]),
]
UNREADABLE = ["broken/not_audio.wav", "broken/truncated.wav", "broken/empty.wav"]


def write_audio(folder: Path) -> None:
    rng = np.random.default_rng(20)
    t = np.arange(int(RATE * SECONDS)) / RATE
    paths = []
    for name, make in CATALOG:
        path = folder / name
        path.parent.mkdir(parents=True, exist_ok=True)
        sf.write(path, np.clip(make(rng, t), -1, 1).astype(np.float32), RATE, subtype="PCM_16")
        paths.append(path)
    for name in UNREADABLE:
        (folder / name).parent.mkdir(parents=True, exist_ok=True)
    (folder / UNREADABLE[0]).write_bytes(b"this is not a sound file\n" * 40)
    (folder / UNREADABLE[1]).write_bytes((folder / CATALOG[0][0]).read_bytes()[:30])
    (folder / UNREADABLE[2]).write_bytes(b"")
    hostile = folder / HOSTILE_NAME
    hostile.parent.mkdir(parents=True, exist_ok=True)
    hostile.write_bytes(paths[0].read_bytes())


def scan(audio: Path, out: Path) -> list[dict[str, Any]]:
    """Scans the files into a store and writes its page, as a user would; returns the page's rows."""
    db = out / "catalog.sqlite"
    command = [sys.executable, "-m", "audio_metrics_lite.catalog"]
    scanned = subprocess.run([*command, "scan", str(audio), "--db", str(db), "--workers", "2",
                              "--target", TARGET["name"], "--no-progress"], timeout=300)
    # 1: some files cannot be read, 3: some miss the target; both are the point here.
    if scanned.returncode not in (0, 1, 3):
        sys.exit(f"make_catalog: the scan failed with exit status {scanned.returncode}")
    subprocess.run([*command, "report", "--db", str(db), "--html", str(out / "catalog.html"),
                    "--target", TARGET["name"]], timeout=120, check=True)
    with CatalogStore(str(db), create=False) as store:
        return dashboard_rows(list(store.records()))


def synthetic(rows: list[dict[str, Any]], count: int) -> list[dict[str, Any]]:
    """count rows that vary the analysed ones: other names, lengths, loudness and a true peak."""
    rng = random.Random(7)
    ok = [r for r in rows if r["status"] == "ok" and "loudness" in r["report"]]
    failed = [r for r in rows if r["status"] != "ok"]
    out = []
    for i in range(count):
        base = failed[i % len(failed)] if i % 97 == 0 else ok[i % len(ok)]
        row = copy.deepcopy(base)
        row["path"] = f"archive/{i // 1000:02d}/{i:05d}_{Path(base['path']).name}"
        if row["report"]:
            shift = rng.uniform(-6, 6)
            loudness = row["report"]["loudness"]
            for key in ("integrated_loudness", "max_mom_loud", "max_short_term_loud", "lra_end", "lra_start"):
                if loudness[key] > -300:
                    loudness[key] = float(np.float32(loudness[key] + shift))
            # As if scanned with true peak: a little above the sample peak.
            peak = row["report"]["rms_stats"]["peak"]
            loudness["true_peak"] = float(np.float32(peak + rng.uniform(0, 0.6))) if peak > -300 else -300.0
            row["duration"] = rng.uniform(30, 600)
            row["target"] = evaluate(EBU, row["report"], row["duration"])
        out.append(row)
    return out


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", type=Path, required=True)
    parser.add_argument("--large", type=int, default=20000, help="rows of the synthetic catalog")
    parser.add_argument("--audio-only", action="store_true",
                        help="only write the generated files into OUT (the demo catalog of run.sh)")
    args = parser.parse_args()
    if args.audio_only:
        write_audio(args.out)
        return
    audio = args.out / "audio"
    # A fresh catalog each time: the store would keep the rows of a previous run.
    shutil.rmtree(audio, ignore_errors=True)
    for stale in args.out.glob("catalog.sqlite*"):
        stale.unlink()
    write_audio(audio)
    rows = scan(audio, args.out)
    (args.out / "catalog.json").write_text(json.dumps({"rows": rows, "target": TARGET}), encoding="utf-8")
    (args.out / "catalog-empty.html").write_text(build_page([], None), encoding="utf-8")

    large = synthetic(rows, args.large)
    page = build_page(large, TARGET)
    (args.out / f"catalog-{args.large}.html").write_text(page, encoding="utf-8")
    expected = {
        "files": len(large),
        "clipping": sum("clipping" in ((r["report"] or {}).get("anomaly_info") or {}).get("tag", []) for r in large),
        "bytes_per_file": (len(page.encode()) - len(build_page([], TARGET).encode())) / len(large),
    }
    (args.out / f"catalog-{args.large}.json").write_text(json.dumps(expected), encoding="utf-8")


if __name__ == "__main__":
    main()
