"""The results of the engines: Archive.check, ostrel_dat.diff, Archive.search
and Archive.export_strings.

Each is a named tuple whose fields are those of the tool's JSON output, and
names the package as its module, the name users import.
"""

from __future__ import annotations

from typing import TYPE_CHECKING, NamedTuple, Optional

if TYPE_CHECKING:
    from ._ostrel_dat import FileType


class CheckProblem(NamedTuple):
    """A problem Archive.check found: in the header (id None) or in a file.

    ``kind`` is "header", "chain", "expansion", "string table" or "internal".
    """

    __module__ = "ostrel_dat"

    id: Optional[int]
    kind: str
    message: str


class FileDiff(NamedTuple):
    """A file that differs: "added", "removed", "changed" (its expanded
    content) or "metadata" (only its entry). Sizes are expanded bytes, None
    on the side where the file is absent; ``fields`` names the entry fields
    that differ."""

    __module__ = "ostrel_dat"

    id: int
    type: FileType
    change: str
    old_size: Optional[int]
    new_size: Optional[int]
    fields: list[str]


class StringDiff(NamedTuple):
    """A string table key that differs: "added", "removed" or "changed".
    ``old`` and ``new`` are its texts (variants); empty on the side where the
    key is absent."""

    __module__ = "ostrel_dat"

    table: int
    key: int
    change: str
    old: list[str]
    new: list[str]


class DiffProblem(NamedTuple):
    """A file of the "old" or "new" archive that could not be compared."""

    __module__ = "ostrel_dat"

    id: int
    archive: str
    message: str


class Diff(NamedTuple):
    """What ostrel_dat.diff found, by ascending identifier."""

    __module__ = "ostrel_dat"

    files: list[FileDiff]
    strings: list[StringDiff]
    problems: list[DiffProblem]

    @property
    def equal(self) -> bool:
        """Known to hold the same files: none differs and none was unreadable."""
        return not self.files and not self.problems


class SearchHit(NamedTuple):
    """A text that matches: variant ``variant`` of key ``key`` in the string
    table ``table``."""

    __module__ = "ostrel_dat"

    table: int
    key: int
    variant: int
    text: str


class ByteHit(NamedTuple):
    """A match in the expanded bytes of a file that is not a string table."""

    __module__ = "ostrel_dat"

    file: int
    type: FileType
    offset: int
    match: bytes


class SearchProblem(NamedTuple):
    """A file that could not be searched."""

    __module__ = "ostrel_dat"

    file: int
    message: str


class SearchResults:
    """The hits of Archive.search, in order, as an iterator. ``problems``
    lists the files that could not be searched."""

    __module__ = "ostrel_dat"

    def __init__(self, hits: list, problems: list[SearchProblem]) -> None:
        self._hits = iter(hits)
        self.problems = problems

    def __iter__(self) -> SearchResults:
        return self

    def __next__(self):
        return next(self._hits)


class ExportProblem(NamedTuple):
    """A string table that could not be read, left out of an export."""

    __module__ = "ostrel_dat"

    id: int
    message: str


class ExportSummary(NamedTuple):
    """What Archive.export_strings wrote: ``tables`` written, the tables it
    could not read, and ``left_out``, the texts the format cannot hold (only
    PO leaves any out, with a comment in their place)."""

    __module__ = "ostrel_dat"

    tables: int
    problems: list[ExportProblem]
    left_out: int
