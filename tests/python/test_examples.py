"""The example scripts, run on the sample archive."""

import csv
import io
import os
import subprocess
import sys
from pathlib import Path

EXAMPLES = Path(os.environ["OSTREL_DAT_EXAMPLES"])


def run(script, *args):
    done = subprocess.run([sys.executable, str(EXAMPLES / script), *map(str, args)],
                          check=True, capture_output=True, text=True)
    return done.stdout


def test_dump_texts_csv(sample, tmp_path):
    path, figures = sample
    out = tmp_path / "texts.csv"
    run("dump_texts_csv.py", path, out)
    rows = list(csv.reader(io.StringIO(out.read_text(encoding="utf-8"), newline="")))
    assert rows[0] == ["table", "key", "data_id", "variant", "text"]
    assert len(rows) - 1 == figures["string_variants"]
    assert ["0x2300000A", "0x014152D5", "0x00000000", "0", "Left Alt"] in rows


def test_find_text(sample):
    path, _ = sample
    assert run("find_text.py", path, "Left Alt", "--exact") == (
        "0x2300000A  0x014152D5  [0]  Left Alt\n")
    loose = run("find_text.py", path, "left c").splitlines()
    assert "0x2300000A  0x04CD833C  [0]  Left Ctrl" in loose


def test_type_histogram(sample):
    path, figures = sample
    lines = run("type_histogram.py", path).splitlines()
    rows = {line.split()[0]: line.split()[1:] for line in lines[1:]}
    assert rows["StringTable"][0] == str(figures["string_tables"])
    assert rows["total"][0] == str(figures["string_tables"] + figures["other_files"])
    assert rows["total"][2] == str(figures["compressed_files"])
