"""Reader of block-structured .dat game-data archives.

    import ostrel_dat

    with ostrel_dat.open("local_English.dat") as archive:
        for file_id in archive:
            if archive.file_type(file_id) == ostrel_dat.FileType.StringTable:
                table = archive.string_table(file_id)
                print(hex(file_id), len(table.strings))

Reads, expansion and parsing run without the GIL, so one open Archive may be
shared by the threads of a pool. Every archive failure raises DatError.
"""

from ._engines import (
    ByteHit,
    CheckProblem,
    Diff,
    DiffProblem,
    ExportProblem,
    ExportSummary,
    FileDiff,
    SearchHit,
    SearchProblem,
    SearchResults,
    StringDiff,
)
from ._errors import DatError, NotFoundError, ParseError
from ._ostrel_dat import (
    Archive,
    DatErrorKind,
    DatKind,
    FileEntry,
    FileType,
    Header,
    StringTable,
    StringTableString,
    __version__,
    decompress_lrs,
    diff,
    file_type,
    open,
    open_bytes,
    parse_string_table,
)

__all__ = [
    "Archive",
    "ByteHit",
    "CheckProblem",
    "DatError",
    "DatErrorKind",
    "DatKind",
    "Diff",
    "DiffProblem",
    "ExportProblem",
    "ExportSummary",
    "FileDiff",
    "FileEntry",
    "FileType",
    "Header",
    "NotFoundError",
    "ParseError",
    "SearchHit",
    "SearchProblem",
    "SearchResults",
    "StringDiff",
    "StringTable",
    "StringTableString",
    "decompress_lrs",
    "diff",
    "file_type",
    "open",
    "open_bytes",
    "parse_string_table",
]
