"""Reader of block-structured .dat game-data archives.

Reads, expansion and parsing run without the GIL, so one open Archive may be
shared by the threads of a pool. Every archive failure raises DatError.
"""

import enum
import os
from collections.abc import Iterable, Iterator, Mapping, Sequence
from typing import BinaryIO, ClassVar, Literal, NamedTuple, Optional, Protocol, Union

__version__: str

_Path = Union[str, bytes, os.PathLike[str], os.PathLike[bytes]]
# Any object with the buffer protocol; these are the usual ones.
Buffer = Union[bytes, bytearray, memoryview]
_ExportFormat = Literal["text", "tsv", "csv", "json", "jsonl", "po"]


class _BinaryWriter(Protocol):
    def write(self, data: bytes, /) -> Optional[int]: ...


class DatKind(enum.IntEnum):
    """The kind of an archive, judged from its header."""
    Portal = 0
    Cell = 1
    Local = 2
    Unknown = 3


class DatErrorKind(enum.IntEnum):
    """The kind of a DatError."""
    Io = 0
    BinRead = 1
    NotFound = 2
    DuplicateId = 3
    DuplicateNamespacedId = 4
    InvalidMagic = 5
    UnsupportedVersion = 6
    InvalidNamespace = 7
    Corruption = 8
    DecompressionFailed = 9
    PathError = 10
    Other = 11


class FileType(enum.IntEnum):
    """The type of a file, judged from its identifier.

    Types named by an identifier's top byte have that byte as their value.
    """
    Unknown = 0x00
    Model = 0x01
    SetupModel = 0x02
    Animation = 0x03
    Palette = 0x04
    SurfaceTexture = 0x05
    Texture = 0x06
    Surface = 0x08
    MotionTable = 0x09
    Audio = 0x0A
    EnvCell = 0x0D
    Table = 0x0E
    PaletteSet = 0x0F
    Clothing = 0x10
    DegradeInfo = 0x11
    Scene = 0x12
    Region = 0x13
    Keymap = 0x14
    RenderTexture = 0x15
    RenderMaterial = 0x16
    MaterialModifier = 0x17
    MaterialInstance = 0x18
    RenderMesh = 0x19
    SoundTable = 0x20
    Layout = 0x21
    EnumMapper = 0x22
    StringTable = 0x23
    StringTableString = 0x24
    DataIDMapper = 0x25
    ActionMap = 0x26
    DualDataIDMapper = 0x27
    CombatManeuverTable = 0x30
    LanguageString = 0x31
    ParticleEmitter = 0x32
    PhysicsScript = 0x33
    PhysicsScriptTable = 0x34
    MutateFilter = 0x38
    MasterProperty = 0x39
    Font = 0x40
    StringState = 0x41
    BSPNodeType = 0x42
    DatabaseProperties = 0x78
    IndoorCell = 0xFD
    Landblock = 0xFE
    LandblockInfo = 0xFF
    Iteration = 0xFE01
    Custom = 0xFFFFFF00
    MotionKinematics = 0xFFFFFF01


class DatError(Exception):
    """An archive could not be opened or read.

    ``str()`` is the library's message, e.g. ``File ID 2300000A not found in
    provider``; ``repr()`` shows its debug form, also in ``debug``.
    """
    kind: DatErrorKind
    debug: str

    def __init__(self, message: str, kind: int, debug: str | None = None) -> None: ...


class NotFoundError(DatError, LookupError):
    """The archive holds no file with the identifier asked for (kind
    NotFound). ``str()`` names the file and the archive before the library's
    message: ``no file 0x2300FFFF in local_English.dat: File ID 2300FFFF not
    found in provider``."""
    id: int | None
    """The identifier asked for."""
    archive: str | bytes | None
    """The archive's path as it was opened; None for one opened from bytes."""


class ParseError(DatError, ValueError):
    """A payload does not parse (kind BinRead), or a string table read from an
    archive leaves bytes after its end (kind Corruption)."""


class PathError(DatError, OSError):
    """The archive's file cannot be opened, or is not a regular file (kind
    PathError). Also an OSError with ``errno``, ``strerror`` and
    ``filename`` (the path as it was given), and an instance of the OSError
    subclass Python has for the errno: FileNotFoundError for a missing file,
    PermissionError, IsADirectoryError for a directory."""
    errno: int | None
    strerror: str | None
    filename: str | bytes | None

    def __init__(self, message: str, kind: int, debug: str | None = None,
                 errno: int | None = None, filename: str | bytes | None = None) -> None: ...


class Header:
    """The archive header's seventeen fields, under their C++ names. Its
    repr shows offsets and identifiers in hexadecimal."""
    fields: ClassVar[tuple[str, ...]]
    """The field names in stored order."""
    magic: int
    block_size: int
    file_size: int
    dataset: int
    subset: int
    free_head: int
    free_tail: int
    free_count: int
    root_offset: int
    new_lru: int
    old_lru: int
    use_lru: int
    master_map_id: int
    engine_version: int
    game_version: int
    version_string: bytes
    """The 16 raw bytes."""
    version_minor: int


