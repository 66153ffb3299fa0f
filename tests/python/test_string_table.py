"""String tables, expansion and classification."""

import collections.abc
import copy

import pytest

import _ostrel_dat_fixture as fixture
import ostrel_dat
from conftest import TABLE, TABLE_ENTRIES, TRAILING, TRUNCATED, table_payload

LEFT_ALT, LEFT_CTRL = TABLE_ENTRIES[0][0], TABLE_ENTRIES[1][0]


def parse(entries, table_id=TABLE):
    table, consumed = ostrel_dat.parse_string_table(fixture.encode_string_table(table_id, entries))
    return table


def test_string_table_from_the_archive(small_path, open_archive):
    with open_archive(small_path) as archive:
        table = archive.string_table(TABLE)
    # Nothing links back to the archive, which is closed by now.
    assert (table.id, table.language) == (TABLE, 1)
    assert list(table.strings) == [LEFT_ALT, LEFT_CTRL]
    alt, ctrl = table.strings[LEFT_ALT], table.strings[LEFT_CTRL]
    assert (alt.data_id, list(alt.strings), alt.variables) == (0, ["Left Alt"], [])
    assert alt.is_var_name_table_worth_packing is False
    assert (ctrl.data_id, ctrl.variables) == (7, [3, 0xFFFFFFFF])
    assert ctrl.strings == ["Left Ctrl", "Strg links"]
    assert ctrl.is_var_name_table_worth_packing is True  # flag byte 2
    assert repr(table) == "<StringTable 0x2300000A language=1, 2 entries>"


@pytest.mark.parametrize("file_id, kind, message", [
    (TRAILING, ostrel_dat.DatErrorKind.Corruption,
     "StringTable 0x23000002 parser stopped at 109 of 111"),
    (TRUNCATED, ostrel_dat.DatErrorKind.BinRead,
     "parse StringTable 0x23000003 (106 bytes): unexpected end of data at position 104 "
     "(needed 4 bytes, 2 left)"),
])
def test_string_table_that_does_not_parse_whole(small_path, file_id, kind, message):
    with ostrel_dat.open(small_path) as archive, pytest.raises(ostrel_dat.ParseError) as caught:
        archive.string_table(file_id)
    error = caught.value
    assert isinstance(error, ValueError) and isinstance(error, ostrel_dat.DatError)
    assert (error.kind, str(error)) == (kind, message)


def test_parse_string_table_reports_bytes_consumed():
    payload = table_payload()
    table, consumed = ostrel_dat.parse_string_table(payload + b"tail")
    assert consumed == len(payload)
    assert table == ostrel_dat.parse_string_table(bytearray(payload))[0]
    assert table == ostrel_dat.parse_string_table(memoryview(payload))[0]


@pytest.mark.parametrize("payload", [b"", table_payload()[:9], table_payload()[:-1]],
                         ids=["empty", "header cut", "last byte missing"])
def test_parse_string_table_errors(payload):
    with pytest.raises(ostrel_dat.ParseError) as caught:
        ostrel_dat.parse_string_table(payload)
    assert caught.value.kind is ostrel_dat.DatErrorKind.BinRead
    assert str(caught.value).startswith("Binary read error: unexpected end of data at position ")


def test_counts_beyond_the_payload_fail_without_allocating():
    # Entry count 0x3FFFFFFF (packed as four bytes) with nothing after it.
    payload = (TABLE).to_bytes(4, "little") + b"\1\0\0\0" + b"\0" + b"\xff\xff\xff\xff"
    with pytest.raises(ostrel_dat.ParseError):
        ostrel_dat.parse_string_table(payload)


def test_texts_are_decoded_like_the_library_does():
    texts = ["plain", "café Ōsaka", "𝄞 clef 😀", "lone \ud800 high", "lone \udc00 low",
             "swapped \udc00\ud800", "\ud83d", "nul \0 inside", ""]
    table = parse([(1, 0, texts, [], 0)])
    assert list(table.strings[1].strings) == [
        "plain", "café Ōsaka", "𝄞 clef 😀", "lone \ufffd high", "lone \ufffd low",
        "swapped \ufffd\ufffd", "\ufffd", "nul \0 inside", ""]


def test_repeated_key_keeps_the_last_entry():
    table = parse([(5, 1, ["first"], [], 0), (3, 0, ["other"], [], 0), (5, 2, ["last"], [], 0)])
    assert len(table.strings) == 2
    assert list(table.strings) == [3, 5]
    assert table.strings[5].strings == ["last"]


def test_strings_behaves_as_a_read_only_mapping():
    table = parse(TABLE_ENTRIES)
    strings = table.strings
    assert isinstance(strings, collections.abc.Mapping)
    assert len(strings) == 2 and LEFT_ALT in strings and 4 not in strings
    assert "x" not in strings and -1 not in strings
    assert strings.get(4) is None and strings.get(4, "no") == "no"
    assert strings.get(LEFT_ALT) == strings[LEFT_ALT]
    for missing in (4, "x", 2**40):
        with pytest.raises(KeyError):
            strings[missing]
    assert list(strings.keys()) == [LEFT_ALT, LEFT_CTRL]
    assert len(strings.values()) == 2 and strings[LEFT_ALT] in strings.values()
    assert list(strings.items()) == [(k, strings[k]) for k in strings]
    assert (LEFT_CTRL, strings[LEFT_CTRL]) in strings.items()
    assert (LEFT_CTRL, strings[LEFT_ALT]) not in strings.items()
    as_dict = dict(strings)
    assert strings == as_dict and as_dict == strings
    assert strings != {LEFT_ALT: strings[LEFT_ALT]}
    assert strings != {**as_dict, LEFT_ALT: "not an entry"}
    assert repr(strings) == repr(as_dict)
    with pytest.raises(TypeError):
        strings[LEFT_ALT] = strings[LEFT_CTRL]
    with pytest.raises(TypeError):
        hash(strings)


