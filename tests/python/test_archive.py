"""Opening archives and reading files through ostrel_dat.Archive."""

import os
import pathlib
import pickle
import struct
import traceback

import pytest

import _ostrel_dat_fixture as fixture
import ostrel_dat
from conftest import (EMPTY, LAYOUT, MISSING, TABLE, TEXTURE, layout_bytes, small_files,
                      texture_bytes, write)


class FsPath:
    """A user-defined os.PathLike."""

    def __init__(self, path):
        self.path = path

    def __fspath__(self):
        return self.path


@pytest.mark.parametrize("as_path", [str, os.fsencode, pathlib.Path, lambda p: FsPath(str(p))],
                         ids=["str", "bytes", "Path", "PathLike"])
def test_open_takes_every_kind_of_path(small_path, as_path, mmap):
    with ostrel_dat.open(as_path(small_path), mmap=mmap) as archive:
        assert len(archive) == len(small_files())
        assert archive.read(TEXTURE) == texture_bytes()


@pytest.mark.parametrize("path, error", [(42, TypeError), (None, TypeError),
                                         ("a\0b", ValueError)])
def test_open_refuses_what_is_no_path(path, error):
    with pytest.raises(error):
        ostrel_dat.open(path)


def test_open_missing_file_is_a_path_error(tmp_path):
    path = tmp_path / "absent.dat"
    with pytest.raises(ostrel_dat.DatError) as caught:
        ostrel_dat.open(path)
    assert caught.value.kind == ostrel_dat.DatErrorKind.PathError
    assert str(caught.value) == f"Failed to open file at {path}: No such file or directory"
    assert repr(caught.value).startswith("DatError(PathError {")


NOT_ARCHIVES = [
    ("text", b"Notes, in plain text, and nothing like an archive.\n" * 20, "magic 0x"),
    ("short", b"too short", "9 bytes, too short to hold the header"),
]


@pytest.mark.parametrize("data, reason", [r[1:] for r in NOT_ARCHIVES],
                         ids=[r[0] for r in NOT_ARCHIVES])
def test_opening_what_is_no_archive_says_so(tmp_path, open_archive, data, reason):
    path = write(tmp_path / "notes.txt", data)
    with pytest.raises(ostrel_dat.DatError) as caught:
        open_archive(path)
    assert str(caught.value).startswith("not a .dat archive (")
    assert reason in str(caught.value)
    assert caught.value.kind == ostrel_dat.DatErrorKind.InvalidMagic
    assert repr(caught.value).startswith("DatError(NotArchive(")


@pytest.mark.parametrize("make, reason", [
    (lambda path: path.mkdir(), "a directory"),
    (os.mkfifo, "not a regular file but a FIFO"),  # opening must not wait for a writer
])
def test_opening_what_is_no_file_says_so(tmp_path, mmap, make, reason):
    path = tmp_path / "archive.dat"
    make(path)
    with pytest.raises(ostrel_dat.DatError) as caught:
        ostrel_dat.open(path, mmap=mmap)
    assert str(caught.value) == f"not a .dat archive ({reason})"


def test_mmap_is_keyword_only(small_path):
    with pytest.raises(TypeError):
        ostrel_dat.open(small_path, True)


# name -> offset of each u32 in the 80-byte header at file offset 320; the
# version string is 16 bytes at 380.
HEADER_FIELDS = ["magic", "block_size", "file_size", "dataset", "subset", "free_head",
                 "free_tail", "free_count", "root_offset", "new_lru", "old_lru", "use_lru",
                 "master_map_id", "engine_version", "game_version"]


def test_header_carries_every_field_under_its_name(tmp_path, small_built):
    # Every field the reader does not need gets a value of its own.
    data = bytearray(small_built["bytes"])
    keep = {"magic", "block_size", "dataset", "root_offset"}
    expected = {}
    for i, name in enumerate(HEADER_FIELDS):
        at = 320 + 4 * i
        if name not in keep:
            struct.pack_into("<I", data, at, 0x1000 + i)
        expected[name] = struct.unpack_from("<I", data, at)[0]
    data[380:396] = b"v1.2.3\0\0\0\0\0\0\0\0\xfe\xff"
    struct.pack_into("<I", data, 396, 0x2000)
    with ostrel_dat.open(write(tmp_path / "h.dat", data)) as archive:
        header = archive.header
        assert {name: getattr(header, name) for name in HEADER_FIELDS} == expected
        assert header.version_string == b"v1.2.3\0\0\0\0\0\0\0\0\xfe\xff"
        assert header.version_minor == 0x2000
        assert header == archive.header
        assert ostrel_dat.Header.fields == (*HEADER_FIELDS, "version_string", "version_minor")
        # Offsets and identifiers in hexadecimal, counts and versions in decimal.
        for shown in ("free_head=0x00001005", "file_size=4098", "version_minor=8192",
                      "version_string=b'v1.2.3"):
            assert shown in repr(header)