class FileEntry:
    """One file's entry in the archive's directory. Hashable; equal entries
    compare equal."""
    id: int
    bit_flags: int
    """Bit 0: stored compressed; the other bits are carried as stored."""
    offset: int
    """Where the file's block chain starts."""
    size: int
    """Stored bytes (the compressed size when compressed)."""
    timestamp: int
    version: int

    @property
    def iteration(self) -> int:
        """Deprecated alias of version: warns with DeprecationWarning."""

    @property
    def is_compressed(self) -> bool: ...


class StringTableString:
    """One entry of a string table. A plain value: it stays valid after the
    archive is closed and compares equal to an entry with the same content."""

    @property
    def data_id(self) -> int: ...

    @property
    def strings(self) -> Sequence[str]:
        """The entry's texts (its variants), in stored order. Each is decoded to
        str when read; unpaired surrogates become U+FFFD. Equal to a list of
        the same texts."""

    @property
    def variables(self) -> list[int]:
        """The entry's variables, as a new list."""

    @property
    def is_var_name_table_worth_packing(self) -> bool: ...


class StringTable:
    """A parsed string table: texts under 32-bit keys. A plain value: it stays
    valid after the archive is closed and compares equal to a table with the
    same content."""

    @property
    def id(self) -> int:
        """The identifier the table names itself by."""

    @property
    def language(self) -> int:
        """The table's language (1 for English)."""

    @property
    def strings(self) -> Mapping[int, StringTableString]:
        """The entries by key, a read-only mapping in ascending key order.
        When a key repeats in the payload, its last entry counts."""


class CheckProblem(NamedTuple):
    """A problem Archive.check found: in the header (id None) or in a file.

    ``kind`` is "header", "chain", "expansion", "string table" or "internal";
    ``message`` is the tool's."""
    id: Optional[int]
    kind: str
    message: str


class FileDiff(NamedTuple):
    """A file that differs. Sizes are expanded bytes, None on the side where
    the file is absent; ``fields`` names the entry fields that differ
    ("flags", "compression", "timestamp", "version")."""
    id: int
    type: FileType
    change: Literal["added", "removed", "changed", "metadata"]
    old_size: Optional[int]
    new_size: Optional[int]
    fields: list[str]


class StringDiff(NamedTuple):
    """A string table key that differs; ``old`` and ``new`` are its texts,
    empty on the side where the key is absent."""
    table: int
    key: int
    change: Literal["added", "removed", "changed"]
    old: list[str]
    new: list[str]


class DiffProblem(NamedTuple):
    """A file of the "old" or "new" archive that could not be compared."""
    id: int
    archive: Literal["old", "new"]
    message: str


class Diff(NamedTuple):
    """What ostrel_dat.diff found, in ascending identifier order: the content
    of `ostrel-dat diff --json`."""
    files: list[FileDiff]
    strings: list[StringDiff]
    problems: list[DiffProblem]

    @property
    def equal(self) -> bool:
        """No file differs and none was left unread."""


class SearchHit(NamedTuple):
    """A matching text: variant ``variant`` of key ``key`` of string table
    ``table``."""
    table: int
    key: int
    variant: int
    text: str


class ByteHit(NamedTuple):
    """A match in the expanded bytes of a file that is not a string table."""
    file: int
    type: FileType
    offset: int
    match: bytes


class SearchProblem(NamedTuple):
    """A file that could not be searched."""
    file: int
    message: str


class SearchResults(Iterator[Union[SearchHit, ByteHit]]):
    """The hits of Archive.search, in order."""
    problems: list[SearchProblem]

    def __next__(self) -> Union[SearchHit, ByteHit]: ...


class ExportProblem(NamedTuple):
    """A string table that could not be read and was left out."""
    id: int
    message: str


class ExportSummary(NamedTuple):
    """What Archive.export_strings wrote."""
    tables: int
    problems: list[ExportProblem]
    left_out: int
    """Texts the format cannot hold (PO only), a comment in their place."""


