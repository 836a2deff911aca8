"""Validates the documents the test programs kept against the schemas.

Usage: check_documents.py REPORT_SCHEMA CONFIG_SCHEMA FOLDER

The folder holds one file per document (see document_capture.h): "config-*"
files are configuration documents the library accepted, "report-*" files are
reports, and "output-*" files are the program's standard output, in which
every JSON value (the whole text, or each line) that is a report, a
{"report": ...} line or a configuration document is checked. The library
keeps the default of a business key that is not a boolean (with a warning),
and tests use such documents on purpose: a configuration that is valid once
those keys are left out is listed as a note, not a failure. A report must
also list its keys in the order of the schema's properties, which exports
use as their column order. Exits non-zero when a document is invalid or when
the folder holds no report at all (the capture itself would then be broken).
"""

import json
import pathlib
import sys
from typing import Iterator

import jsonschema


def load_validator(path: str) -> jsonschema.Draft202012Validator:
    schema = json.loads(pathlib.Path(path).read_text(encoding="utf-8"))
    jsonschema.Draft202012Validator.check_schema(schema)
    return jsonschema.Draft202012Validator(schema)


def order_errors(document: object, schema: dict, where: str = "") -> Iterator[str]:
    """Objects whose keys are not in the order of the schema's properties."""
    properties = schema.get("properties")
    if not isinstance(document, dict) or not isinstance(properties, dict):
        return
    expected = [key for key in properties if key in document]
    written = [key for key in document if key in properties]
    if written != expected:
        yield f"{where or '(top)'}: keys {written} are not in the schema's order {expected}"
    for key in written:
        yield from order_errors(document[key], properties[key], f"{where}/{key}")


def without_ignored_business_keys(document: object) -> object:
    """The configuration without the business keys the library ignores."""
    def cleaned(element: object) -> object:
        if (isinstance(element, dict) and element.get("type") == "business_param"
                and isinstance(element.get("param"), dict)):
            param = {k: v for k, v in element["param"].items() if isinstance(v, bool)}
            return {**element, "param": param}
        return element

    if isinstance(document, list):
        return [cleaned(element) for element in document]
    if isinstance(document, dict):
        return {key: cleaned(element) for key, element in document.items()}
    return document


def json_values(text: str) -> Iterator[object]:
    """The whole text as one JSON value, else each line that is one."""
    try:
        yield json.loads(text)
        return
    except ValueError:
        pass
    for line in text.splitlines():
        try:
            yield json.loads(line)
        except ValueError:
            continue


def documents_of_output(text: str) -> Iterator[tuple[str, object]]:
    """The reports and configuration documents in a program's output."""
    for value in json_values(text):
        if isinstance(value, list):
            yield "config", value
        elif isinstance(value, dict) and isinstance(value.get("report"), dict):
            yield "report", value["report"]
        elif isinstance(value, dict) and "audio_params" in value:
            yield "report", value


def documents(folder: pathlib.Path) -> Iterator[tuple[pathlib.Path, str, object]]:
    for path in sorted(folder.iterdir()):
        kind = path.name.split("-", 1)[0]
        text = path.read_text(encoding="utf-8", errors="replace")
        if kind in ("config", "report"):
            yield path, kind, json.loads(text)
        elif kind == "output":
            for found_kind, document in documents_of_output(text):
                yield path, found_kind, document


def main(argv: list[str]) -> int:
    if len(argv) != 4:
        print(__doc__, file=sys.stderr)
        return 2
    validators = {"report": load_validator(argv[1]), "config": load_validator(argv[2])}
    counts = {"report": 0, "config": 0}
    failures = 0
    notes = 0
    for path, kind, document in documents(pathlib.Path(argv[3])):
        counts[kind] += 1
        validator = validators[kind]
        problems = []
        for error in validator.iter_errors(document):
            where = "/".join(str(part) for part in error.absolute_path) or "(top)"
            problems.append(f"{where}: {error.message[:300]}")
        if kind == "report":
            problems.extend(order_errors(document, validator.schema))
        if problems and kind == "config" and validator.is_valid(
                without_ignored_business_keys(document)):
            notes += 1
            print(f"{path.name}: note: business keys that are not booleans (ignored by the library)")
            continue
        if problems:
            failures += 1
            print(f"{path.name}: invalid {kind}:", file=sys.stderr)
            for problem in problems[:5]:
                print(f"  {problem}", file=sys.stderr)
    print(f"checked {counts['report']} reports and {counts['config']} configuration documents; "
          f"{failures} invalid, {notes} with ignored business keys")
    if counts["report"] == 0:
        print("no report was captured: the capture does not work", file=sys.stderr)
        return 1
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
