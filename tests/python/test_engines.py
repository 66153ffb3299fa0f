"""check, diff, search and export_strings, held to the tool's own output on the same archives."""

import io
import json
import os
import pathlib
import subprocess

import pytest

import _ostrel_dat_fixture as fixture
import ostrel_dat
from conftest import write

TOOL = os.environ.get("OSTREL_DAT_TOOL")
pytestmark = [
    pytest.mark.skipif(not TOOL, reason="the ostrel-dat tool is not built (OSTREL_DAT_BUILD_TOOLS=OFF)"),
    pytest.mark.skipif(not hasattr(ostrel_dat.Archive, "check"),
                       reason="the package is not bound to the engine library yet"),
]


def tool(*args):
    """The tool's standard output; statuses 0 and 1 are answers, 2 is trouble."""
    done = subprocess.run([TOOL, *map(str, args)], capture_output=True, check=False)
    assert done.returncode in (0, 1), done.stderr.decode(errors="replace")
    return done.stdout


def tool_json(*args):
    return json.loads(tool(*args, "--json"))


def tool_json_lines(*args):
    return [json.loads(line) for line in tool(*args, "--json").splitlines()]


@pytest.fixture(scope="module")
def archives(tmp_path_factory, sample):
    """name -> path: the sample, the diff pair, an archive with damaged files
    and one whose header disagrees with its length."""
    folder = tmp_path_factory.mktemp("engines")
    old, new = fixture.diff_pair()
    paths = {
        "sample": sample[0],
        "old": write(folder / "old.dat", old),
        "new": write(folder / "new.dat", new),
        "damaged": write(folder / "damaged.dat", fixture.damaged_archive()),
        "grown": write(folder / "grown.dat", old + bytes(10)),
    }
    return paths


def opened(archives, name):
    return ostrel_dat.open(archives[name])


# check ------------------------------------------------------------------------

def tool_problems(report):
    header = [(None, "header", f"{p['field']} {p['value']}: {p['reason']}")
              for p in report["header_problems"]]
    return header + [(p["id"], p["check"], p["message"]) for p in report["problems"]]


@pytest.mark.parametrize("name", ["sample", "damaged", "grown"])
def test_check_reports_what_the_tool_reports(archives, name):
    with opened(archives, name) as archive:
        problems = archive.check()
    assert [(p.id, p.kind, p.message) for p in problems] == tool_problems(
        tool_json("check", archives[name]))
    assert (problems == []) == (name == "sample")


# diff -------------------------------------------------------------------------

FILE_FIELDS = ("id", "type", "change", "old_size", "new_size")
STRING_FIELDS = ("table", "key", "change", "old", "new")


def as_text(value):
    """Enums (the file type, the change) as the names the tool prints."""
    return getattr(value, "name", value)


@pytest.mark.parametrize("old, new", [("old", "new"), ("new", "old"), ("old", "old")])
def test_diff_gives_the_content_of_diff_json(archives, old, new):
    with opened(archives, old) as a, opened(archives, new) as b:
        changes = ostrel_dat.diff(a, b)
    report = tool_json("diff", archives[old], archives[new])
    for got, expected, fields in ((changes.files, report["files"], FILE_FIELDS),
                                  (changes.strings, report["strings"], STRING_FIELDS)):
        assert [{f: as_text(getattr(item, f)) for f in fields} for item in got] == [
            {f: item[f] for f in fields} for item in expected]
    assert bool(changes.files) == (old != new)


def test_diff_takes_two_archives(archives):
    with opened(archives, "old") as a:
        for bad in ((a, archives["new"]), (archives["old"], a)):
            with pytest.raises(TypeError):
                ostrel_dat.diff(*bad)


# search -----------------------------------------------------------------------

# id, pattern, keyword arguments of search, the tool's options for the same
SEARCHES = [
    ("literal", "Left", {}, ["-F"]),
    ("literal with regex characters", "%1 %2", {}, ["-F"]),
    ("regex", "Left (Alt|Ctrl)", {"regex": True}, []),
    ("ignore case", "STRASSE", {"ignore_case": True}, ["-F", "-i"]),
    ("word", "key", {"word": True}, ["-F", "-w"]),
    ("regex, word and case", "h[aeiou]lm", {"regex": True, "word": True, "ignore_case": True},
     ["-w", "-i"]),
    ("nothing matches", "no such text anywhere", {}, ["-F"]),
]


@pytest.mark.parametrize("name", ["sample", "new"])
@pytest.mark.parametrize("pattern, options, flags", [s[1:] for s in SEARCHES],
                         ids=[s[0] for s in SEARCHES])
def test_search_finds_the_hits_of_grep_json(archives, name, pattern, options, flags):
    with opened(archives, name) as archive:
        hits = [(h.table, h.key, h.variant, h.text) for h in archive.search(pattern, **options)]
    assert hits == [(h["table"], h["key"], h["variant"], h["text"])
                    for h in tool_json_lines("grep", *flags, pattern, archives[name])]


