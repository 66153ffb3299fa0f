"""Opening archives and reading files through ostrel_dat.Archive."""

import errno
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


def test_open_missing_file_is_a_path_error_and_an_os_error(tmp_path):
    path = tmp_path / "absent.dat"
    with pytest.raises(FileNotFoundError) as caught:
        ostrel_dat.open(path)
    error = caught.value
    assert isinstance(error, ostrel_dat.PathError) and isinstance(error, ostrel_dat.DatError)
    assert (error.errno, error.strerror, error.filename) == (
        errno.ENOENT, os.strerror(errno.ENOENT), str(path))
    assert error.kind == ostrel_dat.DatErrorKind.PathError
    assert str(error) == f"Failed to open file at {path}: No such file or directory"
    assert repr(error).startswith("PathError(PathError {")
    again = pickle.loads(pickle.dumps(error))
    assert (type(again), str(again), again.errno, again.filename, repr(again)) == (
        type(error), str(error), error.errno, error.filename, repr(error))


def test_open_unreadable_file_is_a_permission_error(tmp_path):
    path = write(tmp_path / "locked.dat", b"")
    path.chmod(0)
    if os.access(path, os.R_OK):
        pytest.skip("running as a user whom file modes do not stop")
    with pytest.raises(PermissionError) as caught:
        ostrel_dat.open(path)
    assert isinstance(caught.value, ostrel_dat.PathError)
    assert caught.value.errno == errno.EACCES


def test_open_takes_python_s_own_argument_errors(small_path):
    with pytest.raises(TypeError, match=r"^open\(\) missing 1 required positional argument: 'path'$"):
        ostrel_dat.open()
    with pytest.raises(TypeError, match=r"^open\(\) takes 1 positional argument but 2 were given$"):
        ostrel_dat.open(small_path, True)
    with pytest.raises(TypeError, match=r"^open_bytes\(\) missing 1 required positional"):
        ostrel_dat.open_bytes()


def with_u32(data, at, value):
    data = bytearray(data)
    struct.pack_into("<I", data, at, value)
    return bytes(data)


TEXT = b"Notes, in plain text, and nothing like an archive.\n" * 20

# name, the small archive (as the writer built it) made into what is opened,
# the error kind (None: it opens), and how the message starts. The kind is
# the library's; a file that is no archive has the reason in front.
OPEN_ROWS = [
    ("magic of Unknown kind", lambda b: with_u32(b["bytes"], 320, 0x00015442), None, None),
    ("395 bytes", lambda b: b["bytes"][:395], ostrel_dat.DatErrorKind.BinRead,
     "not a .dat archive (395 bytes, shorter than the 400-byte header): Binary read error: "
     "While parsing field 'version_string' in DatHeader"),
    ("root past the end", lambda b: with_u32(b["bytes"], 352, len(b["bytes"])),
     ostrel_dat.DatErrorKind.Io,
     "not a .dat archive (root_offset 0x{:08X}: outside the {}-byte file): IO error: unexpected "
     "end of file"),
    ("text file", lambda b: TEXT, ostrel_dat.DatErrorKind.Corruption,
     "not a .dat archive (magic 0x6574206E: not 0x00005442): Corruption detected: item of 1716 "
     "bytes at offset 0x2E657669 is larger than the archive (1020 bytes)"),
    # A .dat archive, damaged: not "not a .dat archive". Its last node is cut
    # short, where the archive is longer than a node: the end of the file
    # stops the reading.
    ("cut inside its directory", lambda b: b["bytes"][:b["node_offsets"][-1] + 100],
     ostrel_dat.DatErrorKind.Io,
     "damaged archive, its directory cannot be read: IO error: unexpected end of file"),
]


@pytest.mark.parametrize("make, kind, message", [r[1:] for r in OPEN_ROWS],
                         ids=[r[0] for r in OPEN_ROWS])
def test_open_opens_what_the_library_opens(tmp_path, small_built, open_archive, make, kind,
                                           message):
    data = make(small_built)
    path = write(tmp_path / "archive.dat", data)
    if kind is None:
        with open_archive(path) as archive:
            assert archive.kind is ostrel_dat.DatKind.Unknown
            assert len(archive) == len(small_files())
            assert archive.read(TEXTURE) == texture_bytes()
        return
    with pytest.raises(ostrel_dat.DatError) as caught:
        open_archive(path)
    error = caught.value
    assert error.kind is kind
    assert str(error).startswith(message.format(len(data), len(data))), str(error)
    assert not isinstance(error, OSError)


@pytest.mark.parametrize("make, reason, code", [
    (lambda path: path.mkdir(), "a directory", errno.EISDIR),
    (os.mkfifo, "not a regular file but a FIFO", errno.EOPNOTSUPP),  # must not wait for a writer
])
def test_opening_what_is_no_file_says_so(tmp_path, mmap, make, reason, code):
    path = tmp_path / "archive.dat"
    make(path)
    with pytest.raises(ostrel_dat.PathError) as caught:
        ostrel_dat.open(path, mmap=mmap)
    assert str(caught.value) == f"not a .dat archive ({reason})"
    assert caught.value.errno == code and caught.value.filename == str(path)
    assert isinstance(caught.value, IsADirectoryError) == (code == errno.EISDIR)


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
    assert str(error) == f"no file 0x2300FFFF in {small_path}: File ID 2300FFFF not found in provider"
    assert (error.id, error.archive) == (MISSING, str(small_path))
    assert repr(error) == "NotFoundError(NotFound(587268095))"


def test_missing_id_in_memory_names_the_archive_so():
    with ostrel_dat.open_bytes(fixture.build_archive(small_files())["bytes"]) as archive:
        with pytest.raises(ostrel_dat.NotFoundError) as caught:
            archive.string_table(MISSING)
    assert str(caught.value).startswith("no file 0x2300FFFF in the archive in memory: File ID")
    assert caught.value.archive is None


def test_errors_show_as_the_package_s_own(small_path):
    with ostrel_dat.open(small_path) as archive, pytest.raises(ostrel_dat.NotFoundError) as caught:
        archive.read(MISSING)
    error = caught.value
    assert traceback.format_exception_only(type(error), error) == [
        f"ostrel_dat.NotFoundError: no file 0x2300FFFF in {small_path}: File ID 2300FFFF not "
        "found in provider\n"]
    again = pickle.loads(pickle.dumps(error))
    assert (type(again), str(again), again.kind, repr(again), again.id, again.archive) == (
        type(error), str(error), error.kind, repr(error), error.id, error.archive)
    for cls in (ostrel_dat.DatError, ostrel_dat.NotFoundError, ostrel_dat.ParseError,
                ostrel_dat.PathError):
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


@pytest.mark.parametrize("data, kind, reason", [
    (b"", ostrel_dat.DatErrorKind.BinRead, "0 bytes, shorter than the 400-byte header"),
    # A header whose root node lies at the end of the bytes, too few for a
    # node.
    (bytes(320) + struct.pack("<I", 0x5442) + bytes(28) + struct.pack("<I", 400) + bytes(44),
     ostrel_dat.DatErrorKind.Corruption, "root_offset 0x00000190"),
], ids=["empty", "root past the end"])
def test_open_bytes_errors(data, kind, reason):
    with pytest.raises(ostrel_dat.DatError) as caught:
        ostrel_dat.open_bytes(data)
    assert caught.value.kind == kind
    assert str(caught.value).startswith("not a .dat archive (" + reason), str(caught.value)
    with pytest.raises(TypeError):
        ostrel_dat.open_bytes("not bytes")
