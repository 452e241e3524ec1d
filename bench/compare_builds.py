"""Runs one benchmark program of two build trees interleaved on one pinned
core and prints, per case, the median CPU time of each build over the rounds
and their ratio (new / old), with the range of the rounds' own ratios.

  /usr/bin/python3 bench/compare_builds.py OLD_BUILD NEW_BUILD
      [--bench write_bench] [--rounds 5] [--cpu 7] [--min-time 0.3]
      [--filter REGEX] [--limit 1.05] [--json FILE]

Each round runs both builds once, the order alternating from round to round
(old first in the first round). A build runs with its own lib/ first on
LD_LIBRARY_PATH and the trace off. A case that either build skipped is
listed with its message. The last line names the cases whose ratio is above
--limit; the exit code is 0 either way (1 when a build cannot run).
"""
import argparse
import json
import os
import statistics
import subprocess
import sys


def run(build, args, round_no):
    bench = os.path.join(build, "bin", args.bench)
    if not os.access(bench, os.X_OK):
        sys.exit(f"no {bench}: build it with -DKVZP_BENCHMARKS=ON")
    library_path = os.path.join(build, "lib")
    if os.environ.get("LD_LIBRARY_PATH"):
        library_path += ":" + os.environ["LD_LIBRARY_PATH"]
    env = dict(os.environ, KVZPTRC="0", LD_LIBRARY_PATH=library_path)
    command = ["taskset", "-c", str(args.cpu), bench, "--benchmark_format=json",
               f"--benchmark_min_time={args.min_time}"]
    if args.filter:
        command.append(f"--benchmark_filter={args.filter}")
    p = subprocess.run(command, env=env, stdout=subprocess.PIPE, text=True)
    if p.returncode != 0:
        sys.exit(f"{bench} ended with {p.returncode} in round {round_no}")
    times, skipped = {}, {}
    for b in json.loads(p.stdout)["benchmarks"]:
        if b.get("error_occurred"):
            skipped[b["name"]] = " ".join(b.get("error_message", "skipped").split())
        else:
            times[b["name"]] = b["cpu_time"]
    return times, skipped


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("old")
    parser.add_argument("new")
    parser.add_argument("--bench", default="write_bench")
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--cpu", type=int, default=7)
    parser.add_argument("--min-time", default="0.3")  # seconds; Google Benchmark 1.7 takes a plain number
    parser.add_argument("--filter", default="")
    parser.add_argument("--limit", type=float, default=1.05)
    parser.add_argument("--json", help="write every round's CPU times to this file")
    args = parser.parse_args()
    builds = {"old": os.path.abspath(args.old), "new": os.path.abspath(args.new)}
    times = {"old": [], "new": []}
    skipped = {}
    order = []
    for r in range(args.rounds):
        for side in (("old", "new") if r % 2 == 0 else ("new", "old")):
            t, s = run(builds[side], args, r + 1)
            times[side].append(t)
            for name, why in s.items():
                skipped.setdefault(name, f"{side}: {why}")
            order.append(side)
            print(f"round {r + 1} {side}: {len(t)} cases", file=sys.stderr)
    names = []
    for t in times["old"] + times["new"]:
        for name in t:
            if name not in names:
                names.append(name)
    names += [n for n in skipped if n not in names]
    print(f"| case | old CPU ms | new CPU ms | new/old | rounds' ratios |")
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
    print(f"\n{args.rounds} interleaved rounds on CPU {args.cpu}; above {args.limit}: "
          + (", ".join(above) if above else "none"))
    if args.json:
        with open(args.json, "w") as f:
            json.dump({"builds": builds, "order": order, "times": times, "skipped": skipped}, f, indent=1)


if __name__ == "__main__":
    main()
