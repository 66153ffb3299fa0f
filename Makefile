# Entry points. Each installs the Debian packages it needs first (as root)
# through scripts/install-deps, which otherwise prints the apt-get line.
.PHONY: all deps run test release bench fuzz tsan clean

FUZZ_SECONDS ?= 60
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

# Every test: the unit and program tests under ASan + UBSan, the concurrency
# tests under ThreadSanitizer, and a short fuzzing smoke run.
test: deps
	cmake --workflow --preset dev
	cmake --workflow --preset tsan
	$(MAKE) --no-print-directory fuzz FUZZ_SECONDS=$(FUZZ_SMOKE_SECONDS)

release: deps
	cmake --preset release
	cmake --build --preset release

# The benchmarks, each beside its baseline, then the table of targets. Every
# figure also lands in build/bench/bench-results.json. BENCH_ARGS passes more
# Google Benchmark flags (e.g. BENCH_ARGS=--benchmark_filter=fetch).
BENCH_ARGS ?=

bench:
	scripts/install-deps base tools bench
	cmake --preset bench
	cmake --build --preset bench --target ostrel_dat_bench
	build/bench/bench/ostrel_dat_bench --table_only \
	  --benchmark_out=build/bench/bench-results.json --benchmark_out_format=json $(BENCH_ARGS)

# Builds the fuzz targets and runs each for FUZZ_SECONDS (two at a time);
# see scripts/fuzz for the corpora and where findings go.
fuzz:
	scripts/install-deps base fuzz
	cmake --preset fuzz
	cmake --build --preset fuzz
	scripts/fuzz $(FUZZ_SECONDS)

tsan: deps
	cmake --workflow --preset tsan

clean:
	rm -rf build
