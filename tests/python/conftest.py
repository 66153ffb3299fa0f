"""Archives for the Python suite, written with the project's fixture writers."""

import os
import random
from pathlib import Path

import pytest

import _ostrel_dat_fixture as fixture
import ostrel_dat

# A Local archive with one file of each shape the reader distinguishes.
TEXTURE = 0x06000001  # several blocks, stored as is
LAYOUT = 0x21000001  # stored compressed
EMPTY = 0x40000001  # zero bytes
TABLE = 0x2300000A  # a string table, stored compressed
TRAILING = 0x23000002  # a string table followed by two bytes
TRUNCATED = 0x23000003  # a string table cut short
MISSING = 0x2300FFFF  # in no archive

TABLE_ENTRIES = [
    (0x014152D5, 0, ["Left Alt"], [], 0),
    (0x04CD833C, 7, ["Left Ctrl", "Strg links"], [3, 0xFFFFFFFF], 2),
]


def texture_bytes():
    rng = random.Random(1)
    return bytes(rng.randrange(256) for _ in range(3000))


def layout_bytes():
    return b"layout " * 500


def table_payload(table_id=TABLE, entries=TABLE_ENTRIES):
    return fixture.encode_string_table(table_id, entries)


def small_files():
    table = table_payload()
    return [
        {"id": TEXTURE, "data": texture_bytes(), "timestamp": 1215653723, "version": 4},
        {"id": LAYOUT, "data": layout_bytes(), "compress": True, "flags": 0x10},
        {"id": EMPTY, "data": b""},
        {"id": TABLE, "data": table, "compress": True},
        {"id": TRAILING, "data": table_payload(TRAILING) + b"\0\0"},
        {"id": TRUNCATED, "data": table_payload(TRUNCATED)[:-3]},
    ]


def write(path, data):
    Path(path).write_bytes(data)
    return Path(path)


@pytest.fixture(scope="session")
def small_built():
    """The small archive as the writer built it: bytes, offsets and entries."""
    return fixture.build_archive(small_files(), max_entries_per_node=2)


@pytest.fixture
def small_path(tmp_path, small_built):
    return write(tmp_path / "small.dat", small_built["bytes"])


@pytest.fixture(scope="session")
def sample(tmp_path_factory):
    """The sample archive at scale 1 on disk, and what it holds."""
    data, figures = fixture.sample_archive(1)
    path = write(tmp_path_factory.mktemp("sample") / "local_English.dat", data)
    return path, figures


@pytest.fixture(params=[False, True], ids=["positioned", "mmap"])
def mmap(request):
    """Both ways of reading a file."""
    return request.param


OPENERS = {
    "positioned": ostrel_dat.open,
    "mmap": lambda path: ostrel_dat.open(path, mmap=True),
    "bytes": lambda path: ostrel_dat.open_bytes(Path(path).read_bytes()),
}


@pytest.fixture(params=OPENERS.values(), ids=OPENERS.keys())
def open_archive(request):
    """Opens an archive file each way the package can: by positioned reads,
    through a mapping, and from its bytes in memory."""
    return request.param


def build_dir():
    return Path(os.environ["OSTREL_DAT_BUILD_DIR"])
