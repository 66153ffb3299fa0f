#!/usr/bin/env python3
"""The parity work as a Python loop, beside the C++ parity work, on one sample.

    python_parity.py --build BUILD_DIR --sample ARCHIVE [--rounds N] [--json OUT]

The Python loop opens the archive, fetches and parses every string table in
ascending identifier order and counts its entries and variants; a second
figure has it also turn every text into a str. The C++ parity work is the
parity benchmarks of BUILD_DIR/bench/ostrel_dat_bench on the same file. Each
round runs every measurement once, in shuffled order, so that a burst of load
falls on subject and baseline alike; the table gives medians over the rounds.
Single-threaded work is compared by processor time, the thread pools by the
clock. `make bench` passes the 200 MB sample archive (make_sample_archive
--scale 7).
"""

import argparse
import json
import os
import random
import statistics
import subprocess
import sys
import tempfile
import time
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

# Tables per task of the thread pools: enough to make a task's own cost small.
CHUNK = 64


def count_tables(archive, table_ids, touch_texts):
    entries = variants = 0
    for table_id in table_ids:
        table = archive.string_table(table_id)
        if table.id != table_id:
            raise RuntimeError(f"table 0x{table_id:08X} names itself 0x{table.id:08X}")
        strings = table.strings
        entries += len(strings)
        if touch_texts:
            for entry in strings.values():
                for text in entry.strings:
                    variants += 1
        else:
            for entry in strings.values():
                variants += len(entry.strings)
    return entries, variants


def string_tables(archive):
    kind = ostrel_dat.FileType.StringTable
    return [i for i in archive if archive.file_type(i) == kind]


def python_loop(sample, mmap=False, touch_texts=False):
    with ostrel_dat.open(sample, mmap=mmap) as archive:
        tables = string_tables(archive)
        return (len(tables), *count_tables(archive, tables, touch_texts))


def pool_loop(sample, workers):
    with ostrel_dat.open(sample) as archive:
        tables = string_tables(archive)
        chunks = [tables[i:i + CHUNK] for i in range(0, len(tables), CHUNK)]
        with ThreadPoolExecutor(workers) as pool:
            counts = list(pool.map(lambda chunk: count_tables(archive, chunk, False), chunks))
    return len(tables), sum(e for e, _ in counts), sum(v for _, v in counts)


def timed(work):
    """Runs `work`; returns its result and (processor seconds, clock seconds)."""
    cpu, clock = time.process_time(), time.perf_counter()
    result = work()
    return result, (time.process_time() - cpu, time.perf_counter() - clock)


def cpp_parity(bench, sample, name):
    """One iteration of a parity benchmark: (processor seconds, clock seconds)."""
    with tempfile.NamedTemporaryFile(suffix=".json") as out:
        subprocess.run(
            [str(bench), f"--benchmark_filter=^{name}$", "--benchmark_repetitions=1",
             "--benchmark_min_time=0.01", "--benchmark_enable_random_interleaving=false",
             "--benchmark_report_aggregates_only=false", "--table_only",
             f"--benchmark_out={out.name}", "--benchmark_out_format=json"],
            env={**os.environ, "OSTREL_BENCH_SAMPLE": str(sample)}, check=True,
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        run = json.load(out)["benchmarks"][0]
    if run.get("error_occurred"):
        raise RuntimeError(f"{name}: {run.get('error_message')}")
    scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}[run["time_unit"]]
    return None, (run["cpu_time"] * scale, run["real_time"] * scale)


def measure(bench, sample, rounds):
    """name -> list of (processor, clock) seconds, one per round."""
    work = {
        "c++ positioned": lambda: cpp_parity(bench, sample, "parity/positioned"),
        "c++ mapped": lambda: cpp_parity(bench, sample, "parity/mapped"),
        "python positioned": lambda: timed(lambda: python_loop(sample)),
        "python mapped": lambda: timed(lambda: python_loop(sample, mmap=True)),
        "python texts": lambda: timed(lambda: python_loop(sample, touch_texts=True)),
        "pool of 1": lambda: timed(lambda: pool_loop(sample, 1)),
        "pool of 2": lambda: timed(lambda: pool_loop(sample, 2)),
    }
    expected = python_loop(sample)
    times = {name: [] for name in work}
    for round_number in range(rounds):
        order = list(work)
        random.shuffle(order)
        for name in order:
            result, seconds = work[name]()
            if result is not None and result != expected:
                raise RuntimeError(f"{name} counted {result}, not {expected}")
            times[name].append(seconds)
        print(f"  round {round_number + 1} of {rounds} done", file=sys.stderr)
    return expected, times


def median(times, name, clock=False):
    return statistics.median(t[1] if clock else t[0] for t in times[name])


def report(sample, counts, times):
    rows = [
        # what, subject, baseline, by the clock, goal (max time ratio, or min speed-up)
        ("Python loop vs C++ parity work (time <= 1.3x)", "python positioned", "c++ positioned",
         False, ("<=", 1.3)),
        ("... also turning every text into a str", "python texts", "c++ positioned", False, None),
        ("Python loop vs C++, both memory-mapped", "python mapped", "c++ mapped", False, None),
        ("thread pool of 2 vs 1 (speed-up >= 1.6x)", "pool of 2", "pool of 1", True, (">=", 1.6)),
    ]
    tables, entries, variants = counts
    print(f"\nPython on {sample}: {tables} string tables, {entries} entries, "
          f"{variants} string variants")
    print(f"{'target':<48} {'measured':>10} {'baseline':>10} {'ratio':>6} {'goal':>8}  verdict")
    missed = 0
    results = []
    for what, subject, baseline, clock, goal in rows:
        s, b = median(times, subject, clock), median(times, baseline, clock)
        speed_up = goal is not None and goal[0] == ">="
        ratio = b / s if speed_up else s / b
        verdict = "info"
        if goal is not None:
            met = ratio >= goal[1] if speed_up else ratio <= goal[1]
            verdict = "met" if met else "MISSED"
            missed += not met
        goal_text = f"{goal[0]} {goal[1]:.2f}" if goal else ""
        print(f"{what:<48} {s * 1000:>8.0f}ms {b * 1000:>8.0f}ms {ratio:>6.2f} {goal_text:>8}  "
              f"{verdict}")
        results.append({"what": what, "subject": subject, "baseline": baseline,
                        "subject_seconds": s, "baseline_seconds": b, "ratio": ratio,
                        "clock": clock, "verdict": verdict})
    print("all targets met" if missed == 0 else f"{missed} target(s) missed")
    return results


def main():
    parser = argparse.ArgumentParser(description=__doc__.strip().splitlines()[0])
    parser.add_argument("--build", type=Path, required=True, help="the bench preset's build tree")
    parser.add_argument("--sample", type=Path, default=os.environ.get("OSTREL_BENCH_SAMPLE"),
                        required="OSTREL_BENCH_SAMPLE" not in os.environ)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--json", type=Path, help="also write every figure here")
    args = parser.parse_args()

    sys.path.insert(0, str(args.build / "python"))
    global ostrel_dat
    import ostrel_dat

    sample = Path(args.sample)
    bench = args.build / "bench" / "ostrel_dat_bench"
    print(f"Python benchmark: {args.rounds} rounds of 7 measurements on {sample}",
          file=sys.stderr)
    counts, times = measure(bench, sample, args.rounds)
    results = report(sample, counts, times)
    if args.json:
        args.json.write_text(json.dumps({"sample": str(sample), "rounds": times,
                                         "results": results}, indent=2))


if __name__ == "__main__":
    main()
