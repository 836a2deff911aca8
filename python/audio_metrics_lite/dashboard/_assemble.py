"""Assembles the page template at build time.

Puts the page's own style and script and the pinned chart library into the
markup, so the built template is one file that needs nothing else; only the
catalog's data is left to fill in (``build_page``). Run by the build:

    python3 _assemble.py --page DIR --chart-js FILE --chart-css FILE --out FILE
"""

from __future__ import annotations

import argparse
import re
from pathlib import Path

PART_MARKERS = {
    "@@CHART_LIBRARY_CSS@@": "chart_css",
    "@@PAGE_CSS@@": "page_css",
    "@@CHART_LIBRARY_JS@@": "chart_js",
    "@@PAGE_JS@@": "page_js",
}
DATA_PLACEHOLDER = "@@CATALOG_DATA@@"

# Text that would end or confuse the element it is inlined into.
_UNSAFE_INLINE = re.compile(r"</(script|style)|<!--", re.IGNORECASE)


def assemble(markup: str, parts: dict[str, str]) -> str:
    """Returns the markup with every part in place of its marker."""
    for marker, name in PART_MARKERS.items():
        text = parts[name]
        if _UNSAFE_INLINE.search(text):
            raise ValueError(f"{name} holds text that would end its inline element")
        if any(m in text for m in (*PART_MARKERS, DATA_PLACEHOLDER)):
            raise ValueError(f"{name} holds a template marker")
        if markup.count(marker) != 1:
            raise ValueError(f"the markup must hold {marker} exactly once")
        markup = markup.replace(marker, text.strip())
    if markup.count(DATA_PLACEHOLDER) != 1:
        raise ValueError(f"the markup must hold {DATA_PLACEHOLDER} exactly once")
    return markup


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--page", type=Path, required=True, help="folder of page.html, page.css, page.js")
    parser.add_argument("--chart-js", type=Path, required=True)
    parser.add_argument("--chart-css", type=Path, required=True)
    parser.add_argument("--out", type=Path, required=True)
    args = parser.parse_args()

    def read(path: Path) -> str:
        return path.read_text(encoding="utf-8")

    page = assemble(read(args.page / "page.html"), {
        "chart_css": read(args.chart_css), "page_css": read(args.page / "page.css"),
        "chart_js": read(args.chart_js), "page_js": read(args.page / "page.js"),
    })
    args.out.parent.mkdir(parents=True, exist_ok=True)
    args.out.write_text(page, encoding="utf-8")


if __name__ == "__main__":
    main()
