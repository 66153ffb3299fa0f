# Entry points. Each installs the Debian packages it needs first (as root)
# through scripts/install-deps, which otherwise prints the apt-get line.
.PHONY: all deps run test release install package python bench fuzz tsan coverage clean

FUZZ_SECONDS ?= 60
# The interpreter the Python package is built for and tested with.
PYTHON ?= /usr/bin/python3
# The short run that every `make test` does.
FUZZ_SMOKE_SECONDS ?= 20

all: test

deps:
	scripts/install-deps base tools

# The main job: the string table parity check on $OSTREL_LOCAL_DAT, or on a
# generated sample archive when it is not set.
run: deps
	cmake --preset release
	cmake --build --preset release --target string_table_parity make_sample_archive
	scripts/run-parity

# Every test: the unit and program tests under ASan + UBSan (with the web
# viewer's browser test), the concurrency tests under ThreadSanitizer, and a
# short fuzzing smoke run.
test: deps
	scripts/install-deps python c_api browser
	cmake --workflow --preset dev
	cmake --workflow --preset tsan
	$(MAKE) --no-print-directory fuzz FUZZ_SECONDS=$(FUZZ_SMOKE_SECONDS)

release: deps
	cmake --preset release
	cmake --build --preset release

# The Python package, importable with PYTHONPATH=build/release/python.
python: deps
	scripts/install-deps python
	cmake --preset release -DOSTREL_DAT_PYTHON=ON
	cmake --build --preset release --target ostrel_dat_python
	@echo "built build/release/python/ostrel_dat; try: PYTHONPATH=build/release/python $(PYTHON) -c 'import ostrel_dat'"

# The library, headers, tool, manual page, CMake package and pkg-config file,
# from a complete release build, under PREFIX (e.g. make install
# PREFIX=$$HOME/.local).
PREFIX ?= /usr/local

install: release
	cmake --install build/release --prefix "$(PREFIX)"

# The same as a Debian package: build/release/package/ostrel-dat_*.deb.
package: release
	cd build/release && cpack

# The benchmarks, each beside its baseline, then the table of targets. Every
# figure also lands in build/bench/bench-results.json. BENCH_ARGS passes more
# Google Benchmark flags (e.g. BENCH_ARGS=--benchmark_filter=fetch). Then the
# Python package's loop beside the C++ parity work (figures in
# build/bench/python-bench-results.json). Then the tool's commands, each beside
# `cat` of its archives (bench/commands.py; build/bench/command-results.json).
# All use the 200 MB sample archive in BENCH_SAMPLE, written there on first use.
BENCH_ARGS ?=
BENCH_SAMPLE ?= $(or $(OSTREL_BENCH_SAMPLE),build/bench/sample-scale7.dat)
# The same sample with 59 files changed, for diff.
BENCH_CHANGED ?= build/bench/sample-scale7-changed59.dat

bench:
	scripts/install-deps base tools bench python
	cmake --preset bench
	cmake --build --preset bench --target ostrel_dat_bench ostrel_dat_python make_sample_archive
	test -f $(BENCH_SAMPLE) || \
	  build/bench/tools/make_sample_archive/make_sample_archive $(BENCH_SAMPLE) --scale 7
	OSTREL_BENCH_SAMPLE=$(BENCH_SAMPLE) build/bench/bench/ostrel_dat_bench --table_only \
	  --benchmark_out=build/bench/bench-results.json --benchmark_out_format=json $(BENCH_ARGS)
	$(PYTHON) bench/python_parity.py --build build/bench --sample $(BENCH_SAMPLE) \
	  --json build/bench/python-bench-results.json
	cmake --preset release
	cmake --build --preset release --target string_table_parity
	test -f $(BENCH_CHANGED) || \
	  build/bench/tools/make_sample_archive/make_sample_archive $(BENCH_CHANGED) --scale 7 --changed 59
	$(PYTHON) bench/commands.py --tool build/bench/tools/ostrel-dat/ostrel-dat \
	  --parity build/release/tests/string_table_parity --sample $(BENCH_SAMPLE) \
	  --changed $(BENCH_CHANGED) --json build/bench/command-results.json

# Builds the fuzz targets and runs each for FUZZ_SECONDS (two at a time);
# see scripts/fuzz for the corpora and where findings go.
fuzz:
	scripts/install-deps base fuzz
	cmake --preset fuzz
	cmake --build --preset fuzz
	scripts/fuzz $(FUZZ_SECONDS)

# Line and branch coverage of the library's sources by the dev suite, from a
# gcov-instrumented dev build in build/coverage; branches the compiler adds for
# exceptions are not counted. The package tests (a consumer linking the
# instrumented library would need gcov's run-time) and the failed-write test
# (its file size limit stops gcov writing its counts too) are left out.
coverage: deps
	scripts/install-deps python coverage
	# Counts left by an earlier run would add to this one's.
	find build/coverage -name '*.gcda' -delete 2>/dev/null || true
	cmake --workflow --preset coverage
	gcovr --root . --filter src/ --print-summary --exclude-throw-branches \
	  --gcov-ignore-parse-errors build/coverage

tsan: deps
	cmake --workflow --preset tsan

clean:
	rm -rf build
