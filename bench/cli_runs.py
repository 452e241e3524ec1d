"""kvzp_mask's cost by thread count and batch size, and by build.

  threads  wall time of 300,000 Spanish DNIs (nid_es) at --batch 1, 7 and the
           default, each with --threads 1, 2 and 4; the settings run
           interleaved, the median of --repeat rounds. Ratios are to
           --threads 1 of the same batch size; the outputs must be equal.
  builds   CPU time (user+sys) of two kvzp_mask builds over the bench jobs
           (bench/mask_rows.py rows; bench/specs, else examples/data),
           interleaved, the median of --repeat rounds, as new/old. The
           outputs must be equal (RAN_LKP's are drawn at random), with each
           build's largest peak RSS. The lookup
           jobs need KVZP_SQLITE_ODBC_DRIVER (the SQLite ODBC driver).

  /usr/bin/python3 bench/cli_runs.py threads [--host HOST] [--rows N] [--repeat N]
  /usr/bin/python3 bench/cli_runs.py builds --host NEW --host OLD [--rows N] [--repeat N] [--jobs a,b]
                                            [--args "--threads 1"]

Not a CI test: run it on a quiet machine with a RelWithDebInfo or Release build.
"""
import argparse
import hashlib
import os
import re
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
DATA = os.path.join(HERE, "..", "examples", "data")
PYTHON = "/usr/bin/python3"  # the interpreter with python3-stdnum
LETTERS = "TRWAGMYFPDXBNJZSQVHLCKE"


def run(host, args, src, dst):
    """Wall seconds, CPU seconds (user+sys), the output's digest and peak RSS (KB, 0 without GNU time) of
    one run. A process started from Python starts with Python's peak RSS, so the peak is GNU time's
    reading of its own child."""
    env = dict(os.environ, KVZPTRC="0")
    peak_file = dst + ".peak"
    timed = ["/usr/bin/time", "-f", "%M", "-o", peak_file] if os.path.exists("/usr/bin/time") else []
    with open(src, "rb") as fin, open(dst, "wb") as fout:
        start = time.perf_counter()
        p = subprocess.Popen(timed + [host] + args, stdin=fin, stdout=fout, stderr=subprocess.PIPE, env=env)
        err = p.stderr.read()
        _, status, usage = os.wait4(p.pid, 0)
        wall = time.perf_counter() - start
    code = os.waitstatus_to_exitcode(status)
    if code != 0:
        sys.exit(f"{host} {' '.join(args)} exited {code}: {err[-500:]!r}")
    with open(dst, "rb") as f:
        digest = hashlib.sha256(f.read()).hexdigest()
    peak = int(open(peak_file).read().split()[-1]) if timed else 0
    return wall, usage.ru_utime + usage.ru_stime, digest, peak


def threads(a, d):
    host = (a.host or [os.path.join(HERE, "..", "build", "bin", "kvzp_mask")])[0]
    src = os.path.join(d, "nid_es.csv")
    with open(src, "w") as f:
        f.write("DNI\n")
        for i in range(a.rows):
            n = (i * 7919 + 12345) % 10**7
            f.write(f"{n:07d}{LETTERS[n % 23]}\n")
    spec = ["--spec-file", os.path.join(DATA, "nid_es.spec")]
    batches = [["--batch", "1"], ["--batch", "7"], []]
    settings = [(b, t) for b in range(len(batches)) for t in (1, 2, 4)]
    walls = {s: [] for s in settings}
    digests = set()
    for _ in range(a.repeat):
        for b, t in settings:
            wall, _, digest, _ = run(host, spec + batches[b] + ["--threads", str(t)], src, os.path.join(d, "out.csv"))
            walls[(b, t)].append(wall)
            digests.add(digest)
    print(f"{a.rows:,} rows, median wall seconds of {a.repeat} interleaved rounds; ratio to --threads 1")
    print("| batch | threads 1 | threads 2 | threads 4 | 2 / 1 | 4 / 1 |")
    print("|---|---:|---:|---:|---:|---:|")
    for b, batch in enumerate(batches):
        m = {t: statistics.median(walls[(b, t)]) for t in (1, 2, 4)}
        print(f"| {batch[1] if batch else 'default'} | {m[1]:.3f} | {m[2]:.3f} | {m[4]:.3f} | "
              f"{m[2] / m[1]:.2f} | {m[4] / m[1]:.2f} |")
    if len(digests) > 1:
        print("OUTPUTS DIFFER")


