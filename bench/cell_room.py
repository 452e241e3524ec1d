"""CPU time (user+sys) and peak resident memory of kvzp_mask on short values
in text fields of growing LEN, at default options: a cell's cost should
follow its value, not what its LEN could hold. Jobs:

  one   1M ten-byte values, AFF over one column
  three three columns, AFF masking the first, 500,000 rows, --threads 4
  four  four WVARCHAR_SZ LEN=32767 columns, AFF masking the first, 100,000 rows
  eml, lkp, hashlkp, ranlkp, affcopy, afflen  over one column: EML at default options (500,000 rows), LKP,
        HASH_LKP and RAN_LKP from a 1,000-row SQLite table (100,000 rows, RAN_LKP 200,000;
        KVZP_SQLITE_ODBC_DRIVER names the driver), AFF with COPY=(1,1) and with LEN=10 (500,000 rows)
  lkplong, hashlkplong, ranlkplong  the lookups over values longer than their column: 250 characters in
        a VARCHAR(8) (SQLite does not enforce it), 100,000 rows, at LEN 4000 and 32767

each at LEN 40, 255, 4000 and 32767, VARCHAR_SZ and WVARCHAR_SZ. Figures are
ratios: against LEN=40 of the same program and, with a second --host (say
the build before a change), new against old; the outputs must be equal
(RAN_LKP's are drawn at random).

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


ONE = {  # job: the provider's operands (the column is C0, the key K)
    "eml": "PROVIDER=EML",
    "lkp": 'PROVIDER=LKP, SEARCH="K", REPLACE="C0", ID=VALS, LIB=RDQLUW, CONN=KVZPLOOKUP',
    "hashlkp": 'PROVIDER=HASH_LKP, SEARCH="K", REPLACE="C0", HASHFLD=SEQ, ID=VALS, LIB=RDQLUW, CONN=KVZPLOOKUP',
    "ranlkp": 'PROVIDER=RAN_LKP, REPLACE="C0", ID=VALS, LIB=RDQLUW, CONN=KVZPLOOKUP',
    "lkplong": 'PROVIDER=LKP, SEARCH="K", REPLACE="C0", ID=LONGV, LIB=RDQLUW, CONN=KVZPLOOKUP',
    "hashlkplong": 'PROVIDER=HASH_LKP, SEARCH="K", REPLACE="C0", HASHFLD=SEQ, ID=LONGV, LIB=RDQLUW, CONN=KVZPLOOKUP',
    "ranlkplong": 'PROVIDER=RAN_LKP, REPLACE="C0", ID=LONGV, LIB=RDQLUW, CONN=KVZPLOOKUP',
    "affcopy": 'PROVIDER=AFF, METHOD=HASH, SEED="K", COPY=(1,1)',
    "afflen": 'PROVIDER=AFF, METHOD=HASH, SEED="K", LEN=10',
}


def lookup_env(d):
    """1,000-row tables VALS (K, C0, SEQ 1 to 1,000) and LONGV (the same with 250-character values in a
    VARCHAR(8)) as an SQLite database under the data source name KVZPLOOKUP."""
    import sqlite3
    db = sqlite3.connect(os.path.join(d, "lookup.db"))
    db.execute("CREATE TABLE VALS (K VARCHAR(10), C0 VARCHAR(40), SEQ INTEGER)")
    db.executemany("INSERT INTO VALS VALUES (?, ?, ?)", [(f"k{i}", f"Town {i:05d}", i + 1) for i in range(1000)])
    db.execute("CREATE TABLE LONGV (K VARCHAR(10), C0 VARCHAR(8), SEQ INTEGER)")
    db.executemany("INSERT INTO LONGV VALUES (?, ?, ?)",
                   [(f"k{i}", f"Town {i:05d} " + "\u00e9x" * 60 + "y" * 119, i + 1) for i in range(1000)])
    db.commit()
    db.close()
    with open(os.path.join(d, "odbcinst.ini"), "w") as f:
        f.write(f"[KVZPSQLite]\nDriver={os.environ.get('KVZP_SQLITE_ODBC_DRIVER', 'libsqlite3odbc.so')}\n")
    with open(os.path.join(d, "odbc.ini"), "w") as f:
        f.write(f"[KVZPLOOKUP]\nDriver=KVZPSQLite\nDatabase={os.path.join(d, 'lookup.db')}\nNoCreat=1\n")
    os.environ.update(ODBCSYSINI=d, ODBCINI=os.path.join(d, "odbc.ini"))


def write_one(path, job, rows):
    with open(path, "w") as f:
        if "lkp" in job:
            f.write("K,C0\n" + "".join(f"k{i % 1000},x\n" for i in range(rows)))
        elif job == "eml":
            f.write("C0\n" + "".join(f"u{i}@ex.co\n" for i in range(rows)))
        else:
            f.write("C0\n" + "".join(f"N{i:08d}\n" for i in range(rows)))


def spec(columns, dt, length, job=None):
    if job in ONE:
        key = ", FLDDEF2=(NAME=K, DT=VARCHAR_SZ, LEN=10)" if "lkp" in job else ""
        return f"{ONE[job]}, FLDDEF1=(NAME=C0, DT={dt}, LEN={length}){key}"
    fields = ", ".join(f"FLDDEF{k + 1}=(NAME=C{k}, DT={dt}, LEN={length})" for k in range(columns))
    # AFF masks one column: C0; the others are passengers, copied as they came.
    return f"PROVIDER=AFF, METHOD=REP, SRC=\"C0\", {fields}"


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
    ap.add_argument("--jobs", help="comma-separated jobs to run (default: all)")
    a = ap.parse_args()
    hosts = a.host or [os.path.join(HERE, "..", "build", "bin", "kvzp_mask")]
    with tempfile.TemporaryDirectory(prefix="kvzproom") as d:
        inputs = {"one": (1000000, 1, []), "three": (500000, 3, ["--threads", "4"]), "four": (100000, 4, [])}
        inputs.update({job: (200000 if job == "ranlkp" else 100000 if "lkp" in job else 500000, 1, [])
                       for job in ONE})
        lookup_env(d)
        print("job   type         LEN    " + "".join(f"{'host' + str(h)}: cpu s  MB  cpu/L40 MB/L40  "
                                                     for h in range(len(hosts))) +
              ("new/old cpu MB" if len(hosts) > 1 else ""))
        for job, (rows, columns, extra) in inputs.items():
            if a.jobs and job not in a.jobs.split(","):
                continue
            src = os.path.join(d, f"{job}.csv")
            if job in ONE:
                write_one(src, job, rows)
            else:
                write_rows(src, rows, columns)
            for dt in TYPES:
                base = {}
                lengths = [40, 32767] if job == "four" else [4000, 32767] if job.endswith("long") else \
                    [40, 4000, 32767] if job in ONE else LENS
                for length in lengths:
                    if job == "four" and dt != "WVARCHAR_SZ":
                        continue
                    line = f"{job:5} {dt:12} {length:5}  "
                    got = []
                    for h, host in enumerate(hosts):
                        cpu, mb, digest = measure(host, ["--spec", spec(columns, dt, length, job)] + extra + [src],
                                                  os.path.join(d, "out.csv"), a.repeat)
                        base.setdefault(h, (cpu, mb))
                        got.append((cpu, mb, digest))
                        line += f"{cpu:9.2f} {mb:6.0f} {cpu / base[h][0]:7.2f} {mb / base[h][1]:6.2f}  "
                    if len(hosts) > 1:
                        line += f"{got[0][0] / got[1][0]:6.2f} {got[0][1] / got[1][1]:5.2f}"
                        if len({g[2] for g in got}) > 1 and not job.startswith("ran"):  # drawn at random
                            line += "  OUTPUTS DIFFER"
                    print(line, flush=True)


if __name__ == "__main__":
    main()
