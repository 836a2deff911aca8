"""Discovery, the store, export and query, without a cluster."""

from __future__ import annotations

import csv
import io
import json
import sqlite3
import sys
import types

import pytest

from audio_metrics_lite import report_revision
from audio_metrics_lite.catalog import (SCHEMA_VERSION, CatalogStore, FileRecord, StoreError,
                                        find_audio_files)
from audio_metrics_lite.catalog.discovery import discover_audio_files
from audio_metrics_lite.catalog import analysis, cli
from audio_metrics_lite.catalog import store as store_module
from audio_metrics_lite._target import VERDICT_KEYS, parse_target, verdict_text
from audio_metrics_lite.catalog.export import (choose_columns, delimited_row, jsonl_line,
                                               table_columns, write_csv)
from audio_metrics_lite.catalog.query import describe
from conftest import run_cli

REPORT = ('{"anomaly_info":{"score":{"score_clipping":1.0,"worst_score":1.0,'
          '"worst_type":"clipping"},"score_mean":{"score_mean_clipping":1.0,'
          '"score_mean_worst_score":1.0,"score_mean_worst_type":"clipping"},'
          '"tag":["clipping","peak"]},"audio_params":{"num_channel":1,"sample_rate":48000},'
          '"clipping":{"peak_rate_left":0.10000000149011612,"rate":4.999999873689376e-05},'
          '"loudness":{"integrated_loudness":-300.0,"true_peak":null},"version":"1.4.3"}')


def record(path: str, *, status: str = "ok", report: str = REPORT, worst: float = 1.0,
           tags=("clipping", "peak"), target=None, warnings=(),
           revision="r1") -> FileRecord:
    text = report.replace('"worst_score":1.0', f'"worst_score":{worst}')
    text = text.replace('["clipping","peak"]', json.dumps(list(tags), separators=(",", ":")))
    return FileRecord(path=path, size=10, mtime_ns=20, sha256="ab" * 32, config_hash="c",
                      library_version="1.4.3", status=status,
                      error=None if status == "ok" else "no such file",
                      report=text if status == "ok" else None, target=target,
                      duration=2.5, analysed_at="2026-01-01T00:00:00.000+00:00",
                      warnings=list(warnings) if status == "ok" else None,
                      report_revision=revision)


def test_discovery_finds_audio_files_recursively_sorted_and_unique(tmp_path):
    for name in ["b/Take.WAV", "a/x.flac", "a/deep/y.ogg", "a/readme.txt", "c.mp3", ".hid/z.aiff",
                 "d/v.m4a", "d/clip.webm", "d/cover.jpg"]:
        (tmp_path / name).parent.mkdir(parents=True, exist_ok=True)
        (tmp_path / name).write_bytes(b"")
    named = tmp_path / "a" / "readme.txt"
    found = find_audio_files([tmp_path, tmp_path / "a", named])
    # The rule of audio-metrics -r: hidden folders left out, a named file kept.
    assert found == sorted(str(tmp_path / name) for name in
                           ["a/deep/y.ogg", "a/readme.txt", "a/x.flac", "b/Take.WAV", "c.mp3",
                            "d/clip.webm", "d/v.m4a"])
    discovery = discover_audio_files([tmp_path])
    assert discovery.not_audio == sorted([str(tmp_path / "a/readme.txt"),
                                          str(tmp_path / "d/cover.jpg")])
    assert discovery.skipped_line() == "2 files skipped, not audio: readme.txt, cover.jpg"
    with pytest.raises(FileNotFoundError, match="missing"):
        find_audio_files([tmp_path / "missing"])


def test_store_replaces_rows_and_keeps_tags_in_step(tmp_path):
    db = str(tmp_path / "catalog.sqlite")
    with CatalogStore(db) as store:
        store.write([record("/a.wav"), record("/b.wav", status="error")])
        store.write([record("/a.wav", tags=("noise",), worst=0.5)])
        assert [r.path for r in store.query(tag="noise")] == ["/a.wav"]
        assert store.query(tag="clipping") == []
        assert [r.path for r in store.query(failed=True)] == ["/b.wav"]
        assert store.fingerprints("r1") == {"/a.wav": (10, 20, "c")}
    connection = sqlite3.connect(db)
    assert connection.execute("PRAGMA journal_mode").fetchone()[0] == "wal"
    assert connection.execute("SELECT count(*) FROM file_tags").fetchone()[0] == 1