class Archive:
    """An open archive, made by ostrel_dat.open.

    A context manager; iterating gives the file identifiers in ascending
    order. Using it once closed raises ValueError. Any number of threads may
    use one Archive at once.
    """

    @property
    def header(self) -> Header: ...

    @property
    def kind(self) -> DatKind: ...

    @property
    def path(self) -> str | bytes | None:
        """The path as given to open (after os.fspath); None for open_bytes."""

    @property
    def closed(self) -> bool: ...

    def close(self) -> None:
        """Closes the archive; later calls raise ValueError. Reads running in
        other threads at the time finish normally, and the file is closed when
        the last of them returns."""

    def __enter__(self) -> "Archive": ...
    def __exit__(self, *exc_info: object) -> Literal[False]: ...
    def __len__(self) -> int: ...

    def __contains__(self, id: object) -> bool:
        """Whether the archive holds a file with this identifier; False for
        anything that is not an int in 0..0xFFFFFFFF."""

    def __iter__(self) -> Iterator[int]: ...

    def entry(self, id: int) -> FileEntry:
        """The directory entry of file `id`. NotFoundError if absent."""

    def read(self, id: int) -> bytes:
        """The file's bytes, expanded when it is stored compressed."""

    def read_stored(self, id: int) -> bytes:
        """The file's bytes as stored, never expanded."""

    def read_chain(self, offset: int, size: int) -> bytes:
        """`size` bytes gathered from the block chain that starts at `offset`."""

    def file_type(self, id: int) -> FileType:
        """The FileType of file `id` in this kind of archive. NotFoundError if
        absent."""

    def string_table(self, id: int) -> StringTable:
        """Fetches file `id` and parses it as a string table. ParseError when
        the payload does not parse or has bytes after the table."""

    def check(self) -> list[CheckProblem]:
        """Verifies the archive as `ostrel-dat check` does: the header against
        the file, every chain read in full, every compressed file expanded to
        its declared size, every string table parsed to its last byte. The
        header's problems come first, then the files' by ascending id; [] for
        a sound archive. Runs without the GIL, on every core."""

    def search(self, pattern: str, *, regex: bool = False, ignore_case: bool = False,
               word: bool = False,
               types: Optional[Iterable[FileType]] = None) -> SearchResults:
        """The texts of the string tables that match `pattern`, as
        `ostrel-dat grep --json` finds them: a literal string, or an RE2
        expression with regex=True. ignore_case folds case beyond ASCII too;
        word matches only whole words (not next to a letter, digit or _).
        `types` searches files of those types instead; types other than
        StringTable are searched byte by byte and give ByteHit. The search
        runs to the end, without the GIL, before the first hit is returned.
        ValueError for an invalid pattern, also for a str that has no UTF-8
        form (a lone surrogate)."""

    def export_strings(self, file: _BinaryWriter | BinaryIO | _Path,
                       format: _ExportFormat = "text") -> ExportSummary:
        """Writes every string table, by ascending id, to a binary file
        object, or to the file at a path (str, bytes or os.PathLike; created
        or truncated, and closed at the end): the bytes of `ostrel-dat
        strings --format FORMAT`. The PO header names the archive's file
        name. A table that cannot be read is left out and listed in the
        summary; an exception from file.write ends the export and
        propagates. ValueError for an unknown format."""


def open(path: _Path, *, mmap: bool = False) -> Archive:
    """Opens the archive at `path`: reads its header and its whole directory.

    It opens what the C++ DatDatabase::open opens, an archive of Unknown
    kind included, and a failure has the library's DatErrorKind. A path that
    cannot be opened raises PathError, also an OSError (FileNotFoundError
    for a missing file); so does one that is not a regular file, as "not a
    .dat archive (a directory)". A file that is no archive (too short for
    the header, a wrong magic or a root node outside the file, when the
    library cannot read it) raises DatError with the reason in front of the
    library's message, as the tool says it: "not a .dat archive (9 bytes,
    shorter than the 400-byte header): Binary read error: ...". A directory
    that cannot be read raises DatError "damaged archive, ...".

    mmap=True reads the file through a read-only memory mapping instead of
    positioned reads: the same bytes and errors, but a file truncated by
    another process while mapped ends the process with SIGBUS.
    Identifiers passed to an Archive must be ints in 0..0xFFFFFFFF:
    TypeError otherwise, OverflowError outside the range.
    """


def open_bytes(data: Buffer) -> Archive:
    """Opens an archive held in memory. A bytes object is read in place (the
    archive keeps a reference to it); any other bytes-like object is copied
    first, since its contents could change."""


def diff(old: Archive, new: Archive) -> Diff:
    """Compares two open archives as `ostrel-dat diff --json` does: files by
    expanded content, string tables key by key. Runs without the GIL, on
    every core."""


def file_type(id: int, kind: DatKind | int | None = None) -> FileType:
    """The FileType of an identifier within an archive of the given kind, or
    judged from the identifier alone when kind is None."""


def decompress_lrs(data: Buffer) -> bytes:
    """Expands a compressed payload: a 4-byte little-endian output size, then
    the token stream. Never fails; damaged input gives shorter output, and
    input under 4 bytes is returned unchanged."""


def parse_string_table(data: Buffer) -> tuple[StringTable, int]:
    """Parses a string table payload from its first byte; returns the table
    and the number of bytes it used (bytes after it are allowed). ParseError
    when the payload does not parse."""