@pytest.mark.parametrize("block_size, dataset, kind", [
    (1024, 1, ostrel_dat.DatKind.Portal),
    (256, 2, ostrel_dat.DatKind.Cell),
    (1024, 3, ostrel_dat.DatKind.Local),
])
def test_kind_follows_the_header(tmp_path, block_size, dataset, kind):
    built = fixture.build_archive(small_files(), block_size=block_size, dataset=dataset)
    with ostrel_dat.open(write(tmp_path / "k.dat", built["bytes"])) as archive:
        assert archive.kind is kind


def test_len_contains_and_ascending_iteration(small_path):
    ids = sorted(f["id"] for f in small_files())
    with ostrel_dat.open(small_path) as archive:
        assert len(archive) == len(ids)
        assert list(archive) == ids
        assert list(archive) == ids  # iterates again from the start
        assert TABLE in archive
        for absent in (MISSING, -1, 2**32, "0x2300000A", None, 1.5):
            assert absent not in archive


def test_entry_matches_the_directory(small_path, small_built):
    with ostrel_dat.open(small_path) as archive:
        for file_id, written in small_built["entries"].items():
            entry = archive.entry(file_id)
            got = {name: getattr(entry, name) for name in written}
            assert got == written
            assert entry.is_compressed == bool(written["bit_flags"] & 1)
            assert entry == archive.entry(file_id) and hash(entry) == hash(archive.entry(file_id))
        assert archive.entry(TEXTURE).version == 4
        with pytest.warns(DeprecationWarning, match="use FileEntry.version"):
            assert archive.entry(TEXTURE).iteration == 4
        assert archive.entry(LAYOUT).bit_flags == 0x11
        assert repr(archive.entry(TEXTURE)).startswith("FileEntry(id=0x06000001, ")


def test_reads(small_path, open_archive):
    with open_archive(small_path) as archive:
        assert archive.read(LAYOUT) == layout_bytes()
        stored = archive.read_stored(LAYOUT)
        assert stored == fixture.compress_lzss(layout_bytes())
        assert ostrel_dat.decompress_lrs(stored) == layout_bytes()
        entry = archive.entry(LAYOUT)
        assert archive.read_chain(entry.offset, entry.size) == stored
        assert archive.read(TEXTURE) == archive.read_stored(TEXTURE) == texture_bytes()
        assert archive.read(EMPTY) == b""
        assert type(archive.read(EMPTY)) is bytes


def test_read_chain_errors(small_path, open_archive):
    with open_archive(small_path) as archive:
        with pytest.raises(ostrel_dat.DatError) as too_big:
            archive.read_chain(archive.entry(TEXTURE).offset, 0xFFFFFFFF)
        assert too_big.value.kind == ostrel_dat.DatErrorKind.Corruption
        with pytest.raises(ostrel_dat.DatError) as past_end:
            archive.read_chain(0xFFFFFFF0, 8)
        assert past_end.value.kind == ostrel_dat.DatErrorKind.Io
        assert str(past_end.value) == "IO error: unexpected end of file"


def test_file_type_within_the_archive(small_path):
    with ostrel_dat.open(small_path) as archive:
        assert archive.file_type(TABLE) is ostrel_dat.FileType.StringTable
        assert archive.file_type(TEXTURE) is ostrel_dat.FileType.Texture
        assert archive.file_type(EMPTY) is ostrel_dat.FileType.Font


MISSING_ID_CALLS = {
    "entry": lambda a: a.entry(MISSING),
    "read": lambda a: a.read(MISSING),
    "read_stored": lambda a: a.read_stored(MISSING),
    "file_type": lambda a: a.file_type(MISSING),
    "string_table": lambda a: a.string_table(MISSING),
}


@pytest.mark.parametrize("call", MISSING_ID_CALLS.values(), ids=MISSING_ID_CALLS.keys())
def test_missing_id_is_a_lookup_error(small_path, call):
    with ostrel_dat.open(small_path) as archive, pytest.raises(ostrel_dat.NotFoundError) as caught:
        call(archive)
    error = caught.value
    assert isinstance(error, LookupError) and isinstance(error, ostrel_dat.DatError)
    assert error.kind is ostrel_dat.DatErrorKind.NotFound
    assert str(error) == "File ID 2300FFFF not found in provider"
    assert repr(error) == "NotFoundError(NotFound(587268095))"


def test_errors_show_as_the_package_s_own(small_path):
    with ostrel_dat.open(small_path) as archive, pytest.raises(ostrel_dat.NotFoundError) as caught:
        archive.read(MISSING)
    error = caught.value
    assert traceback.format_exception_only(type(error), error) == [
        "ostrel_dat.NotFoundError: File ID 2300FFFF not found in provider\n"]
    again = pickle.loads(pickle.dumps(error))
    assert (type(again), str(again), again.kind, repr(again)) == (
        type(error), str(error), error.kind, repr(error))
    for cls in (ostrel_dat.DatError, ostrel_dat.NotFoundError, ostrel_dat.ParseError):
        assert repr(cls) == f"<class 'ostrel_dat.{cls.__name__}'>"