def test_query_worst_orders_by_score_then_path(tmp_path):
    with CatalogStore(str(tmp_path / "c.sqlite")) as store:
        store.write([record("/c.wav", worst=0.2), record("/b.wav", worst=0.9),
                     record("/a.wav", worst=0.9), record("/e.wav", status="error")])
        assert [r.path for r in store.query(worst=2)] == ["/a.wav", "/b.wav"]
        assert [r.path for r in store.query(worst=10)] == ["/a.wav", "/b.wav", "/c.wav"]


def test_stores_of_another_version_or_kind_are_refused(tmp_path):
    other = tmp_path / "other.sqlite"
    sqlite3.connect(other).execute("PRAGMA user_version = 7")
    foreign = tmp_path / "foreign.sqlite"
    with sqlite3.connect(foreign) as connection:
        connection.execute("CREATE TABLE songs (x)")
    garbage = tmp_path / "garbage.sqlite"
    garbage.write_bytes(b"this is not a database at all" * 100)
    for path in (other, foreign, garbage):
        with pytest.raises(StoreError):
            CatalogStore(str(path))
    for command in (["query"], ["export"], ["report", "--html", str(tmp_path / "p.html")]):
        result = run_cli(*command, "--db", str(tmp_path / "absent.sqlite"))
        assert result.returncode == 2
        assert result.stderr == f"audio-metrics-catalog: {tmp_path}/absent.sqlite: no such file\n"
        assert not (tmp_path / "absent.sqlite").exists()


def _store_of_version(db: str, version: int) -> None:
    """A store with one ok row as version ``version`` wrote it."""
    with CatalogStore(db) as store:
        store.write([record("/a.wav")])
    with sqlite3.connect(db) as connection:
        if version < 4:  # no source yet
            connection.execute("ALTER TABLE files DROP COLUMN source")
        if version < 3:  # no report revision yet
            connection.execute("ALTER TABLE files DROP COLUMN report_revision")
        if version < 2:  # no warnings yet
            connection.execute("ALTER TABLE files DROP COLUMN warnings")
        connection.execute(f"PRAGMA user_version = {version}")


def _user_version(db: str) -> int:
    with sqlite3.connect(db) as connection:
        return connection.execute("PRAGMA user_version").fetchone()[0]


@pytest.mark.parametrize("version", [1, 2])
def test_older_stores_are_migrated_and_their_rows_analysed_again(tmp_path, version):
    db = str(tmp_path / "old.sqlite")
    _store_of_version(db, version)
    with CatalogStore(db, create=False) as store:
        [kept] = store.records()
        assert (kept.path, kept.status, kept.report_revision) == ("/a.wav", "ok", None)
        assert (kept.warnings is None) == (version == 1)
        assert store.fingerprints("r1") == {}, "a kept row of no revision is no reason to skip"
        assert jsonl_line(kept) == '{"file":"/a.wav","report":' + REPORT + '}'
        store.write([record("/a.wav", warnings=["contains 3 NaN or infinite samples"])])
        assert store.fingerprints("r1") == {"/a.wav": (10, 20, "c")}
        assert store.warned_paths() == {"/a.wav"}
    assert _user_version(db) == SCHEMA_VERSION


def test_a_version_3_store_keeps_its_rows_without_a_source(tmp_path):
    db = str(tmp_path / "old.sqlite")
    _store_of_version(db, 3)
    with CatalogStore(db, create=False) as store:
        [kept] = store.records()
        assert (kept.report_revision, kept.source) == ("r1", None)
        assert store.fingerprints("r1") == {"/a.wav": (10, 20, "c")}
        assert jsonl_line(kept) == '{"file":"/a.wav","report":' + REPORT + '}'
    assert _user_version(db) == SCHEMA_VERSION


# A statement that fails, run after the step's own statements and before
# its version number is set: an interruption at the worst moment.
_FAILING = "INSERT INTO no_such_table VALUES (1)"


