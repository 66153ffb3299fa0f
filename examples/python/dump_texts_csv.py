#!/usr/bin/env python3
"""Writes every text of an archive's string tables as CSV.

    dump_texts_csv.py ARCHIVE [OUT.csv]

One row per text: table, key, data_id, variant (its position among the
entry's texts) and the text itself, tables and keys in ascending order.
"""

import csv
import signal
import sys

import ostrel_dat


def main(archive_path, out):
    writer = csv.writer(out)
    writer.writerow(["table", "key", "data_id", "variant", "text"])
    with ostrel_dat.open(archive_path) as archive:
        for file_id in archive:
            if archive.file_type(file_id) != ostrel_dat.FileType.StringTable:
                continue
            table = archive.string_table(file_id)
            for key, entry in table.strings.items():
                for variant, text in enumerate(entry.strings):
                    writer.writerow([f"0x{file_id:08X}", f"0x{key:08X}", f"0x{entry.data_id:08X}",
                                     variant, text])


if __name__ == "__main__":
    signal.signal(signal.SIGPIPE, signal.SIG_DFL)  # quietly stop when piped into head
    if len(sys.argv) not in (2, 3):
        sys.exit("usage: " + __doc__.strip().splitlines()[2].strip())
    if len(sys.argv) == 3:
        with open(sys.argv[2], "w", newline="", encoding="utf-8") as file:
            main(sys.argv[1], file)
    else:
        main(sys.argv[1], sys.stdout)