ID_CALLS = {
    "entry": lambda a, i: a.entry(i),
    "read": lambda a, i: a.read(i),
    "read_stored": lambda a, i: a.read_stored(i),
    "file_type": lambda a, i: a.file_type(i),
    "string_table": lambda a, i: a.string_table(i),
    "read_chain offset": lambda a, i: a.read_chain(i, 4),
    "read_chain size": lambda a, i: a.read_chain(400, i),
    "module file_type": lambda a, i: ostrel_dat.file_type(i),
}
BAD_IDS = [("0x2300000A", TypeError), (35.0, TypeError), (None, TypeError), (b"\x01", TypeError),
           (-1, OverflowError), (2**32, OverflowError), (2**32 + TABLE, OverflowError)]


@pytest.mark.parametrize("call", ID_CALLS.values(), ids=ID_CALLS.keys())
@pytest.mark.parametrize("bad, error", BAD_IDS, ids=[repr(b) for b, _ in BAD_IDS])
def test_ids_are_checked_never_truncated(small_path, call, bad, error):
    with ostrel_dat.open(small_path) as archive, pytest.raises(error):
        call(archive, bad)


def test_ids_accept_int_like_objects(small_path):
    class Index:
        def __index__(self):
            return TABLE

    with ostrel_dat.open(small_path) as archive:
        assert archive.entry(Index()).id == TABLE


CLOSED_CALLS = {
    "len": len,
    "iter": iter,
    "in": lambda a: TABLE in a,
    "header": lambda a: a.header,
    "kind": lambda a: a.kind,
    **{name: call for name, call in MISSING_ID_CALLS.items()},
    "read_chain": lambda a: a.read_chain(400, 4),
}


@pytest.mark.parametrize("call", CLOSED_CALLS.values(), ids=CLOSED_CALLS.keys())
def test_closed_archive_raises_value_error(small_path, call):
    archive = ostrel_dat.open(small_path)
    archive.close()
    with pytest.raises(ValueError, match="closed archive"):
        call(archive)


def test_close_is_idempotent_and_the_context_manager_closes(small_path):
    with ostrel_dat.open(small_path) as archive:
        assert not archive.closed
        assert repr(archive) == f"<ostrel_dat.Archive {str(small_path)!r} Local, 6 files>"
    assert archive.closed
    archive.close()
    assert repr(archive) == f"<ostrel_dat.Archive {str(small_path)!r} closed>"
    assert archive.path == str(small_path)


def test_context_manager_closes_on_error(small_path):
    with pytest.raises(ostrel_dat.NotFoundError):
        with ostrel_dat.open(small_path) as archive:
            archive.read(MISSING)
    assert archive.closed


def test_archive_is_made_only_by_open():
    with pytest.raises(TypeError):
        ostrel_dat.Archive()


def test_open_bytes_reads_what_the_file_holds(small_path, small_built):
    data = small_path.read_bytes()
    from_file = ostrel_dat.open(small_path)
    with ostrel_dat.open_bytes(data) as archive:
        assert archive.path is None
        assert repr(archive) == "<ostrel_dat.Archive in memory, Local, 6 files>"
        assert archive.header == from_file.header and list(archive) == list(from_file)
        assert archive.string_table(TABLE) == from_file.string_table(TABLE)


def test_open_bytes_keeps_what_it_reads():
    data = bytearray(fixture.build_archive(small_files())["bytes"])
    copied = ostrel_dat.open_bytes(data)
    data[:] = b"\0" * len(data)  # a bytearray was copied
    borrowed = ostrel_dat.open_bytes(bytes(fixture.build_archive(small_files())["bytes"]))
    # The bytes object lives on in the archive that reads it in place.
    for archive in (copied, borrowed):
        assert archive.read(TEXTURE) == texture_bytes()


@pytest.mark.parametrize("data, reason", [
    (b"", "0 bytes, too short"),
    # A header whose root node lies at the end of the bytes.
    (bytes(320) + struct.pack("<I", 0x5442) + bytes(28) + struct.pack("<I", 400) + bytes(44),
     "root_offset 0x00000190"),
], ids=["empty", "root past the end"])
def test_open_bytes_errors(data, reason):
    with pytest.raises(ostrel_dat.DatError) as caught:
        ostrel_dat.open_bytes(data)
    assert caught.value.kind == ostrel_dat.DatErrorKind.InvalidMagic
    assert str(caught.value).startswith("not a .dat archive (" + reason), str(caught.value)
    with pytest.raises(TypeError):
        ostrel_dat.open_bytes("not bytes")
