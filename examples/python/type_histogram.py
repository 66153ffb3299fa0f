#!/usr/bin/env python3
"""Counts an archive's files and their sizes by file type.

    type_histogram.py ARCHIVE

Sizes are as stored; compressed files count their compressed size.
"""

import collections
import sys

import ostrel_dat


def main(archive_path):
    files = collections.Counter()
    stored = collections.Counter()
    compressed = collections.Counter()
    with ostrel_dat.open(archive_path) as archive:
        for file_id in archive:
            file_type = archive.file_type(file_id)
            entry = archive.entry(file_id)
            files[file_type] += 1
            stored[file_type] += entry.size
            compressed[file_type] += entry.is_compressed
    print(f"{'type':<20} {'files':>8} {'stored bytes':>14} {'compressed':>10}")
    for file_type, count in files.most_common():
        print(f"{file_type.name:<20} {count:>8} {stored[file_type]:>14} "
              f"{compressed[file_type]:>10}")
    print(f"{'total':<20} {sum(files.values()):>8} {sum(stored.values()):>14} "
          f"{sum(compressed.values()):>10}")


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit("usage: " + __doc__.strip().splitlines()[2].strip())
    main(sys.argv[1])
