#!/usr/bin/python3
"""Writes the audio-metrics manual page (roff) from the text of --help.

The help text is already laid out like a manual: headings at the left
margin, paragraphs indented by four spaces, option bodies by eight. This
keeps the page and the help in step, since both come from one text.
"""
import subprocess
import sys


def escaped(text: str) -> str:
    """Text as roff reads it literally."""
    text = text.replace("\\", "\\e").replace("-", "\\-")
    return "\\&" + text if text[:1] in (".", "'") else text


def indent_of(line: str) -> int:
    return len(line) - len(line.lstrip(" "))


def manual(help_text: str, version: str) -> str:
    lines = help_text.splitlines()
    out = ['.TH AUDIO\\-METRICS 1 "" "%s" "User Commands"' % escaped(version)]
    literal = False
    for index, line in enumerate(lines):
        following = lines[index + 1] if index + 1 < len(lines) else ""
        if not line.strip():
            if not literal:
                out.append(".PP" if not following.startswith(" " * 8) else ".IP")
            continue
        depth = indent_of(line)
        if depth == 0:
            if literal:
                out.append(".fi")
            literal = line.strip() in ("SYNOPSIS", "EXIT STATUS", "EXAMPLES")
            out.append(".SH " + escaped(line.strip()))
            if literal:
                out.append(".nf")
        elif literal:
            out.append(escaped(line.strip()))
        elif depth > 8 or (depth == 8 and indent_of(lines[index - 1]) > 8):
            # A table inside an option's text keeps its lines, and the text
            # after it starts on a line of its own.
            out.append(".br")
            out.append(escaped(line.strip()))
        elif depth == 4 and indent_of(following) == 8 and following.strip():
            out.append(".TP")
            out.append(".B " + escaped(line.strip()))
        else:
            out.append(escaped(line.strip()))
    if literal:
        out.append(".fi")
    return "\n".join(out) + "\n"


def main() -> int:
    program, output = sys.argv[1], sys.argv[2]
    help_text = subprocess.run([program, "--help"], check=True, capture_output=True,
                               text=True).stdout
    version = subprocess.run([program, "--version"], check=True, capture_output=True,
                             text=True).stdout.split(" (")[0]
    with open(output, "w", encoding="utf-8") as page:
        page.write(manual(help_text, version))
    return 0


if __name__ == "__main__":
    sys.exit(main())