@pytest.mark.parametrize("start, failing_step, left_at", [
    (0, "schema", 0),    # a new store: nothing left behind
    (1, 2, 1),           # the first of two steps
    (1, 3, 2),           # the second: the first one stays done
    (2, 3, 2),
    (2, 4, 3),           # the last step of two
])
def test_an_interrupted_migration_leaves_the_previous_version(tmp_path, monkeypatch, start,
                                                              failing_step, left_at):
    db = str(tmp_path / "store.sqlite")
    if start:
        _store_of_version(db, start)
    if failing_step == "schema":
        monkeypatch.setattr(store_module, "_SCHEMA", (*store_module._SCHEMA, _FAILING))
    else:
        steps = dict(store_module._MIGRATIONS)
        steps[failing_step] = (*steps[failing_step], _FAILING)
        monkeypatch.setattr(store_module, "_MIGRATIONS", steps)
    with pytest.raises(sqlite3.OperationalError, match="no such table"):
        CatalogStore(db)
    assert _user_version(db) == left_at
    with sqlite3.connect(db) as connection:
        columns = {row[1] for row in connection.execute("PRAGMA table_info(files)")}
        tables = {row[0] for row in connection.execute(
            "SELECT name FROM sqlite_master WHERE type = 'table'")}
    assert ("warnings" in columns) == (left_at >= 2)
    assert ("report_revision" in columns) == (left_at >= 3)
    assert "source" not in columns
    assert tables == (set() if left_at == 0 else {"files", "file_tags"})
    monkeypatch.undo()
    with CatalogStore(db) as store:  # the next open completes it
        assert [r.path for r in store.records()] == ([] if start == 0 else ["/a.wav"])
        store.write([record("/b.wav")])
    assert _user_version(db) == SCHEMA_VERSION


def test_rows_of_another_report_revision_are_told_apart(tmp_path, capsys):
    db = str(tmp_path / "c.sqlite")
    current = report_revision()
    with CatalogStore(db) as store:
        store.write([record("/new.wav", revision=current),
                     record("/old.wav", revision="0" * 64),
                     record("/older.wav", revision=None)])
        assert set(store.fingerprints(current)) == {"/new.wav"}
    for which, paths in [("current", ["/new.wav"]), ("stale", ["/old.wav", "/older.wav"]),
                         ("0" * 64, ["/old.wav"])]:
        assert cli.main(["query", "--db", db, "--revision", which]) == 0
        assert [line.split("\t")[0] for line in capsys.readouterr().out.splitlines()] == paths
        assert cli.main(["export", "--db", db, "--revision", which]) == 0
        assert [json.loads(line)["file"] for line in
                capsys.readouterr().out.splitlines()] == paths


def test_query_lists_target_misses_and_warned_files(tmp_path, capsys):
    db = str(tmp_path / "c.sqlite")
    with CatalogStore(db) as store:
        store.write([record("/pass.wav", target='{"name":"ebu","pass":true}'),
                     record("/miss.wav", target='{"name":"ebu","pass":false}'),
                     record("/warned.wav", warnings=["cut short"],
                            target='{"name":"ebu","pass":false}'),
                     record("/clean.wav"), record("/failed.wav", status="error")])
    for args, paths in [(["--missed"], ["/miss.wav", "/warned.wav"]),
                        (["--warnings"], ["/warned.wav"]),
                        (["--missed", "--warnings"], ["/warned.wav"])]:
        assert cli.main(["query", "--db", db, *args]) == 0
        assert [line.split("\t")[0] for line in capsys.readouterr().out.splitlines()] == paths


def test_jsonl_lines_splice_the_stored_texts():
    verdict = '{"name":"ebu","pass":false}'
    assert jsonl_line(record("/a \"b\".wav", target=verdict)) == \
        '{"file":"/a \\"b\\".wav","report":' + REPORT + ',"target":' + verdict + '}'
    assert jsonl_line(record("/t.wav", target=verdict, warnings=["truncated: 1 of 2", "ü"])) == \
        ('{"file":"/t.wav","report":' + REPORT + ',"target":' + verdict +
         ',"warnings":["truncated: 1 of 2","ü"]}')
    assert jsonl_line(record("/x.wav", status="error")) == \
        '{"file":"/x.wav","error":"no such file"}'


