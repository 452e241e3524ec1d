"""CPU time (user+sys) and peak resident memory of kvzp_mask on short values
in text fields of growing LEN, at default options: a cell's cost should
follow its value, not what its LEN could hold. Jobs:

  one   1M ten-byte values, AFF over one column
  three AFF over three columns, 500,000 rows, --threads 4
  four  four WVARCHAR_SZ LEN=32767 columns, 100,000 rows

each at LEN 40, 255, 4000 and 32767, VARCHAR_SZ and WVARCHAR_SZ. Figures are
ratios: against LEN=40 of the same program and, with a second --host (say
the build before a change), new against old; the outputs must be equal.

  /usr/bin/python3 bench/cell_room.py [--host NEW] [--host OLD] [--repeat N]

Not a CI test: run it on a quiet machine with a RelWithDebInfo or Release build.
"""
import argparse
import hashlib
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
LENS = [40, 255, 4000, 32767]
TYPES = ["VARCHAR_SZ", "WVARCHAR_SZ"]


def write_rows(path, rows, columns):
    with open(path, "w") as f:
        f.write(",".join(f"C{k}" for k in range(columns)) + "\n")
        step = 100000
        for start in range(0, rows, step):
            f.write("".join(",".join(f"N{k}{i:08d}"[:10] for k in range(columns)) + "\n"
                            for i in range(start, min(rows, start + step))))


def spec(columns, dt, length):
    fields = ", ".join(f"FLDDEF{k + 1}=(NAME=C{k}, DT={dt}, LEN={length})" for k in range(columns))
    return f"PROVIDER=AFF, METHOD=REP, {fields}"


def measure(host, args, dst, repeat):
    """Least CPU seconds (user+sys) and peak resident MB of repeat runs, and the output's digest."""
    env = dict(os.environ, KVZPTRC="0")
    cpu, mb = float("inf"), 0.0
    for _ in range(repeat):
        p = subprocess.run(["/usr/bin/time", "-f", "%U %S %M", host] + args + ["-o", dst], env=env,
                           stderr=subprocess.PIPE, text=True)
        if p.returncode != 0:
            sys.exit(f"{host} {' '.join(args)} exited {p.returncode}: {p.stderr[-500:]}")
        user, system, kb = p.stderr.strip().splitlines()[-1].split()
        cpu, mb = min(cpu, float(user) + float(system)), max(mb, int(kb) / 1024)
    with open(dst, "rb") as f:
        digest = hashlib.sha256(f.read()).hexdigest()
    return cpu, mb, digest


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--host", action="append")
    ap.add_argument("--repeat", type=int, default=1)
    a = ap.parse_args()
    hosts = a.host or [os.path.join(HERE, "..", "build", "bin", "kvzp_mask")]
    with tempfile.TemporaryDirectory(prefix="kvzproom") as d:
        inputs = {"one": (1000000, 1, []), "three": (500000, 3, ["--threads", "4"]), "four": (100000, 4, [])}
        print("job   type         LEN    " + "".join(f"{'host' + str(h)}: cpu s  MB  cpu/L40 MB/L40  "
                                                     for h in range(len(hosts))) +
              ("new/old cpu MB" if len(hosts) > 1 else ""))
        for job, (rows, columns, extra) in inputs.items():
            src = os.path.join(d, f"{job}.csv")
            write_rows(src, rows, columns)
            for dt in TYPES:
                base = {}
                for length in LENS if job != "four" else [40, 32767]:
                    if job == "four" and dt != "WVARCHAR_SZ":
                        continue
                    line = f"{job:5} {dt:12} {length:5}  "
                    got = []
                    for h, host in enumerate(hosts):
                        cpu, mb, digest = measure(host, ["--spec", spec(columns, dt, length)] + extra + [src],
                                                  os.path.join(d, "out.csv"), a.repeat)
                        base.setdefault(h, (cpu, mb))
                        got.append((cpu, mb, digest))
                        line += f"{cpu:9.2f} {mb:6.0f} {cpu / base[h][0]:7.2f} {mb / base[h][1]:6.2f}  "
                    if len(hosts) > 1:
                        line += f"{got[0][0] / got[1][0]:6.2f} {got[0][1] / got[1][1]:5.2f}"
                        if len({g[2] for g in got}) > 1:
                            line += "  OUTPUTS DIFFER"
                    print(line, flush=True)


if __name__ == "__main__":
    main()