# export_strings ----------------------------------------------------------------

FORMATS = ["text", "tsv", "csv", "json", "jsonl", "po"]


@pytest.mark.parametrize("name", ["sample", "old"])
@pytest.mark.parametrize("form", FORMATS)
def test_export_strings_writes_the_bytes_of_strings(archives, tmp_path, name, form):
    out = tmp_path / f"texts.{form}"
    with opened(archives, name) as archive, out.open("wb") as file:
        archive.export_strings(file, form)
    assert out.read_bytes() == tool("strings", "--format", form, archives[name])


@pytest.mark.parametrize("as_path", [str, pathlib.Path], ids=["str", "Path"])
def test_export_strings_writes_to_a_path(archives, tmp_path, as_path):
    out = tmp_path / "texts.tsv"
    out.write_bytes(b"an older export, longer than the new one" * 1000)
    with opened(archives, "old") as archive:
        summary = archive.export_strings(as_path(out), "tsv")
    assert summary.problems == []
    assert out.read_bytes() == tool("strings", "--format", "tsv", archives["old"])


def test_search_of_other_types_finds_the_bytes_grep_finds(small_path):
    # The small archive's Layout holds "layout " 500 times, stored compressed.
    with ostrel_dat.open(small_path) as archive:
        hits = archive.search("out l", types=[ostrel_dat.FileType.Layout])
        found = [(h.file, h.type.name, h.offset, h.match) for h in hits]
        assert hits.problems == []
    assert len(found) == 499
    assert found == [(h["file"], h["type"], h["offset"], h["match"].encode())
                     for h in tool_json_lines("grep", "-F", "--type", "Layout", "out l",
                                              small_path)]


@pytest.mark.parametrize("options, error", [
    ({"pattern": "(unclosed", "regex": True}, ValueError),
    ({"pattern": "\ud800"}, ValueError),  # a lone surrogate has no UTF-8 form
    ({"pattern": b"bytes"}, TypeError),
    ({"pattern": "x", "types": [0x7777]}, ValueError),
    ({"pattern": "x", "types": ["Layout"]}, TypeError),
    ({"pattern": "x", "types": "StringTable"}, TypeError),
])
def test_search_refuses_bad_options(small_path, options, error):
    with ostrel_dat.open(small_path) as archive, pytest.raises(error) as caught:
        archive.search(**options)
    if "types" not in options and error is ValueError:
        assert str(caught.value).startswith("invalid pattern: ")


def test_search_and_export_name_the_tables_they_cannot_read(small_path):
    # Of the small archive's three tables one is cut short, which neither
    # can read; the bytes another leaves over do not stop either, as in the tool.
    with ostrel_dat.open(small_path) as archive:
        assert [p.file for p in archive.search("Left").problems] == [0x23000003]
        summary = archive.export_strings(io.BytesIO(), "tsv")
    assert (summary.tables, summary.left_out) == (2, 0)
    assert [p.id for p in summary.problems] == [0x23000003]


class Refusing:
    """A file object whose write fails on its second call."""

    def __init__(self):
        self.calls = 0

    def write(self, data):
        self.calls += 1
        if self.calls == 2:
            raise OSError("disk full")
        return len(data)


def test_export_strings_ends_with_the_error_write_raised(archives):
    file = Refusing()
    with opened(archives, "sample") as archive, pytest.raises(OSError, match="disk full"):
        archive.export_strings(file, "jsonl")
    assert file.calls == 2


class Trickling(io.RawIOBase):
    """A raw file that takes at most 7 bytes per write."""

    def __init__(self):
        self.data = bytearray()

    def writable(self):
        return True

    def write(self, data):
        self.data += bytes(data[:7])
        return min(len(data), 7)


def test_export_strings_writes_what_a_raw_file_did_not_take(archives):
    file = Trickling()
    with opened(archives, "old") as archive:
        archive.export_strings(file, "csv")
    assert bytes(file.data) == tool("strings", "--format", "csv", archives["old"])


@pytest.mark.parametrize("file, form, error", [
    (io.BytesIO(), "xml", ValueError),
    (object(), "tsv", TypeError),  # neither a file object nor a path
])
def test_export_strings_refuses_bad_arguments(archives, file, form, error):
    with opened(archives, "old") as archive, pytest.raises(error):
        archive.export_strings(file, form)


def test_engines_refuse_a_closed_archive(archives, tmp_path):
    kept = write(tmp_path / "kept.tsv", b"kept")
    archive = opened(archives, "old")
    other = opened(archives, "new")
    archive.close()
    for call in (archive.check, lambda: archive.search("x"),
                 lambda: archive.export_strings(io.BytesIO()),
                 lambda: archive.export_strings(kept, "tsv"),
                 lambda: ostrel_dat.diff(archive, other),
                 lambda: ostrel_dat.diff(other, archive)):
        with pytest.raises(ValueError, match="closed archive"):
            call()
    other.close()
    assert kept.read_bytes() == b"kept"
