"""Damaged and hostile archives raise DatError through the package, as in C++."""

import struct

import pytest

import _ostrel_dat_fixture as fixture
import ostrel_dat
from conftest import EMPTY, TABLE, TEXTURE, small_files, write

Kind = ostrel_dat.DatErrorKind
BLOCK = 1024


def built_archive():
    files = small_files() + [
        # 4 GiB declared in a few bytes, marked compressed but stored as is.
        {"id": 0x0A000001, "data": b"\xff\xff\xff\xff\x00abc", "flags": 1},
        # A string table claiming 0x3FFFFFFF entries.
        {"id": 0x23000009, "data": struct.pack("<II", 0x23000009, 1) + b"\0\xff\xff\xff\xff"},
    ]
    return fixture.build_archive(files, max_entries_per_node=2)


def byte_at(built, chain, pos):
    return fixture.chain_byte_offset(chain, pos, BLOCK)


def entry_field(built, file_id, field_pos):
    """File offset of a field of `file_id`'s entry in the directory."""
    data = built["bytes"]
    for node in built["node_offsets"]:
        count = struct.unpack_from("<I", data, byte_at(built, node, 248))[0]
        for i in range(count):
            start = fixture.NODE_ENTRIES_POS + fixture.ENTRY_SIZE * i
            if struct.unpack_from("<I", data, byte_at(built, node, start + 4))[0] == file_id:
                return byte_at(built, node, start + field_pos)
    raise KeyError(file_id)


def put(data, at, value):
    struct.pack_into("<I", data, at, value)


def loop_chain(data, b):
    first = b["entries"][TEXTURE]["offset"]
    put(data, first + BLOCK, first)


def root_child_is_root(data, b):
    put(data, byte_at(b, b["root_offset"], 4), b["root_offset"])


def huge_size(data, b):
    put(data, entry_field(b, TEXTURE, fixture.ENTRY_SIZE_POS), 0xFFFFFFF0)


def cut_before_last_file(data, b):
    del data[b["entries"][TABLE]["offset"] + 8:]


def cut_in_header(data, b):
    del data[330:]


def expands_to_what_it_holds(archive):
    assert archive.read(0x0A000001) == b"abc"


# name, patch of the image, what is done with it, the error kind it must end in
# (None: it reads cleanly). Opening fails with the library's kind, also where
# the header shows that the file is no archive.
ROWS = [
    ("file chain loops back", loop_chain, lambda a: a.read(TEXTURE), Kind.Corruption),
    ("directory child points back to the root", root_child_is_root, None, Kind.Corruption),
    ("entry size exceeds the file", huge_size, lambda a: a.read_stored(TEXTURE), Kind.Corruption),
    ("archive cut short", cut_before_last_file, lambda a: a.string_table(TABLE), Kind.Io),
    ("header cut short", cut_in_header, None, Kind.BinRead),
    ("block size 0", lambda data, b: put(data, fixture.HEADER_BLOCK_SIZE_AT, 0), None,
     Kind.Corruption),
    ("root offset at 0xFFFFFFFC",
     lambda data, b: put(data, fixture.HEADER_ROOT_OFFSET_AT, 0xFFFFFFFC), None, Kind.Io),
    ("compressed payload declares 4 GiB", lambda data, b: None, expands_to_what_it_holds, None),
    ("string table claims 0x3FFFFFFF entries", lambda data, b: None,
     lambda a: a.string_table(0x23000009), Kind.BinRead),
]


@pytest.mark.parametrize("patch, action, kind", [r[1:] for r in ROWS], ids=[r[0] for r in ROWS])
def test_hostile_archive_ends_in_its_error(tmp_path, open_archive, patch, action, kind):
    built = built_archive()
    data = bytearray(built["bytes"])
    patch(data, built)
    path = write(tmp_path / "hostile.dat", data)

    def run():
        with open_archive(path) as archive:
            if action is not None:
                action(archive)

    if kind is None:
        run()
        return
    with pytest.raises(ostrel_dat.DatError) as caught:
        run()
    assert caught.value.kind == kind, repr(caught.value)


def exercise(data):
    """Every call of the package on every file; only a DatError may end it."""
    try:
        with ostrel_dat.open_bytes(data) as archive:
            for file_id in archive:
                archive.entry(file_id)
                for call in (archive.read, archive.read_stored, archive.string_table):
                    try:
                        call(file_id)
                    except ostrel_dat.DatError:
                        pass
    except ostrel_dat.DatError:
        pass


def test_every_flipped_byte_of_header_and_root_node_reads_or_raises():
    built = fixture.build_archive(
        [{"id": TABLE, "data": small_files()[3]["data"], "compress": True},
         {"id": EMPTY, "data": b"x" * 2000}])
    good = built["bytes"]
    root = built["root_offset"]
    positions = list(range(320, 400)) + list(range(root, root + 2 * BLOCK))
    for at in positions:
        data = bytearray(good)
        data[at] ^= 0xFF
        exercise(bytes(data))