def test_csv_columns_follow_the_schema_and_keep_the_numbers_as_written():
    columns = table_columns(with_target=True)
    report_columns = columns[3:columns.index("source.container")]
    assert columns[:3] == ["file", "duration", "sha256"] and columns[-2:] == ["warnings", "error"]
    assert report_columns[0].startswith("anomaly_info.score.") and report_columns[-1] == "version"
    assert "clipping.rate" in columns and "audio_params.sample_rate" in columns
    assert columns[columns.index("source.container"):columns.index("target.name")] == [
        "source.container", "source.codec", "source.bit_rate", "source.sample_rate",
        "source.channels", "source.frames"]
    assert columns[columns.index("target.name"):-2] == [f"target.{key}" for key in VERDICT_KEYS]
    verdict = json.dumps({"name": "ebu", "pass": False, "gain_db": -4.800000000000001,
                          "reasons": ["too loud", "too \"hot\""]})
    out = io.StringIO(newline="")
    write_csv([record("/a.wav", target=verdict, warnings=["truncated: 1 of 2 frames"]),
               record("/b,c.wav", status="error")], out, with_target=True)
    text = out.getvalue()
    assert text.count("\r\n") == 3 and "\n" not in text.replace("\r\n", "")
    table = list(csv.reader(io.StringIO(text, newline="")))
    assert table[0] == columns
    row = dict(zip(table[0], table[1]))
    assert (row["duration"], row["sha256"]) == ("2.5", "ab" * 32)
    assert row["warnings"] == "truncated: 1 of 2 frames", "a damaged file's row says so"
    assert row["clipping.rate"] == "4.999999873689376e-05"
    assert row["clipping.peak_rate_left"] == "0.10000000149011612"
    assert row["loudness.integrated_loudness"] == "-300.0"
    assert row["loudness.true_peak"] == "" and row["phase_check.rms_after_downmix"] == ""
    assert row["anomaly_info.tag"] == "clipping;peak"
    assert (row["version"], row["error"]) == ("1.4.3", "")
    assert (row["target.pass"], row["target.gain_db"], row["target.reasons"],
            row["target.tolerance"]) == ("false", "-4.800000000000001", 'too loud;too "hot"', "")
    failed = dict(zip(table[0], table[2]))
    assert (failed["file"], failed["error"], failed["version"], failed["duration"]) == \
        ("/b,c.wav", "no such file", "", "")


def test_chosen_columns_and_the_targets_own_digits():
    verdict = verdict_text(parse_target("ebu"), REPORT, 2.5)
    out = io.StringIO(newline="")
    chosen = choose_columns(["file", "target.integrated_loudness", "duration",
                             "target.tolerance", "target.max_true_peak"], with_target=True)
    write_csv([record("/a.wav", target=verdict)], out, with_target=True, columns=chosen)
    assert out.getvalue() == ("file,target.integrated_loudness,duration,target.tolerance,"
                              "target.max_true_peak\r\n/a.wav,-23,2.5,0.5,-1\r\n")
    for wanted, with_target, message in [(["file", "nope"], True, "unknown column 'nope'"),
                                         (["file", "file"], True, "named twice"),
                                         (["target.pass"], False, "only with a target")]:
        with pytest.raises(ValueError, match=message):
            choose_columns(wanted, with_target=with_target)


def test_delimited_rows_quote_what_would_break_them_and_keep_undecodable_names():
    assert delimited_row(['say "hi"', "x,y", "a\tb"], ",") == '"say ""hi""","x,y",a\tb\r\n'
    name = b"caf\xe9.wav".decode("utf-8", "surrogateescape")
    assert delimited_row([name, "c\td"], "\t") == name + '\t"c\td"\n'


def test_query_lines_have_four_columns_also_for_a_silent_file():
    silent = REPORT.replace('"worst_score":1.0,"worst_type":"clipping"',
                            '"worst_score":null,"worst_type":null')
    assert [describe(r) for r in (record("/a.wav", worst=0.25), record("/s.wav", report=silent),
                                  record("/b.wav", status="error"))] == [
        "/a.wav\tok\tclipping\t0.250", "/s.wav\tok\tnone\t-", "/b.wav\terror\tno such file"]


@pytest.fixture
def stub_page(monkeypatch):
    """A dashboard module whose page is one line, for tests of the report command."""
    page_module = types.ModuleType("audio_metrics_lite.dashboard")
    page_module.build_page = lambda rows, target: "<!DOCTYPE html>page"
    monkeypatch.setitem(sys.modules, "audio_metrics_lite.dashboard", page_module)


@pytest.mark.parametrize("args", [
    ["report", "--db", "{db}", "--html", "{missing}/page.html"],
    ["export", "--db", "{db}", "--format", "tsv", "--output", "{missing}/rows.tsv"],
    ["scan", "{tmp}", "--db", "{missing}/c.sqlite"],
])
def test_user_named_files_that_cannot_be_used_give_one_line(tmp_path, capsys, stub_page, args):
    db = str(tmp_path / "c.sqlite")
    with CatalogStore(db) as store:
        store.write([record("/a.wav")])
    names = {"db": db, "missing": str(tmp_path / "missing"), "tmp": str(tmp_path)}
    assert cli.main([arg.format(**names) for arg in args]) == 2
    err = capsys.readouterr().err
    assert err.count("\n") == 1 and err.startswith(f"audio-metrics-catalog: {names['missing']}/")


