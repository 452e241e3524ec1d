"""Runs one benchmark program of two build trees interleaved on one pinned
core and prints, per case, the median CPU time of each build over the rounds
and their ratio (new / old), with the range of the rounds' own ratios.

  /usr/bin/python3 bench/compare_builds.py OLD_BUILD NEW_BUILD
      [--bench write_bench] [--rounds 5] [--cpu 7] [--min-time 0.3]
      [--repetitions 1] [--filter REGEX] [--limit 1.05] [--json FILE]

Each round runs every case in both builds, one case after the other and
each case in both builds in turn (the order alternating from case to case
and from round to round), so that a change in the machine's load falls on
both sides alike. With --repetitions N a run repeats its case N times and
counts the median of them. A build runs with its own lib/ first on LD_LIBRARY_PATH
and the trace off. A case that either build skipped is listed with its
message. The last line names the cases whose ratio is above --limit; the
exit code is 0 either way (1 when a build cannot run).
"""
import argparse
import json
import os
import re
import statistics
import subprocess
import sys


def command(build, args):
    bench = os.path.join(build, "bin", args.bench)
    if not os.access(bench, os.X_OK):
        sys.exit(f"no {bench}: build it with -DKVZP_BENCHMARKS=ON")
    library_path = os.path.join(build, "lib")
    if os.environ.get("LD_LIBRARY_PATH"):
        library_path += ":" + os.environ["LD_LIBRARY_PATH"]
    return ["taskset", "-c", str(args.cpu), bench], dict(os.environ, KVZPTRC="0", LD_LIBRARY_PATH=library_path)


def cases(build, args):
    argv, env = command(build, args)
    listing = argv + ["--benchmark_list_tests=true"] + ([f"--benchmark_filter={args.filter}"] if args.filter else [])
    p = subprocess.run(listing, env=env, stdout=subprocess.PIPE, text=True)
    if p.returncode != 0:
        sys.exit(f"{argv[-1]} ended with {p.returncode} listing its cases")
    return [line for line in p.stdout.split("\n") if line]


def run(build, args, case):
    argv, env = command(build, args)
    argv = argv + ["--benchmark_format=json", f"--benchmark_min_time={args.min_time}",
                   f"--benchmark_filter=^{re.escape(case)}$"]
    if args.repetitions > 1:
        argv += [f"--benchmark_repetitions={args.repetitions}", "--benchmark_report_aggregates_only=true"]
    p = subprocess.run(argv, env=env, stdout=subprocess.PIPE, text=True)
    if p.returncode != 0:
        sys.exit(f"{argv[3]} ended with {p.returncode} in case {case}")
    times, skipped = {}, {}
    for b in json.loads(p.stdout)["benchmarks"]:
        name = b.get("run_name", b["name"])
        if b.get("error_occurred"):
            skipped[name] = " ".join(b.get("error_message", "skipped").split())
        elif args.repetitions <= 1 or b.get("aggregate_name") == "median":
            times[name] = b["cpu_time"]
    return times, skipped


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("old")
    parser.add_argument("new")
    parser.add_argument("--bench", default="write_bench")
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--cpu", type=int, default=7)
    parser.add_argument("--min-time", default="0.3")  # seconds; Google Benchmark 1.7 takes a plain number
    parser.add_argument("--repetitions", type=int, default=1)
    parser.add_argument("--filter", default="")
    parser.add_argument("--limit", type=float, default=1.05)
    parser.add_argument("--json", help="write every round's CPU times to this file")
    args = parser.parse_args()
    builds = {"old": os.path.abspath(args.old), "new": os.path.abspath(args.new)}
    names = cases(builds["new"], args)
    times = {"old": [{} for _ in range(args.rounds)], "new": [{} for _ in range(args.rounds)]}
    skipped = {}
    for r in range(args.rounds):
        for i, name in enumerate(names):
            for side in (("old", "new") if (r + i) % 2 == 0 else ("new", "old")):
                t, s = run(builds[side], args, name)
                times[side][r].update(t)
                for case, why in s.items():
                    skipped.setdefault(case, f"{side}: {why}")
        print(f"round {r + 1} of {args.rounds} done", file=sys.stderr)
    print("| case | old CPU ms | new CPU ms | new/old | rounds' ratios |")
    print("|---|---:|---:|---:|---|")
    above = []
    for name in names:
        old = [t[name] for t in times["old"] if name in t]
        new = [t[name] for t in times["new"] if name in t]
        if name in skipped or len(old) < args.rounds or len(new) < args.rounds:
            print(f"| {name} | - | - | - | skipped: {skipped.get(name, 'missing in some rounds')} |")
            continue
        ratio = statistics.median(new) / statistics.median(old)
        per_round = [n / o for o, n in zip(old, new)]
        if ratio > args.limit:
            above.append(f"{name} {ratio:.3f}")
        print(f"| {name} | {statistics.median(old):.3f} | {statistics.median(new):.3f} | {ratio:.3f} | "
              f"{min(per_round):.3f}-{max(per_round):.3f} |")
    print(f"\n{args.rounds} interleaved rounds on CPU {args.cpu}, medians of CPU time; above {args.limit}: "
          + (", ".join(above) if above else "none"))
    if args.json:
        with open(args.json, "w") as f:
            json.dump({"builds": builds, "times": times, "skipped": skipped}, f, indent=1)


if __name__ == "__main__":
    main()
