#!/usr/bin/python3
"""Checks audio-metrics CSV or TSV output against its JSON lines.

Usage: csv_matches_jsonl.py TABLE JSONL SEPARATOR. Every row must hold, under
each dotted column, the value of that key in the file's JSON line (numbers
equal as doubles, booleans as true/false, lists joined with ";", nothing for
an absent key or null), and every value of the JSON must have its column.
"warnings" holds the line's warnings; "duration" the analysed length in
seconds (the JSON line has no counterpart), empty for a failed file.
"""
import csv
import json
import sys


def leaves(value, path=""):
    """(dotted path, value) for every leaf of a JSON value."""
    if isinstance(value, dict):
        for key, item in value.items():
            yield from leaves(item, path + "." + key if path else key)
    else:
        yield path, value


def expected_cell(value) -> str:
    if value is None:
        return ""
    if isinstance(value, bool):
        return "true" if value else "false"
    if isinstance(value, list):
        return ";".join(expected_cell(item) for item in value)
    return str(value)


def same(cell: str, value) -> bool:
    if isinstance(value, (int, float)) and not isinstance(value, bool):
        return cell != "" and float(cell) == float(value)
    return cell == expected_cell(value)


def main() -> int:
    table_path, jsonl_path, separator = sys.argv[1], sys.argv[2], sys.argv[3]
    with open(table_path, newline="", encoding="utf-8") as table:
        rows = list(csv.reader(table, delimiter="\t" if separator == "tab" else ","))
    with open(jsonl_path, encoding="utf-8") as lines:
        documents = [json.loads(line) for line in lines if line.strip()]
    header, body = rows[0], rows[1:]
    problems = []
    if header[0] != "file" or header[-1] != "error":
        problems.append("header must start with file and end with error: %r" % header)
    if len(body) != len(documents):
        problems.append("%d rows for %d JSON lines" % (len(body), len(documents)))
    for row, document in zip(body, documents):
        cells = dict(zip(header, row))
        if len(row) != len(header):
            problems.append("%s: %d cells under %d columns" % (row[0], len(row), len(header)))
        if cells["file"] != document["file"]:
            problems.append("row %r for line %r" % (cells["file"], document["file"]))
        if cells["error"] != document.get("error", ""):
            problems.append("%s: error %r" % (cells["file"], cells["error"]))
        values = dict(leaves(document.get("report", {})))
        values.update(("target." + key, value) for key, value in document.get("target", {}).items())
        values.update(("source." + key, value) for key, value in document.get("source", {}).items())
        values["warnings"] = document.get("warnings", [])
        duration = cells.get("duration")
        if duration is None:
            problems.append("no duration column")
        elif ("error" in document) != (duration == "") or (duration and not float(duration) > 0):
            problems.append("%s: duration %r" % (cells["file"], duration))
        values["duration"] = float(duration) if duration else None
        for path, value in values.items():
            if path not in cells:
                problems.append("%s: no column for %s" % (cells["file"], path))
            elif not same(cells[path], value):
                problems.append("%s: %s is %r, JSON has %r" % (cells["file"], path, cells[path], value))
        for column in header[1:-1]:
            if column not in values and cells[column] != "":
                problems.append("%s: %s holds %r for an absent key" % (cells["file"], column, cells[column]))
    for problem in problems[:20]:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
