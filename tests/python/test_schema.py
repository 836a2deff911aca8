"""The package's documents and reports follow the published schemas."""

from __future__ import annotations

import json
from pathlib import Path

import numpy as np
import pytest

import audio_metrics_lite as aml

jsonschema = pytest.importorskip("jsonschema")

DOCS = Path(__file__).resolve().parents[2] / "docs"


def schema(name: str) -> dict:
    path = DOCS / name
    if not path.exists():
        pytest.skip(f"docs/{name} is not in this tree")
    return json.loads(path.read_text())


@pytest.mark.parametrize("channels, options", [
    (1, {}),
    (2, dict(only=["loudness"], business={"enable_noise": False}, duration=2.5,
             true_peak=True, max_block_size=512)),
])
def test_documents_and_reports_follow_the_schemas(make_audio_file, channels, options):
    config_schema = schema("config.schema.json")
    report_schema = schema("report.schema.json")
    samples = np.random.default_rng(channels).standard_normal((48000, channels)) * 0.1
    with aml.Engine(48000, channels, **options) as engine:
        jsonschema.validate(json.loads(engine.config), config_schema)
        engine.process(samples)
        engine.tail()
        jsonschema.validate(engine.report(), report_schema)
    path = make_audio_file("take.flac", 44100, channels, seconds=0.5)
    jsonschema.validate(aml.analyse_file(path, **{k: v for k, v in options.items()
                                                  if k != "duration"}), report_schema)
