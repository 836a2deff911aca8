"""Delivery-target rules: parsing and verdicts."""

from __future__ import annotations

import pytest

from audio_metrics_lite._target import (PRESETS, VERDICT_KEYS, Target, evaluate, parse_target,
                                        verdict_text)


# The rules are the program's (tools/report_rules, tested there); these
# only show that the wrapper carries targets, refusals and verdicts across.

@pytest.mark.parametrize("text, expected", [
    ("ebu", Target("ebu", -23.0, 0.5, -1.0)),
    ("-18:0.5:-2", Target("-18:0.5:-2", -18.0, 0.5, -2.0)),
])
def test_targets_parse(text, expected):
    assert parse_target(text) == expected


@pytest.mark.parametrize("text, message", [
    ("loud", "target wants ebu, atsc, streaming, podcast or LUFS"),
    ("-18:-1", "the tolerance must be a number of LU from 0 up, not '-1'"),
])
def test_unusable_targets_are_refused(text, message):
    with pytest.raises(ValueError, match=message):
        parse_target(text)


def test_a_verdict_in_the_programs_keys_and_digits():
    verdict = evaluate(parse_target("ebu"), {"loudness": {"integrated_loudness": -18.2,
                                                          "true_peak": -0.5}}, 10.0)
    assert list(verdict) == list(VERDICT_KEYS)
    assert verdict["pass"] is False
    assert verdict["reasons"] == ["integrated loudness -18.2 LUFS is 4.8 LU above -23 \u00b10.5",
                                  "true peak -0.5 dBTP is 0.5 dB above -1 dBTP"]
    assert verdict["gain_db"] == pytest.approx(-4.8)
    assert {key: verdict[key] for key in ("name", "integrated_loudness", "tolerance",
                                          "max_true_peak")} == parse_target("ebu").as_dict()
    assert '"integrated_loudness":-23,' in verdict_text(parse_target("ebu"), "{}", None)
    short = evaluate(parse_target("podcast"), {"loudness": {"integrated_loudness": -16.0}}, 0.3)
    assert short["reasons"][0] == "shorter than one 400 ms gating block"


def test_presets_are_the_documented_ones():
    assert list(PRESETS) == ["ebu", "atsc", "streaming", "podcast"]
