"""The schemas reject broken documents and accept the shapes the library writes."""

import copy
import json
import os
import pathlib
from typing import Any, Callable

import jsonschema
import pytest

# Beside this file; pytest puts its folder on the path.
from check_documents import order_errors, without_ignored_business_keys

FIXTURES = pathlib.Path(__file__).parent / "fixtures"


def validator(variable: str) -> jsonschema.Draft202012Validator:
    schema = json.loads(pathlib.Path(os.environ[variable]).read_text(encoding="utf-8"))
    jsonschema.Draft202012Validator.check_schema(schema)
    return jsonschema.Draft202012Validator(schema)


REPORT = validator("AML_REPORT_SCHEMA")
CONFIG = validator("AML_CONFIG_SCHEMA")


def fixture(name: str) -> Any:
    return json.loads((FIXTURES / name).read_text(encoding="utf-8"))


def edited(name: str, edit: Callable[[Any], None]) -> Any:
    document = copy.deepcopy(fixture(name))
    edit(document)
    return document


def true_peak(section: dict, *channels: str) -> None:
    section["true_peak"] = -1.0
    for channel in channels:
        section["true_peak_" + channel] = -1.0


# (case, fixture, edit, valid)
REPORT_CASES = [
    ("stereo as written", "stereo_report.json", lambda r: None, True),
    ("mono as written", "mono_report.json", lambda r: None, True),
    ("non-finite value written as null", "stereo_report.json",
     lambda r: r["loudness"].update(integrated_loudness=None), True),
    ("pure silence: no anomaly_info", "stereo_report.json", lambda r: r.pop("anomaly_info"), True),
    ("cutoff section without a record", "mono_report.json",
     lambda r: r.update(cutoff_frequency=None), True),
    ("every measurement off", "stereo_report.json",
     lambda r: [r.pop(k) for k in ("clipping", "loudness", "phase_check", "rms_stats",
                                   "cutoff_frequency")], True),
    ("stereo true peak", "stereo_report.json",
     lambda r: true_peak(r["loudness"], "left", "right"), True),
    ("mono true peak", "mono_report.json", lambda r: true_peak(r["loudness"], "left"), True),
    ("check switched off", "stereo_report.json",
     lambda r: [r["anomaly_info"]["score"].pop("score_peak"),
                r["anomaly_info"]["score_mean"].pop("score_mean_peak")], True),
    ("missing key", "stereo_report.json", lambda r: r["rms_stats"].pop("peak"), False),
    ("missing right key in stereo", "stereo_report.json",
     lambda r: r["cutoff_frequency"].pop("rel_right"), False),
    ("missing version", "mono_report.json", lambda r: r.pop("version"), False),
    ("added key", "stereo_report.json", lambda r: r["loudness"].update(extra=1.0), False),
    ("added section", "mono_report.json", lambda r: r.update(extra={}), False),
    ("right key in mono", "mono_report.json", lambda r: r["rms_stats"].update(right_total=-20.0),
     False),
    ("phase section in mono", "mono_report.json",
     lambda r: r.update(phase_check=fixture("stereo_report.json")["phase_check"]), False),
    ("stereo true peak without the right channel", "stereo_report.json",
     lambda r: true_peak(r["loudness"], "left"), False),
    ("true peak without its channel", "mono_report.json", lambda r: true_peak(r["loudness"]),
     False),
    ("score without its mean", "stereo_report.json",
     lambda r: r["anomaly_info"]["score_mean"].pop("score_mean_peak"), False),
    ("text for a number", "stereo_report.json",
     lambda r: r["loudness"].update(integrated_loudness="-23"), False),
    ("number for a flag", "stereo_report.json",
     lambda r: r["phase_check"].update(has_phase_issue=0), False),
    ("fractional sample rate", "mono_report.json",
     lambda r: r["audio_params"].update(sample_rate=44100.5), False),
    ("score above 1", "stereo_report.json",
     lambda r: r["anomaly_info"]["score"].update(score_peak=1.5), False),
    ("unknown tag", "stereo_report.json", lambda r: r["anomaly_info"]["tag"].append("hum"), False),
    ("unknown worst type", "stereo_report.json",
     lambda r: r["anomaly_info"]["score"].update(worst_type="hum"), False),
]


@pytest.mark.parametrize("case, name, edit, valid", REPORT_CASES, ids=[c[0] for c in REPORT_CASES])
def test_report_schema(case: str, name: str, edit: Callable[[Any], None], valid: bool) -> None:
    assert REPORT.is_valid(edited(name, edit)) == valid, case


def alg(document: list) -> dict:
    return document[0]["param"]


def business(document: list) -> dict:
    return document[1]["param"]


CONFIG_CASES = [
    ("as the program writes it", lambda c: None, True),
    ("only the required keys", lambda c: c[0].update(param={"sample_rate": 8000, "num_channel": 1,
                                                             "max_block_size": 256}), True),
    ("without business_param", lambda c: c.pop(), True),
    ("true peak on", lambda c: alg(c).update(true_peak=True), True),
    ("other elements are ignored", lambda c: c.append({"type": "note", "text": "x"}), True),
    ("missing max_block_size", lambda c: alg(c).pop("max_block_size"), False),
    ("no alg_param", lambda c: c.pop(0), False),
    ("three channels", lambda c: alg(c).update(num_channel=3), False),
    ("sample rate too low for a block", lambda c: alg(c).update(sample_rate=43), False),
    ("number for a switch", lambda c: alg(c).update(clipping=1), False),
    ("text for the duration", lambda c: alg(c).update(duration="10"), False),
    ("misspelt key", lambda c: alg(c).update(cutoff_frequency=True), False),
    ("business key not a boolean", lambda c: business(c).update(enable_noise="yes"), False),
    ("unknown business key", lambda c: business(c).update(enable_hum=True), False),
]


@pytest.mark.parametrize("case, edit, valid", CONFIG_CASES, ids=[c[0] for c in CONFIG_CASES])
def test_config_schema(case: str, edit: Callable[[Any], None], valid: bool) -> None:
    assert CONFIG.is_valid(edited("config.json", edit)) == valid, case


def test_config_as_top_level_object() -> None:
    members = {"a": fixture("config.json")[0], "b": fixture("config.json")[1]}
    assert CONFIG.is_valid(members)
    assert not CONFIG.is_valid(fixture("config.json")[0])  # a parameter object alone


def test_key_order_follows_the_schema() -> None:
    report = fixture("stereo_report.json")
    assert list(order_errors(report, REPORT.schema)) == []
    report["loudness"] = dict(reversed(list(report["loudness"].items())))
    assert [e.split(":")[0] for e in order_errors(report, REPORT.schema)] == ["/loudness"]


def test_only_ignored_business_keys_are_forgiven() -> None:
    lenient = edited("config.json", lambda c: business(c).update(enable_noise="yes"))
    assert not CONFIG.is_valid(lenient)
    assert CONFIG.is_valid(without_ignored_business_keys(lenient))
    broken = edited("config.json", lambda c: [business(c).update(enable_noise="yes"),
                                              alg(c).update(clipping=1)])
    assert not CONFIG.is_valid(without_ignored_business_keys(broken))
