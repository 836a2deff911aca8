"""Data frames: the columns of the CSV they stand for, and every value equal
to its cell read back."""

from __future__ import annotations

import csv
import io
import os
import subprocess
import sys
from pathlib import Path
from typing import Any

import numpy as np
import pandas
import pytest
import soundfile

import audio_metrics_lite as aml
from audio_metrics_lite.catalog import StoreError, read_frame

RUN_SECONDS = 120


@pytest.fixture(scope="module")
def audio_files(tmp_path_factory: pytest.TempPathFactory) -> list[str]:
    """A tone, a clipped stereo tone (tags), silence (values the report lacks)
    and a file that is no audio (an error row)."""
    folder = tmp_path_factory.mktemp("audio")
    t = np.arange(66150) / 44100
    tone = 0.3 * np.sin(2 * np.pi * 440 * t)
    clipped = np.clip(1.5 * np.sin(2 * np.pi * 220 * t), -1, 1)
    soundfile.write(folder / "a_tone.wav", tone, 44100, subtype="PCM_16")
    soundfile.write(folder / "b_clipped.flac", np.stack([clipped, 0.5 * clipped], axis=1), 44100,
                    subtype="PCM_24")
    soundfile.write(folder / "c_silence.wav", np.zeros(44100), 44100, subtype="PCM_16")
    (folder / "d_broken.wav").write_bytes(b"RIFF\x10\x00\x00\x00WAVEjunk")
    return sorted(str(path) for path in folder.iterdir())


def catalog(*arguments: str) -> bytes:
    done = subprocess.run([sys.executable, "-m", "audio_metrics_lite.catalog", *arguments],
                          capture_output=True, timeout=RUN_SECONDS)
    assert done.returncode in (0, 1, 3), done.stderr.decode(errors="replace")
    return done.stdout


@pytest.fixture(scope="module")
def stores(audio_files: list[str], tmp_path_factory: pytest.TempPathFactory) -> dict[str, str]:
    """One store scanned with the true peak and no target, one with --target ebu."""
    folder = tmp_path_factory.mktemp("stores")
    made = {"plain": str(folder / "plain.sqlite"), "ebu": str(folder / "ebu.sqlite")}
    catalog("scan", *audio_files, "--db", made["plain"], "--workers", "1", "--no-progress",
            "--true-peak")
    catalog("scan", *audio_files, "--db", made["ebu"], "--workers", "1", "--no-progress",
            "--target", "ebu")
    return made


def cell_equals(value: Any, cell: str) -> bool:
    """A frame's value against its CSV cell, by the cell's own rules."""
    if value is None or (isinstance(value, float) and np.isnan(value)):
        return cell == ""
    if isinstance(value, (bool, np.bool_)):
        return cell == ("true" if value else "false")
    if isinstance(value, (int, float, np.integer, np.floating)):
        return float(cell) == value
    if isinstance(value, list):
        pieces = cell.split(";") if cell else []
        return len(pieces) == len(value) and all(map(cell_equals, value, pieces))
    # Text is text, never a number left unparsed.
    return isinstance(value, str) and cell == value and not is_number(cell)


def is_number(text: str) -> bool:
    try:
        float(text)
    except ValueError:
        return False
    return True


def assert_frame_is_the_csv(frame: pandas.DataFrame, csv_text: bytes) -> None:
    header, *rows = list(csv.reader(io.StringIO(csv_text.decode())))
    assert list(frame.columns) == header
    assert len(frame) == len(rows)
    for (_, row), cells in zip(frame.iterrows(), rows):
        for column, cell in zip(header, cells):
            assert cell_equals(row[column], cell), (row["file"], column, row[column], cell)


@pytest.mark.parametrize("store", ["plain", "ebu"])
def test_store_frame_is_its_csv_export(stores: dict[str, str], store: str) -> None:
    frame = read_frame(stores[store])
    assert_frame_is_the_csv(frame, catalog("export", "--db", stores[store], "--format", "csv"))
    assert frame["loudness.integrated_loudness"].dtype == np.float64
    assert frame["audio_params.sample_rate"].dropna().tolist() == [44100, 44100, 44100]
    tags = frame.set_index("file")["anomaly_info.tag"]
    assert isinstance(tags.iloc[1], list) and "clipping" in tags.iloc[1]
    assert frame["error"].notna().tolist() == [False, False, False, True]
    assert ("target.pass" in frame.columns) == (store == "ebu")


def test_store_frame_judged_against_a_target_is_a_scan_with_it(stores: dict[str, str]) -> None:
    pandas.testing.assert_frame_equal(read_frame(stores["plain"], target="ebu"),
                                      read_frame(stores["ebu"]))


def test_results_frame_is_the_programs_csv(audio_files: list[str]) -> None:
    program = os.environ.get("AML_PROGRAM", "")
    if not program:
        pytest.skip("AML_PROGRAM does not name the audio-metrics program")
    named = [*audio_files, str(Path(audio_files[0]).with_name("missing.wav"))]
    expected = subprocess.run([program, "--format", "csv", *named], capture_output=True,
                              timeout=RUN_SECONDS).stdout
    frame = aml.frame(aml.analyse_files_details(named, jobs=2))
    assert_frame_is_the_csv(frame, expected)
    assert frame["error"].tolist()[-1] == "no such file"
    # Bare reports: the same columns, with no length, warnings or source.
    bare = aml.frame(aml.analyse_files(named, jobs=2))
    assert list(bare.columns) == list(frame.columns)
    assert bare["duration"].isna().all() and bare["source.codec"].isna().all()
    report_columns = [column for column in frame.columns
                      if column.split(".")[0] not in ("duration", "source", "warnings")]
    pandas.testing.assert_frame_equal(bare[report_columns], frame[report_columns])


def test_read_frame_refuses_what_is_no_store(tmp_path: Path) -> None:
    with pytest.raises(FileNotFoundError, match="no such catalog store"):
        read_frame(tmp_path / "missing.sqlite")
    (tmp_path / "notes.txt").write_text("not a database, only text\n" * 100)
    with pytest.raises(StoreError):
        read_frame(tmp_path / "notes.txt")


def test_frames_without_pandas_name_the_package(monkeypatch: pytest.MonkeyPatch,
                                                stores: dict[str, str]) -> None:
    monkeypatch.setitem(sys.modules, "pandas", None)
    for make in (lambda: aml.frame([]), lambda: read_frame(stores["plain"])):
        with pytest.raises(ImportError, match="python3-pandas"):
            make()


def test_importing_the_package_leaves_pandas_alone() -> None:
    script = ("import sys, audio_metrics_lite, audio_metrics_lite.catalog\n"
              "assert 'pandas' not in sys.modules\n")
    subprocess.run([sys.executable, "-c", script], check=True, timeout=RUN_SECONDS)
