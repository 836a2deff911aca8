"""Delivery-target rules: parsing and verdicts."""

from __future__ import annotations

import pytest

from audio_metrics_lite._target import PRESETS, VERDICT_KEYS, Target, evaluate, parse_target


@pytest.mark.parametrize("text, expected", [
    ("ebu", Target("ebu", -23.0, 0.5, -1.0)),
    ("atsc", Target("atsc", -24.0, 2.0, -2.0)),
    ("streaming", Target("streaming", -14.0, 1.0, -1.0)),
    ("podcast", Target("podcast", -16.0, 1.0, -1.0)),
    ("-18", Target("-18", -18.0, 1.0, -1.0)),
    ("-18:2", Target("-18:2", -18.0, 2.0, -1.0)),
    ("-18:0.5:-2", Target("-18:0.5:-2", -18.0, 0.5, -2.0)),
    ("-18:0", Target("-18:0", -18.0, 0.0, -1.0)),
])
def test_targets_parse(text, expected):
    assert parse_target(text) == expected


@pytest.mark.parametrize("text, message", [
    ("loud", "target wants ebu, atsc, streaming, podcast or LUFS"),
    ("EBU", "not 'EBU'"),
    ("", "target wants"),
    (" -18", "target wants"),
    ("-18:1:-1:0", "target wants"),
    ("nan", "target wants"),
    ("-18:-1", "the tolerance must be a number of LU from 0 up, not '-1'"),
    ("-18:", "the tolerance must be"),
    ("-18:1:inf", "the true-peak limit must be a number of dBTP, not 'inf'"),
])
def test_unusable_targets_are_refused(text, message):
    with pytest.raises(ValueError, match=message):
        parse_target(text)


def report(loudness, true_peak=None):
    section = {"integrated_loudness": loudness}
    if true_peak is not None:
        section["true_peak"] = true_peak
    return {"loudness": section}


SECOND = 48000


@pytest.mark.parametrize("target, measured, true_peak, frames, passed, reasons, gain, limited", [
    ("ebu", -23.4, -3.0, 10 * SECOND, True, [], 0.4, 0.4),
    ("ebu", -18.2, -0.5, 10 * SECOND, False,
     ["integrated loudness -18.2 LUFS is 4.8 LU above -23 \u00b10.5",
      "true peak -0.5 dBTP is 0.5 dB above -1 dBTP"], -4.8, -4.8),
    ("streaming", -20.0, -6.0, 10 * SECOND, False,
     ["integrated loudness -20.0 LUFS is 6.0 LU below -14 \u00b11"], 6.0, 5.0),
    ("podcast", -300.0, -300.0, 10 * SECOND, False,
     ["no integrated loudness (silent or below the gates)"], None, None),
    ("podcast", -300.0, -20.0, 4 * SECOND // 10 - 1, False,
     ["shorter than one 400 ms gating block"], None, None),
    # Exactly one gating block is long enough; the tolerance's edge still passes.
    ("-20:1", -21.0, -3.0, 4 * SECOND // 10, True, [], 1.0, 1.0),
    # Without a true peak the file cannot be shown to meet the ceiling.
    ("-20:1", -20.0, None, SECOND, False, ["no true peak measured"], 0.0, None),
])
def test_verdicts(target, measured, true_peak, frames, passed, reasons, gain, limited):
    verdict = evaluate(parse_target(target), report(measured, true_peak), frames / SECOND)
    assert list(verdict) == list(VERDICT_KEYS)
    assert verdict["pass"] is passed
    assert verdict["reasons"] == reasons
    assert verdict["gain_db"] == pytest.approx(gain)
    assert verdict["gain_db_peak_limited"] == pytest.approx(limited)
    assert (verdict["measured_loudness"], verdict["measured_true_peak"]) == (measured, true_peak)
    assert {key: verdict[key] for key in ("name", "integrated_loudness", "tolerance",
                                          "max_true_peak")} == parse_target(target).as_dict()


def test_presets_are_the_documented_ones():
    assert sorted(PRESETS) == ["atsc", "ebu", "podcast", "streaming"]
