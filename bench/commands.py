#!/usr/bin/env python3
"""The tool's commands on the 200 MB sample, each timed beside `cat`.

    commands.py --tool OSTREL_DAT --parity STRING_TABLE_PARITY --sample A --changed B
                [--before OLD_OSTREL_DAT] [--runs N] [--only NAME ...] [--json OUT]

Each row runs its command and `cat` of the archive(s) the command reads in
turn, N times each (5 by default) after one warm-up run of each, output to
/dev/null, and keeps the best time by the clock of each side: on a shared
machine the best of runs measured together is the figure that holds. B is the
sample with some files changed (make_sample_archive --changed), for diff.
With --before, an older build of the tool runs in the same rotation and its
time is printed beside. The json and jsonl exports are also compared with
the tsv export, and diff on two threads with diff on one.
"""

import argparse
import json
import os
import subprocess
import sys
import time


def rows(args):
    a, b = args.sample, args.changed
    tool = "{tool}"
    yield "parity program", [args.parity, "all_retail_string_tables_parse"], [a], 10
    yield "check", [tool, "check", a], [a], 4
    yield "grep -c -i the", [tool, "grep", "-c", "-i", "the", a], [a], 6
    yield "strings --format tsv", [tool, "strings", "--format", "tsv", a], [a], 10
    yield "strings --format json", [tool, "strings", "--format", "json", a], [a], None
    yield "strings --format jsonl", [tool, "strings", "--format", "jsonl", a], [a], None
    yield "ls --hash", [tool, "ls", "--hash", a], [a], 4
    yield "diff, 2 threads", [tool, "diff", "--jobs", "2", a, b], [a, b], 3
    yield "diff, 1 thread", [tool, "diff", "--jobs", "1", a, b], [a, b], 3


def run_once(argv, env):
    start = time.perf_counter()
    done = subprocess.run(argv, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, env=env)
    elapsed = time.perf_counter() - start
    # diff and grep say "found something" with status 1.
    if done.returncode not in (0, 1):
        sys.exit(f"commands.py: {' '.join(argv)} failed ({done.returncode}): "
                 f"{done.stderr.decode(errors='replace').strip()}")
    return elapsed


def measure(sides, runs, env):
    """Best time of each side, the sides run in turn."""
    best = [float("inf")] * len(sides)
    for round_ in range(runs + 1):
        for i, argv in enumerate(sides):
            elapsed = run_once(argv, env)
            if round_ > 0:  # the first round only warms the cache
                best[i] = min(best[i], elapsed)
    return best


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--tool", required=True)
    parser.add_argument("--before")
    parser.add_argument("--parity", required=True)
    parser.add_argument("--sample", required=True)
    parser.add_argument("--changed", required=True)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--only", nargs="*")
    parser.add_argument("--json")
    args = parser.parse_args()

    env = dict(os.environ, OSTREL_LOCAL_DAT=args.sample)
    load = os.getloadavg()[0]
    print(f"\nCommands vs cat, best of {args.runs} alternating runs "
          f"(load average {load:.1f} at the start)")
    head = f"{'command':<24}{'time':>9}{'cat':>9}{'ratio':>8}{'target':>8}"
    print(head + ("   before  ratio" if args.before else ""))
    results = {}
    for name, argv, files, target in rows(args):
        if args.only and not any(word in name for word in args.only):
            continue
        tools = [args.tool] + ([args.before] if args.before else [])
        sides = [[part.format(tool=t) for part in argv] for t in tools]
        if name == "parity program" and args.before:
            sides = sides[:1]
        sides.append(["cat", *files])
        best = measure(sides, args.runs, env)
        cat = best[-1]
        result = {"seconds": best[0], "cat_seconds": cat, "ratio": best[0] / cat,
                  "target": target}
        line = f"{name:<24}{best[0] * 1000:>7.0f}ms{cat * 1000:>7.0f}ms{best[0] / cat:>7.1f}x"
        line += f"{'<=' + str(target) + 'x' if target else '':>8}"
        if len(best) == 3:
            result["before_seconds"] = best[1]
            line += f"{best[1] * 1000:>7.0f}ms{best[1] / cat:>6.1f}x"
        print(line, flush=True)
        results[name] = result

    def relative(name, base, target):
        if name in results and base in results:
            ratio = results[name]["seconds"] / results[base]["seconds"]
            results[name][f"ratio_to_{base}"] = ratio
            print(f"{name + ' / ' + base:<42}{ratio:>7.2f}x{'<=' + str(target) + 'x':>8}")

    relative("strings --format json", "strings --format tsv", 1.3)
    relative("strings --format jsonl", "strings --format tsv", 1.3)
    relative("diff, 2 threads", "diff, 1 thread", 1.0)
    if args.json:
        with open(args.json, "w") as out:
            json.dump({"load_average": load, "runs": args.runs, "rows": results}, out, indent=1)


if __name__ == "__main__":
    main()
