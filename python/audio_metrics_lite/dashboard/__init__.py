"""The catalog dashboard: one self-contained HTML page of a catalog's quality.

``build_page(rows, target)`` returns the complete HTML text: a header with
counts, a histogram of integrated loudness against the target band, a scatter
of loudness against peak, the number of files per tag, and a table of every
file (sortable, filterable, one click from its full report). The page needs no
network: its chart library, script, style and data are all inside it.
"""

from ._page import build_page

__all__ = ["build_page"]
