"""pip install . and pip wheel . from a clean copy of the tree, each checked
in a fresh virtual environment that sees nothing of the project but what pip
put there: no PYTHONPATH, no LD_LIBRARY_PATH, not run from the source.

The copy holds the files git lists (tracked, and new ones not ignored) with
their modification times, and the npm packages that scripts/install-deps.sh
installed into the source tree (the PFFFT sources and the chart library the
build reads; the test makes no network traffic). The CMake build folder is
kept between runs (AML_CMAKE_BUILD_DIR), so a run after a small change
rebuilds only what changed; the wheel reuses the installation's build.
"""

from __future__ import annotations

import os
import shutil
import subprocess
import sys
import zipfile
from pathlib import Path

import numpy as np
import pytest
import soundfile

SOURCE = Path(os.environ.get("AML_SOURCE_DIR", Path(__file__).resolve().parents[2]))
BINARY_DIR = Path(os.environ.get("AML_BINARY_DIR", SOURCE / "build")).resolve()
WORK = Path(os.environ.get("AML_PIP_WORK_DIR", BINARY_DIR / "pip-test"))
PROGRAM = os.environ.get("AML_PROGRAM", "")
PIP_SECONDS = 900
RUN_SECONDS = 120


def tree_files(source: Path) -> list[str]:
    """The files of the tree as git gives them (deleted ones left out, and
    a build folder inside the tree that git does not ignore)."""
    listed = subprocess.run(
        ["git", "-C", str(source), "ls-files", "-z", "--cached", "--others",
         "--exclude-standard"], check=True, capture_output=True, timeout=60).stdout
    return [name for name in listed.decode().split("\0")
            if name and (source / name).is_file()
            and not (source / name).resolve().is_relative_to(BINARY_DIR)]


@pytest.fixture(scope="module")
def clean_copy() -> Path:
    """A fresh copy of the tree, made once for the module's tests."""
    if not (SOURCE / ".git").exists():
        pytest.skip("needs a git checkout to know the tree's files")
    copy = WORK / "source"
    shutil.rmtree(copy, ignore_errors=True)
    for name in tree_files(SOURCE):
        (copy / name).parent.mkdir(parents=True, exist_ok=True)
        shutil.copy2(SOURCE / name, copy / name)
    (copy / "node_modules").symlink_to(SOURCE / "node_modules", target_is_directory=True)
    return copy


def pip_environment() -> dict[str, str]:
    environment = {key: value for key, value in os.environ.items()
                   if key not in ("PYTHONPATH", "LD_LIBRARY_PATH", "PYTHONHOME")}
    environment.update({"AML_CMAKE_BUILD_DIR": str(WORK / "cmake"),
                        "AML_CMAKE_JOBS": os.environ.get("JOBS", "2"),
                        "PIP_DISABLE_PIP_VERSION_CHECK": "1", "PIP_NO_INDEX": "1"})
    return environment


def run(command: list[str], *, cwd: Path, env: dict[str, str],
        timeout: float = RUN_SECONDS) -> subprocess.CompletedProcess[bytes]:
    done = subprocess.run(command, cwd=cwd, env=env, capture_output=True, timeout=timeout)
    assert done.returncode == 0, (f"{' '.join(command)} exited {done.returncode}:\n"
                                  f"{done.stdout.decode(errors='replace')[-3000:]}\n"
                                  f"{done.stderr.decode(errors='replace')[-3000:]}")
    return done


def make_venv(folder: Path) -> Path:
    """A virtual environment that sees Debian's packages (NumPy, Dask, pandas)."""
    subprocess.run([sys.executable, "-m", "venv", "--system-site-packages", str(folder)],
                   check=True, timeout=RUN_SECONDS)
    return folder


def files_below(folder: Path) -> set[str]:
    return {str(path.relative_to(folder)) for path in folder.rglob("*")}


