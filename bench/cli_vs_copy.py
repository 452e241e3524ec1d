"""Times kvzp_mask masking a file of Spanish DNIs (examples/data/nid_es.spec)
beside a Python csv.reader/csv.writer copy of the same file, in one run, and
the peak memory of kvzp_mask at two sizes (flat in the number of rows).
With --swap it times one DSWAP over the whole file (examples/data/dswap.spec)
and reports its peak memory.

  /usr/bin/python3 bench/cli_vs_copy.py [BUILD_DIR] [--rows N] [--swap]

Not a CI test: run it on a quiet machine with a RelWithDebInfo or Release build.
"""
import argparse
import os
import resource
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
DATA = os.path.join(HERE, "..", "examples", "data")
LETTERS = "TRWAGMYFPDXBNJZSQVHLCKE"


def write_dni(path, rows):
    with open(path, "w") as f:
        f.write("DNI\n")
        for i in range(rows):
            n = (i * 7919 + 12345) % 10**7
            f.write(f"{n:07d}{LETTERS[n % 23]}\n")


def write_swap(path, rows):
    names = ["Alice", "Bob", "Carol", "Dave", "Eve", "Frank", "Grace", "Heidi"]
    towns = ["Leeds", "York", "Hull", "Bath", "Ely", "Derby", "Wells"]
    with open(path, "w") as f:
        f.write("FIRST_NAME,YEARS,TOWN\n")
        for i in range(rows):
            f.write(f"{names[i % 8]}{i % 1000},{20 + i % 60},{towns[i % 7]}\n")


COPY = """import csv, sys
with open(sys.argv[1], newline="") as fin, open(sys.argv[2], "w", newline="") as fout:
    w = csv.writer(fout, lineterminator="\\n")
    for row in csv.reader(fin):
        w.writerow(row)
"""


def python_copy(src, dst):
    """Seconds of a Python process that copies the file row by row (started
    like kvzp_mask, so both pay for their start)."""
    start = time.perf_counter()
    subprocess.run([sys.executable, "-c", COPY, src, dst], check=True)
    return time.perf_counter() - start


def run_host(host, spec, src, dst):
    """Seconds and the peak resident memory (MB) of one kvzp_mask run."""
    env = dict(os.environ, KVZPTRC="0")
    start = time.perf_counter()
    p = subprocess.run(["/usr/bin/time", "-f", "%M", host, "--spec-file", spec, "-o", dst, src], env=env,
                       stderr=subprocess.PIPE, text=True)
    seconds = time.perf_counter() - start
    if p.returncode != 0:
        sys.exit(f"kvzp_mask exited {p.returncode}: {p.stderr[-500:]}")
    return seconds, int(p.stderr.strip().splitlines()[-1]) / 1024


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build", nargs="?", default=os.path.join(HERE, "..", "build"))
    ap.add_argument("--rows", type=int, default=1000000)
    ap.add_argument("--swap", action="store_true")
    a = ap.parse_args()
    host = os.path.join(a.build, "bin", "kvzp_mask")
    if not os.access(host, os.X_OK):
        sys.exit(f"no {host}")
    with tempfile.TemporaryDirectory(prefix="kvzpcli") as d:
        src, dst = os.path.join(d, "in.csv"), os.path.join(d, "out.csv")
        if a.swap:
            write_swap(src, a.rows)
            seconds, mb = run_host(host, os.path.join(DATA, "dswap.spec"), src, dst)
            print(f"DSWAP over {a.rows} rows ({os.path.getsize(src) / 1e6:.1f} MB) as one row set: "
                  f"{seconds:.2f} s, peak {mb:.0f} MB")
            return
        write_dni(src, a.rows)
        spec = os.path.join(DATA, "nid_es.spec")
        # best of three each, interleaved
        copy, mask, mb = float("inf"), float("inf"), 0
        for _ in range(3):
            copy = min(copy, python_copy(src, dst))
            seconds, peak = run_host(host, spec, src, dst)
            mask, mb = min(mask, seconds), max(mb, peak)
        small = os.path.join(d, "small.csv")
        write_dni(small, a.rows // 10)
        _, mb_small = run_host(host, spec, small, dst)
        print(f"{a.rows} nid_es rows, best of 3: kvzp_mask {mask:.2f} s, Python csv copy {copy:.2f} s, "
              f"ratio {mask / copy:.2f} (target at most 0.5)")
        print(f"peak memory of kvzp_mask: {mb_small:.0f} MB at {a.rows // 10} rows, {mb:.0f} MB at {a.rows} rows")


if __name__ == "__main__":
    main()
