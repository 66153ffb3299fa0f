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
from . import _ostrel_dat
from ._errors import DatError, NotFoundError, ParseError, PathError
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
    parse_string_table,
)


# open and open_bytes are Python functions so that a call with the wrong
# arguments gets Python's own TypeError ("open() missing 1 required
# positional argument: 'path'").
def open(path, *, mmap=False):
    """Opens the archive at `path` (str, bytes or os.PathLike); mmap=True
    reads it through a read-only memory mapping. A path that cannot be
    opened raises PathError, also an OSError; a file that is not an archive
    raises DatError "not a .dat archive (reason): ...", as the tool says."""
    return _ostrel_dat.open(path, mmap=bool(mmap))


def open_bytes(data):
    """Opens an archive held in a bytes-like object: a bytes object is read
    in place, any other is copied first."""
    return _ostrel_dat.open_bytes(data)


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
    "PathError",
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
