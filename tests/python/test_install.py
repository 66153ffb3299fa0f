"""The package as `cmake --install` lays it out."""

import os
import subprocess
import sys

from conftest import TABLE, build_dir

CHECK = """
import sys, ostrel_dat
assert ostrel_dat.__file__.startswith(sys.argv[1]), ostrel_dat.__file__
with ostrel_dat.open(sys.argv[2]) as archive:
    print(len(archive.string_table(int(sys.argv[3])).strings))
"""


def test_installed_package_imports_and_reads(tmp_path, small_path):
    prefix = tmp_path / "prefix"
    subprocess.run([os.environ["CMAKE_COMMAND"], "--install", str(build_dir()),
                    "--component", "python", "--prefix", str(prefix)],
                   check=True, capture_output=True)
    site = prefix / os.environ["OSTREL_DAT_PYTHON_INSTALL_DIR"]
    package = site / "ostrel_dat"
    assert {"__init__.py", "__init__.pyi", "py.typed"} <= {p.name for p in package.iterdir()}
    env = {**os.environ, "PYTHONPATH": str(site)}
    run = subprocess.run([sys.executable, "-c", CHECK, str(package), str(small_path), str(TABLE)],
                         env=env, check=True, capture_output=True, text=True)
    assert run.stdout == "2\n"