def test_texts_behave_as_a_sequence():
    texts = parse([(1, 0, ["a", "b", "a", "c"], [], 0)]).strings[1].strings
    assert isinstance(texts, collections.abc.Sequence)
    assert len(texts) == 4 and list(texts) == ["a", "b", "a", "c"]
    assert (texts[0], texts[-1], texts[1:3], texts[::-2]) == ("a", "c", ["b", "a"], ["c", "b"])
    assert "c" in texts and "z" not in texts and list(reversed(texts)) == ["c", "a", "b", "a"]
    assert (texts.index("a"), texts.index("a", 1), texts.count("a")) == (0, 2, 2)
    assert texts == ["a", "b", "a", "c"] and texts != ["a"] and texts != ("a", "b", "a", "c")
    assert repr(texts) == "['a', 'b', 'a', 'c']"
    for index in (4, -5):
        with pytest.raises(IndexError):
            texts[index]
    with pytest.raises(ValueError):
        texts.index("z")


def test_values_compare_by_content():
    a, b = parse(TABLE_ENTRIES), parse(TABLE_ENTRIES)
    assert a == b and a.strings == b.strings and a.strings[LEFT_ALT] == b.strings[LEFT_ALT]
    assert a.strings[LEFT_ALT] != a.strings[LEFT_CTRL]
    assert a != parse(TABLE_ENTRIES, table_id=TABLE + 1)
    assert a != parse(TABLE_ENTRIES[:1])
    assert a.strings[LEFT_ALT] != "Left Alt"
    assert copy.copy(a) == a and copy.deepcopy(a.strings) == a.strings
    for value in (a, a.strings[LEFT_ALT], a.strings[LEFT_ALT].strings):
        with pytest.raises(TypeError):
            hash(value)
    assert repr(a.strings[LEFT_CTRL]) == (
        "StringTableString(data_id=7, strings=['Left Ctrl', 'Strg links'], "
        "variables=[3, 4294967295], is_var_name_table_worth_packing=True)")


def test_entries_compare_as_stored_texts_as_read():
    # Two different lone surrogates read as the same str: the entries differ,
    # as diff reports them changed, while their texts compare like lists.
    a = parse([(1, 0, ["x\ud800"], [], 0)]).strings[1]
    b = parse([(1, 0, ["x\udc00"], [], 0)]).strings[1]
    assert a != b
    assert a.strings == b.strings == ["x\ufffd"]


def test_values_outlive_everything_they_came_from():
    values = parse(TABLE_ENTRIES).strings.values()
    iterator = iter(values)
    first = next(iterator)
    texts = first.strings
    del values, first
    assert list(iterator)[0].strings == ["Left Ctrl", "Strg links"]
    assert texts == ["Left Alt"]


def test_table_types_are_made_only_by_the_package():
    for cls in (ostrel_dat.StringTable, ostrel_dat.StringTableString):
        with pytest.raises(TypeError):
            cls()


# id, kind (None: judged from the id alone), expected type
CLASSIFICATION = [
    (0x2300000A, None, ostrel_dat.FileType.StringTable),
    (0x2300000A, ostrel_dat.DatKind.Local, ostrel_dat.FileType.StringTable),
    (0x2300000A, ostrel_dat.DatKind.Cell, ostrel_dat.FileType.IndoorCell),
    (0x0700ABCD, ostrel_dat.DatKind.Portal, ostrel_dat.FileType.Texture),
    (0x1234FFFF, ostrel_dat.DatKind.Cell, ostrel_dat.FileType.Landblock),
    (0x1234FFFF, None, ostrel_dat.FileType.Landblock),
    (0x1234FFFE, 1, ostrel_dat.FileType.LandblockInfo),
    (0xFFFF0001, ostrel_dat.DatKind.Portal, ostrel_dat.FileType.Iteration),
    (0xEE000000, ostrel_dat.DatKind.Unknown, ostrel_dat.FileType.Unknown),
]


@pytest.mark.parametrize("file_id, kind, expected", CLASSIFICATION)
def test_file_type(file_id, kind, expected):
    assert ostrel_dat.file_type(file_id, kind) is expected
    assert ostrel_dat.file_type(file_id, kind=kind) is expected


@pytest.mark.parametrize("kind, error", [(4, ValueError), (-1, ValueError), (2**40, ValueError),
                                         ("Cell", TypeError), (1.0, TypeError)])
def test_file_type_refuses_bad_kinds(kind, error):
    with pytest.raises(error):
        ostrel_dat.file_type(0x2300000A, kind)


@pytest.mark.parametrize("data", [b"", b"a", b"abc" * 1000, bytes(range(256)) * 40,
                                  b"\0" * 50000],
                         ids=["empty", "one byte", "text", "all bytes", "long run"])
def test_decompress_lrs_inverts_the_writer(data):
    assert ostrel_dat.decompress_lrs(fixture.compress_lzss(data)) == data


def test_decompress_lrs_is_lenient():
    assert ostrel_dat.decompress_lrs(b"ab") == b"ab"  # under 4 bytes: unchanged
    # A declared size of 4 GiB from a few bytes gives what they hold.
    assert ostrel_dat.decompress_lrs(b"\xff\xff\xff\xff\x00abc") == b"abc"
    assert ostrel_dat.decompress_lrs(bytearray(fixture.compress_lzss(b"xyz" * 9))) == b"xyz" * 9
    with pytest.raises(TypeError):
        ostrel_dat.decompress_lrs("text")