def test_report_command_hands_the_stored_rows_to_the_page(tmp_path, monkeypatch):
    db = str(tmp_path / "c.sqlite")
    with CatalogStore(db) as store:
        store.write([record("/a.wav", target='{"name":"ebu","pass":true}'),
                     record("/b.wav", status="error")])
    seen = {}

    def build_page(rows, target):
        seen["rows"], seen["target"] = list(rows), target
        return "<!DOCTYPE html>page"

    page_module = types.ModuleType("audio_metrics_lite.dashboard")
    page_module.build_page = build_page
    monkeypatch.setitem(sys.modules, "audio_metrics_lite.dashboard", page_module)
    html = tmp_path / "page.html"
    assert cli.main(["report", "--db", db, "--html", str(html), "--target", "ebu"]) == 0
    assert html.read_text() == "<!DOCTYPE html>page"
    assert seen["target"] == {"name": "ebu", "integrated_loudness": -23.0, "tolerance": 0.5,
                              "max_true_peak": -1.0}
    first, second = seen["rows"]
    assert first == {"path": "/a.wav", "status": "ok", "error": None,
                     "report": json.loads(first_report()), "target": {"name": "ebu",
                                                                      "pass": True},
                     "duration": 2.5, "size": 10,
                     "analysed_at": "2026-01-01T00:00:00.000+00:00"}
    assert (second["status"], second["error"], second["report"]) == ("error", "no such file",
                                                                      None)


def first_report() -> str:
    return record("/a.wav").report


def test_a_file_that_takes_too_long_is_an_error_with_its_hash(tmp_path, monkeypatch):
    path = tmp_path / "slow.wav"
    path.write_bytes(b"RIFF")
    monkeypatch.setattr(analysis, "_analyse", lambda *args: __import__("time").sleep(5))
    result = analysis.analyse_catalog_file(str(path), analysis.AnalysisOptions(), timeout=0.2)
    assert (result["status"], result["error"]) == ("error",
                                                   "analysis did not finish within 0.2 s")
    assert result["sha256"] and result["size"] == 4

    # The next file does not wait behind the analysis still running.
    def refuse(*args):
        raise ValueError("not audio")

    monkeypatch.setattr(analysis, "_analyse", refuse)
    result = analysis.analyse_catalog_file(str(path), analysis.AnalysisOptions(), timeout=0.2)
    assert (result["status"], result["error"]) == ("error", "not audio")


@pytest.mark.parametrize("args, message", [
    (["scan", "/no/such/folder"], "/no/such/folder: no such file or directory"),
    (["scan", ".", "--only", "loudness,sparkle"], "--only: unknown measurement 'sparkle'"),
    (["scan", ".", "--target", "loud"], "target wants ebu, atsc, streaming, podcast"),
    (["scan", ".", "--workers", "0"], "'0' must be at least 1"),
    (["scan", ".", "--block-size", "2000000"], "'2000000' is above 1048576"),
    (["scan", ".", "--workers", "2", "--scheduler", "tcp://127.0.0.1:8786"], "not allowed with"),
    (["export", "--format", "xml"], "invalid choice: 'xml'"),
])
def test_unusable_command_lines_exit_2_before_any_work(tmp_path, args, message):
    db = str(tmp_path / "c.sqlite")
    result = run_cli(args[0], *args[1:], "--db", db, timeout=30)
    assert result.returncode == 2
    assert message in result.stderr


def test_the_configuration_hash_ignores_the_order_of_only():
    def options(text):
        return cli._analysis_options(cli.build_parser().parse_args(
            ["scan", ".", "--db", "x", "--only", text]))

    same = {options(text).config_hash("1.4.3") for text in
            ("loudness,clipping", "clipping,loudness", "clipping, loudness,clipping")}
    assert len(same) == 1
    assert options("loudness").config_hash("1.4.3") not in same
    # The report's section name is the same choice as the switch's.
    assert options("cutoff_frequency, loudness").only == ("loudness", "cutoff_freq")


def test_a_write_that_sqlite_rolled_back_itself_reports_its_own_error(tmp_path):
    # A full disk or an I/O error can end the transaction inside SQLite;
    # the store must then re-raise that error, not fail on its own ROLLBACK.
    with CatalogStore(str(tmp_path / "c.sqlite")) as store:
        with pytest.raises(RuntimeError, match="disk full"):
            with store._transaction():
                store._db.execute("ROLLBACK")
                raise RuntimeError("disk full")
        store.write([record("/a.wav")])
        assert [r.path for r in store.records()] == ["/a.wav"]