def spec_of(job):
    for folder in (os.path.join(HERE, "specs"), DATA):
        path = os.path.join(folder, job + ".spec")
        if os.path.exists(path):
            return path
    return None


def builds(a, d):
    if not a.host or len(a.host) != 2:
        sys.exit("builds: --host NEW --host OLD")
    rows = os.path.join(d, "rows")
    subprocess.run([PYTHON, os.path.join(HERE, "mask_rows.py"), rows, str(a.rows)], check=True)
    with open(os.path.join(d, "odbcinst.ini"), "w") as f:
        f.write(f"[KVZPSQLite]\nDriver={os.environ.get('KVZP_SQLITE_ODBC_DRIVER', 'libsqlite3odbc.so')}\n")
    with open(os.path.join(d, "odbc.ini"), "w") as f:
        f.write(f"[KVZPBENCH]\nDriver=KVZPSQLite\nDatabase={os.path.join(rows, 'lookup.db')}\nTimeout=10000\n")
    os.environ.update(ODBCSYSINI=d, ODBCINI=os.path.join(d, "odbc.ini"))
    jobs = sorted(f[:-5] for f in os.listdir(rows) if f.endswith(".rows"))
    if a.jobs:
        jobs = [j for j in jobs if j in a.jobs.split(",")]
    inputs = {}
    for job in jobs:
        spec = spec_of(job)
        if spec is None or ("lkp" in job and "KVZP_SQLITE_ODBC_DRIVER" not in os.environ):
            print(f"{job}: skipped")
            continue
        # The rows hold the fields in their order (a destination left out is
        # empty); the header names them.
        names = [n for _, n in sorted((int(k), n) for k, n in
                                      re.findall(r"FLDDEF(\d+)\s*=\s*\(\s*NAME\s*=\s*(\w+)", open(spec).read()))]
        src = os.path.join(d, job + ".csv")
        with open(src, "w") as f, open(os.path.join(rows, job + ".rows")) as r:
            f.write(",".join(names) + "\n")
            for line in r:
                line = line.rstrip("\n")
                f.write(line + "," * (len(names) - 1 - line.count(",")) + "\n")
        inputs[job] = (["--spec-file", spec] + a.args.split(), src)
    cpu = {(job, h): [] for job in inputs for h in range(2)}
    rss = {(job, h): 0 for job in inputs for h in range(2)}
    digests = {job: set() for job in inputs}
    for _ in range(a.repeat):
        for job, (args, src) in inputs.items():
            for h, host in enumerate(a.host):
                _, seconds, digest, peak = run(host, args, src, os.path.join(d, "out.csv"))
                cpu[(job, h)].append(seconds)
                rss[(job, h)] = max(rss[(job, h)], peak)
                digests[job].add(digest)
    print(f"{a.rows:,} rows, {' '.join(a.args.split()) or 'default options'}; median CPU seconds (user+sys) "
          f"of {a.repeat} interleaved rounds; the largest peak RSS")
    print("| job | new | old | new / old | peak MB new | peak MB old |")
    print("|---|---:|---:|---:|---:|---:|")
    for job in inputs:
        new, old = statistics.median(cpu[(job, 0)]), statistics.median(cpu[(job, 1)])
        differ = "  OUTPUTS DIFFER" if len(digests[job]) > 1 and job != "ran_lkp" else ""
        print(f"| {job} | {new:.2f} | {old:.2f} | {new / old:.3f} | {rss[(job, 0)] / 1024:.1f} | "
              f"{rss[(job, 1)] / 1024:.1f} |{differ}")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("what", choices=["threads", "builds"])
    ap.add_argument("--host", action="append")
    ap.add_argument("--rows", type=int)
    ap.add_argument("--repeat", type=int, default=5)
    ap.add_argument("--jobs")
    ap.add_argument("--args", default="", help="more kvzp_mask arguments for the builds")
    a = ap.parse_args()
    if a.rows is None:
        a.rows = 300000 if a.what == "threads" else 1000000
    with tempfile.TemporaryDirectory(prefix="kvzpruns") as d:
        threads(a, d) if a.what == "threads" else builds(a, d)


if __name__ == "__main__":
    main()
