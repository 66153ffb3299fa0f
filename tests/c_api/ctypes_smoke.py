"""The C API from Python through ctypes alone: no compiled glue.

Usage: ctypes_smoke.py LIBRARY SMALL_ARCHIVE
The small archive is the C suite's (tests/c_api/oracle.h describes it).
"""

import ctypes
import sys

OK, FAILED, SHORT_BUFFER = 0, 1, 2
READ_POSITIONED = 0
ERROR_NOT_FOUND, ERROR_PATH_ERROR = 2, 10
SMALL_DIGITS, SMALL_TABLE = 0x06000002, 0x23000001


class Entry(ctypes.Structure):
    _fields_ = [(name, ctypes.c_uint32)
                for name in ("bit_flags", "id", "offset", "size", "timestamp", "version")]


def load(path):
    lib = ctypes.CDLL(path)
    p, u32, size_t = ctypes.c_void_p, ctypes.c_uint32, ctypes.c_size_t
    pp, psize = ctypes.POINTER(ctypes.c_void_p), ctypes.POINTER(ctypes.c_size_t)
    signatures = {
        "ostrel_dat_version": (ctypes.c_char_p, []),
        "ostrel_dat_open": (ctypes.c_int, [ctypes.c_char_p, ctypes.c_int, pp, pp]),
        "ostrel_dat_close": (None, [p]),
        "ostrel_dat_error_kind": (u32, [p]),
        "ostrel_dat_error_message": (ctypes.c_char_p, [p]),
        "ostrel_dat_error_free": (None, [p]),
        "ostrel_dat_file_count": (size_t, [p]),
        "ostrel_dat_find": (ctypes.c_int, [p, u32, ctypes.POINTER(Entry), pp]),
        "ostrel_dat_read_file": (ctypes.c_int, [p, u32, p, size_t, psize, pp]),
        "ostrel_dat_string_table_read": (ctypes.c_int, [p, u32, pp, pp]),
        "ostrel_dat_string_table_free": (None, [p]),
        "ostrel_dat_string_table_count": (size_t, [p]),
        "ostrel_dat_string_table_key": (u32, [p, size_t]),
        "ostrel_dat_string_table_variant_count": (size_t, [p, size_t]),
        "ostrel_dat_string_table_variant": (ctypes.c_void_p, [p, size_t, size_t, psize]),
    }
    for name, (restype, argtypes) in signatures.items():
        function = getattr(lib, name)
        function.restype, function.argtypes = restype, argtypes
    return lib


def error_of(lib, error):
    kind, message = lib.ostrel_dat_error_kind(error), lib.ostrel_dat_error_message(error)
    lib.ostrel_dat_error_free(error)
    return kind, message.decode()


def main(library, small):
    lib = load(library)
    assert lib.ostrel_dat_version().decode().count(".") == 2

    archive, error = ctypes.c_void_p(), ctypes.c_void_p()
    status = lib.ostrel_dat_open(b"/nonexistent/archive.dat", READ_POSITIONED,
                                 ctypes.byref(archive), ctypes.byref(error))
    assert status == FAILED and not archive
    kind, message = error_of(lib, error)
    assert kind == ERROR_PATH_ERROR and "/nonexistent/archive.dat" in message, message

    assert lib.ostrel_dat_open(small.encode(), READ_POSITIONED, ctypes.byref(archive),
                               ctypes.byref(error)) == OK
    assert lib.ostrel_dat_file_count(archive) == 6

    entry = Entry()
    assert lib.ostrel_dat_find(archive, SMALL_DIGITS, ctypes.byref(entry), None) == OK
    assert entry.id == SMALL_DIGITS and entry.size == 10
    assert lib.ostrel_dat_find(archive, 0x7, ctypes.byref(entry), ctypes.byref(error)) == FAILED
    assert error_of(lib, error) == (ERROR_NOT_FOUND, "File ID 00000007 not found in provider")

    # Ask for the size, then read into a buffer of that size.
    size = ctypes.c_size_t()
    assert lib.ostrel_dat_read_file(archive, SMALL_DIGITS, None, 0, ctypes.byref(size),
                                    None) == SHORT_BUFFER
    buffer = ctypes.create_string_buffer(size.value)
    assert lib.ostrel_dat_read_file(archive, SMALL_DIGITS, buffer, size.value,
                                    ctypes.byref(size), None) == OK
    assert buffer.raw == b"0123456789"

    table = ctypes.c_void_p()
    assert lib.ostrel_dat_string_table_read(archive, SMALL_TABLE, ctypes.byref(table), None) == OK
    lib.ostrel_dat_close(archive)  # the table outlives it
    texts = {}
    for i in range(lib.ostrel_dat_string_table_count(table)):
        length = ctypes.c_size_t()
        variants = []
        for v in range(lib.ostrel_dat_string_table_variant_count(table, i)):
            at = lib.ostrel_dat_string_table_variant(table, i, v, ctypes.byref(length))
            variants.append(ctypes.string_at(at, length.value).decode())
        texts[lib.ostrel_dat_string_table_key(table, i)] = variants
    lib.ostrel_dat_string_table_free(table)
    assert texts == {1: ["one", ""], 2: ["a\0b", "x\ufffdy", "\U0001F600"], 3: ["three"]}, texts
    print("ctypes: the C API reads", small)


if __name__ == "__main__":
    main(*sys.argv[1:])
