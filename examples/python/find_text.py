#!/usr/bin/env python3
"""Finds which string table and key hold a text.

    find_text.py ARCHIVE TEXT [--exact]

Prints one line per matching text: table, key, variant and the text. TEXT
matches any text containing it, ignoring case; with --exact only equal
texts match. The tables are searched by a pool of threads sharing one open
archive.
"""

import sys
from concurrent.futures import ThreadPoolExecutor

import ostrel_dat


def search(archive, table_id, matches):
    hits = []
    for key, entry in archive.string_table(table_id).strings.items():
        for variant, text in enumerate(entry.strings):
            if matches(text):
                hits.append((table_id, key, variant, text))
    return hits


def main(archive_path, needle, exact):
    if exact:
        matches = needle.__eq__
    else:
        folded = needle.casefold()
        matches = lambda text: folded in text.casefold()  # noqa: E731
    with ostrel_dat.open(archive_path) as archive:
        tables = [i for i in archive if archive.file_type(i) == ostrel_dat.FileType.StringTable]
        with ThreadPoolExecutor() as pool:
            # map keeps the order of the tables, so the output is the same on every run.
            for hits in pool.map(lambda table_id: search(archive, table_id, matches), tables):
                for table_id, key, variant, text in hits:
                    print(f"0x{table_id:08X}  0x{key:08X}  [{variant}]  {text}")


if __name__ == "__main__":
    args = [a for a in sys.argv[1:] if a != "--exact"]
    if len(args) != 2:
        sys.exit("usage: " + __doc__.strip().splitlines()[2].strip())
    main(args[0], args[1], "--exact" in sys.argv[1:])