def check_installed(venv: Path, scratch: Path) -> None:
    """The package of ``venv`` alone: imports from the venv, analyses a file
    as the program does byte for byte, and its catalog command scans,
    exports and writes the page."""
    scratch.mkdir()
    environment = {"PATH": f"{venv / 'bin'}:/usr/bin:/bin", "HOME": str(scratch),
                   "PYTHONNOUSERSITE": "1"}
    rate = 44100
    t = np.arange(int(1.5 * rate)) / rate
    audio = scratch / "tone.wav"
    soundfile.write(audio, np.stack([0.4 * np.sin(2 * np.pi * 440 * t),
                                     0.2 * np.sin(2 * np.pi * 660 * t)], axis=1), rate,
                    subtype="PCM_16")
    script = ("import sys, importlib.metadata, audio_metrics_lite as aml\n"
              "assert aml.__file__.startswith(sys.prefix), aml.__file__\n"
              "assert importlib.metadata.version('audio_metrics_lite') == aml.__version__\n"
              "sys.stdout.write(aml.analyse_file_json(sys.argv[1]) + '\\n')\n")
    python = str(venv / "bin" / "python")
    report = run([python, "-c", script, str(audio)], cwd=scratch, env=environment).stdout
    program = subprocess.run([PROGRAM, str(audio)], capture_output=True, timeout=RUN_SECONDS)
    assert report == program.stdout

    catalog = str(venv / "bin" / "audio-metrics-catalog")
    db = scratch / "catalog.sqlite"
    run([catalog, "scan", str(audio), "--db", str(db), "--workers", "1", "--no-progress"],
        cwd=scratch, env=environment)
    exported = run([catalog, "export", "--db", str(db), "--format", "csv"], cwd=scratch,
                   env=environment).stdout
    program_csv = subprocess.run([PROGRAM, "--format", "csv", str(audio)], capture_output=True,
                                 timeout=RUN_SECONDS).stdout
    assert exported == program_csv
    run([catalog, "report", "--db", str(db), "--html", str(scratch / "page.html")],
        cwd=scratch, env=environment)
    assert "tone.wav" in (scratch / "page.html").read_text(encoding="utf-8")


def test_pip_install_from_a_clean_copy(clean_copy: Path, tmp_path: Path) -> None:
    if not PROGRAM:
        pytest.skip("AML_PROGRAM does not name the audio-metrics program")
    venv = make_venv(tmp_path / "venv")
    before = files_below(venv)
    run([str(venv / "bin" / "python"), "-m", "pip", "install", "--no-build-isolation",
         "--no-index", "."], cwd=clean_copy, env=pip_environment(), timeout=PIP_SECONDS)
    check_installed(venv, tmp_path / "scratch")
    run([str(venv / "bin" / "python"), "-m", "pip", "uninstall", "--yes", "audio_metrics_lite"],
        cwd=tmp_path, env=pip_environment())
    assert files_below(venv) == before


def test_wheel_is_self_contained(clean_copy: Path, tmp_path: Path) -> None:
    if not PROGRAM:
        pytest.skip("AML_PROGRAM does not name the audio-metrics program")
    wheels = tmp_path / "wheels"
    run([sys.executable, "-m", "pip", "wheel", "--no-build-isolation", "--no-index",
         "--no-deps", "--wheel-dir", str(wheels), "."], cwd=clean_copy, env=pip_environment(),
        timeout=PIP_SECONDS)
    (wheel,) = wheels.glob("audio_metrics_lite-*.whl")
    listing = run(["unzip", "-l", str(wheel)], cwd=tmp_path, env=pip_environment()).stdout
    for inside in ("audio_metrics_lite/libaudio_metrics_lite.so",
                   "audio_metrics_lite/report.schema.json",
                   "audio_metrics_lite/config.schema.json",
                   "audio_metrics_lite/dashboard/template.html",
                   "audio_metrics_lite/py.typed"):
        assert inside.encode() in listing, inside
    with zipfile.ZipFile(wheel) as archive:
        (extension,) = [name for name in archive.namelist()
                        if name.startswith("audio_metrics_lite/_native") and name.endswith(".so")]
        archive.extract(extension, tmp_path / "unpacked")
        entry_points = archive.read(next(name for name in archive.namelist()
                                         if name.endswith(".dist-info/entry_points.txt")))
    assert b"audio-metrics-catalog = audio_metrics_lite.catalog.cli:main" in entry_points
    dynamic = run(["readelf", "-d", str(tmp_path / "unpacked" / extension)], cwd=tmp_path,
                  env=pip_environment()).stdout.decode()
    runpath = next(line for line in dynamic.splitlines() if "RUNPATH" in line)
    assert "[$ORIGIN:" in runpath or "[$ORIGIN]" in runpath, runpath

    venv = make_venv(tmp_path / "venv")
    run([str(venv / "bin" / "python"), "-m", "pip", "install", "--no-index", str(wheel)],
        cwd=tmp_path, env=pip_environment(), timeout=PIP_SECONDS)
    check_installed(venv, tmp_path / "scratch")

