"""The dashboard page's Python side: the data it embeds and the template."""

from __future__ import annotations

import json
import math
import os
import re
import struct
import subprocess
from typing import Any

import numpy as np
import pytest
import soundfile as sf

from audio_metrics_lite.dashboard import build_page
from audio_metrics_lite.dashboard._assemble import assemble
from audio_metrics_lite.dashboard._data import compact_number

DATA = re.compile(r'<script type="application/json" id="catalog-data">(.*?)</script>', re.DOTALL)


def embedded(page: str) -> tuple[str, dict[str, Any]]:
    (text,) = DATA.findall(page)
    return text, json.loads(text)


def float32(x: float) -> float:
    return struct.unpack("<f", struct.pack("<f", x))[0]


@pytest.fixture(scope="module")
def report(tmp_path_factory: pytest.TempPathFactory) -> dict[str, Any]:
    """The report the audio-metrics program writes for a short stereo tone."""
    path = tmp_path_factory.mktemp("audio") / "tone.wav"
    t = np.arange(48000 * 2) / 48000
    tone = 0.25 * np.sin(2 * np.pi * 440 * t)
    sf.write(path, np.stack([tone, 0.5 * tone], axis=1), 48000, subtype="PCM_16")
    run = subprocess.run([os.environ["AML_PROGRAM"], str(path)], capture_output=True, text=True,
                         timeout=60, check=True)
    return json.loads(run.stdout)


def row(path: str, report: dict[str, Any] | None, **fields: Any) -> dict[str, Any]:
    return {"path": path, "status": "ok" if report else "error", "error": None if report else "unreadable",
            "report": report, "target": None, "duration": 2.0, "size": 192044,
            "analysed_at": "2026-12-01T09:00:00+00:00", **fields}


@pytest.mark.parametrize("path", [
    "a</script><script>alert(1)</script>.wav",
    "A</SCRIPT >.wav",
    "<!--<script>.wav",
    "line\u2028separator\u2029.wav",
    "ampersand &amp; quote \" backslash \\.wav",
])
def test_file_names_cannot_leave_the_data_element(path: str) -> None:
    page = build_page([row(path, None)], None)
    text, data = embedded(page)
    assert "<" not in text and ">" not in text
    assert data["files"][0]["p"] == path
    assert page.count("<script") == 3  # the data, the chart library, the page's own code


def test_reports_travel_without_losing_a_digit(report: dict[str, Any]) -> None:
    """Every measured value reads back to the single-precision value the library wrote."""
    quiet = json.loads(json.dumps(report))
    quiet["loudness"]["integrated_loudness"] = -300.0
    rows = [row("tone.wav", report), row("quiet.wav", quiet), row("broken.wav", None)]
    _, data = embedded(build_page(rows, None))
    assert len(data["shapes"]) == 1, "reports with one key set share one shape"
    for original, packed in zip(rows, data["files"]):
        if original["report"] is None:
            assert packed["s"] is None
            continue
        keys = [data["keys"][k] for k in data["shapes"][packed["s"]]]
        flat = dict(zip(keys, packed["v"]))
        for key, value in flat.items():
            node = original["report"]
            for part in key.split("."):
                node = node[part]
            if isinstance(node, float):
                assert float32(value) == node, key
            else:
                assert value == node, key


@pytest.mark.parametrize("value, compact", [
    (0.10000000149011612, 0.1),          # a float widened to double
    (-11.82109546661377, -11.821095),
    (4.999999873689376e-05, 5e-05),
    (-300.0, -300.0),
    (1 / 3, 1 / 3),                      # not a single-precision value: kept as is
    (1e300, 1e300),
    (float("nan"), None),
    (float("-inf"), None),
    (True, True),
    (48000, 48000),
    ("dynamic_range,noise", "dynamic_range,noise"),
])
def test_compact_numbers(value: Any, compact: Any) -> None:
    assert compact_number(value) == compact


def test_size_per_file_stays_under_two_kilobytes(report: dict[str, Any]) -> None:
    target = {"name": "ebu", "integrated_loudness": -23.0, "tolerance": 0.5, "max_true_peak": -1.0}
    verdict = {**target, "pass": False, "measured_loudness": -18.2, "measured_true_peak": -0.4,
               "gain_db": -4.8, "gain_db_peak_limited": -4.8,
               "reasons": ["integrated loudness −18.2 LUFS is 4.8 LU above −23 ±0.5",
                           "true peak −0.4 dBTP is above −1"]}
    rows = [row(f"label/artist {i:04d}/album/track {i:02d} - a fairly long title.flac", report, target=verdict)
            for i in range(1000)]
    fixed = len(build_page([], target).encode())
    per_file = (len(build_page(rows, target).encode()) - fixed) / len(rows)
    assert per_file < 2048, per_file


def test_page_loads_nothing_from_outside() -> None:
    page = build_page([], None)
    csp = re.search(r'<meta http-equiv="Content-Security-Policy" content="([^"]+)">', page)
    assert csp and "default-src 'none'" in csp.group(1)
    assert page.index("Content-Security-Policy") < page.index("<script")
    for pattern in (r"<(script|img|link|iframe)[^>]*\s(src|href)\s*=", r"@import", r"url\(\s*['\"]?(https?:|//)"):
        assert not re.search(pattern, page, re.IGNORECASE), pattern


@pytest.mark.parametrize("part, text", [
    ("chart_js", "var s = '</script><script>alert(1)';"),
    ("page_css", "body { } </style>"),
    ("page_js", "// <!-- an old-style comment"),
    ("page_js", "const data = '@@CATALOG_DATA@@';"),
])
def test_assembly_refuses_parts_that_would_break_the_page(part: str, text: str) -> None:
    markup = "@@CHART_LIBRARY_CSS@@ @@PAGE_CSS@@ @@CHART_LIBRARY_JS@@ @@PAGE_JS@@ @@CATALOG_DATA@@"
    parts = {"chart_css": "", "page_css": "", "chart_js": "", "page_js": "", part: text}
    with pytest.raises(ValueError):
        assemble(markup, parts)


def test_target_and_verdicts_are_carried() -> None:
    target = {"name": "podcast", "integrated_loudness": -16.0, "tolerance": 1.0, "max_true_peak": -1.0}
    verdict = {**target, "pass": True, "measured_loudness": -16.2, "measured_true_peak": -2.5,
               "gain_db": 0.2, "gain_db_peak_limited": 0.2, "reasons": []}
    _, data = embedded(build_page([row("a.wav", {"version": "1.4.3"}, target=verdict)], target))
    assert data["target"] == target
    assert data["files"][0]["t"] == verdict
    assert math.isclose(data["files"][0]["d"], 2.0)
