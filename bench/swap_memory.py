"""Peak resident memory of kvzp_mask running one DSWAP over a whole file
(examples/data/dswap.spec: three columns, two swapped), at several sizes.
The input is written to a temporary directory and removed afterwards.

  /usr/bin/python3 bench/swap_memory.py [--host KVZP_MASK]... [--rows N]...

Several --host options compare programs (say, before and after a change)
on the same files. Not a CI test.
"""
import argparse
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
SPEC = os.path.join(HERE, "..", "examples", "data", "dswap.spec")
NAMES = ["Alice", "Bob", "Carol", "Dave", "Eve", "Frank", "Grace", "Heidi"]
TOWNS = ["Leeds", "York", "Hull", "Bath", "Ely", "Derby", "Wells"]


def write_swap(path, rows):
    with open(path, "w") as f:
        f.write("FIRST_NAME,YEARS,TOWN\n")
        step = 100000
        for start in range(0, rows, step):
            f.write("".join(f"{NAMES[i % 8]}{i % 1000},{20 + i % 60},{TOWNS[i % 7]}\n"
                            for i in range(start, min(rows, start + step))))


def peak(host, src, dst):
    """Seconds and the peak resident memory (MB) of one run."""
    env = dict(os.environ, KVZPTRC="0")
    p = subprocess.run(["/usr/bin/time", "-f", "%e %M", host, "--spec-file", SPEC, "-o", dst, src], env=env,
                       stderr=subprocess.PIPE, text=True)
    if p.returncode != 0:
        sys.exit(f"{host} exited {p.returncode}: {p.stderr[-500:]}")
    seconds, kb = p.stderr.strip().splitlines()[-1].split()
    return float(seconds), int(kb) / 1024


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--host", action="append")
    ap.add_argument("--rows", type=int, action="append")
    a = ap.parse_args()
    hosts = a.host or [os.path.join(HERE, "..", "build", "bin", "kvzp_mask")]
    with tempfile.TemporaryDirectory(prefix="kvzpswap") as d:
        src, dst = os.path.join(d, "in.csv"), os.path.join(d, "out.csv")
        for rows in a.rows or [1000000, 10000000]:
            write_swap(src, rows)
            size = os.path.getsize(src)
            outputs = []
            for host in hosts:
                seconds, mb = peak(host, src, dst)
                with open(dst, "rb") as f:
                    outputs.append(hash(f.read()))
                print(f"{host}: {rows} rows ({size / 1e6:.0f} MB): {seconds:.1f} s, peak {mb:.0f} MB "
                      f"({mb * 1048576 / rows:.0f} bytes a row)", flush=True)
            if len(set(outputs)) > 1:
                sys.exit("the programs wrote different outputs")


if __name__ == "__main__":
    main()
