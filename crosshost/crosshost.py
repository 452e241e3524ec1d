#!/usr/bin/python3
"""Runs the table of cases in cases.tsv through the four hosts (the C
interface, kvzp_mask, the Java binding, the Oracle functions) and requires
that they agree with each other and with the same case without a code page.

  crosshost.py --build BUILD [--out FILE] [--hosts c,cli,java,oracle]
               [--java JAVA --jar KVZP_JAR --driver-jar DRIVER_JAR]

BUILD is a build tree (bin/, lib/, and the drivers kvzp_xhost_c and
kvzp_xhost_oracle in bin/). --out writes every host's normalized result per
case, row and field to FILE (sorted, one line each; a drawn lookup value
as membership), for comparing two builds with diff. --odbc-driver (the
SQLite ODBC driver) adds the lookups through ODBC to those through the
Oracle source. Exit 0 when every host agrees, 1 with the disagreeing cases printed.
"""
import argparse
import codecs
import concurrent.futures
import json
import os
import re
import sqlite3
import subprocess
import sys
import tempfile
import time

# kvzp_mask's own reader of its CSV output, shared with its tests.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "cli", "tests"))
from csv_cells import parse_csv  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
TYPES = {"CHAR": 1, "VARCHAR_SZ": 3, "DATETIME_SZ": 17, "DATETIME_CHAR": 25}
FIXED = {"CHAR", "DATETIME_CHAR"}
DATE_OF = {"CHAR": "DATETIME_CHAR", "VARCHAR_SZ": "DATETIME_SZ"}
PAGES = [None, 37, 1252]
CODEC = {None: "utf-8", 37: "cp037", 1252: "cp1252"}
TOWNS = [(1, "AB1", "Zürich"), (2, "CF3", "Genève")]
PLACES = [(1, "PL7", "Łódź"), (2, "AB1", "Zürich")]


# A byte the code page leaves undefined reads as the character of that
# number, as the hosts' converters read it (a garbled value then compares
# equal across hosts).
codecs.register_error("xhost", lambda e: (chr(e.object[e.start]), e.start + 1))


def make_db(tmp, odbc_driver):
    """The tables in a SQLite file, and (with an ODBC driver) the ODBC
    data source KVZPXHOST over it: the sources' texts and environment."""
    path = os.path.join(tmp, "towns.db")
    db = sqlite3.connect(path)
    for table, rows in (("TOWNS", TOWNS), ("PLACES", PLACES)):
        db.execute(f"CREATE TABLE {table} (SEQ INTEGER, V VARCHAR(8), D VARCHAR(30))")
        db.executemany(f"INSERT INTO {table} VALUES (?, ?, ?)", rows)
    db.commit()
    db.close()
    sources = {"ora": f'LIB=ORACLE, CONN="{path}", USER=scott, PASS=tiger'}
    env = {}
    if odbc_driver:
        with open(os.path.join(tmp, "odbcinst.ini"), "w") as f:
            f.write(f"[KVZPXSQLite]\nDriver={odbc_driver}\n")
        with open(os.path.join(tmp, "odbc.ini"), "w") as f:
            f.write(f"[KVZPXHOST]\nDriver=KVZPXSQLite\nDatabase={path}\nNoCreat=1\nTimeout=10000\n")
        sources["odbc"] = "LIB=RDQLUW, CONN=KVZPXHOST"
        env = {"ODBCSYSINI": tmp, "ODBCINI": os.path.join(tmp, "odbc.ini")}
    return sources, env


class Variant:
    """One case at one field type and code page."""

    def __init__(self, case, ftype, page):
        self.case, self.ftype, self.page = case, ftype, page
        self.id = f"{case['name']}/{ftype}/cp{page or 'none'}"
        self.spec = (case["spec"].replace("{T}", ftype).replace("{DT}", DATE_OF[ftype])
                     .replace("{CP}", f", CP={page}" if page else ""))
        self.fields = []  # name, type name, written
        for m in re.finditer(r"FLDDEF\d+=\(NAME=(\w+), DT=(\w+)", self.spec):
            self.fields.append((m.group(1), m.group(2), m.group(1) in case["out"]))
        # Rows padded with NULLs to one cell a field.
        self.rows = [row + [None] * (len(self.fields) - len(row)) for row in case["rows"]]

    def jobs(self, encode):
        """The job lines, each cell given by encode(text) (None: NULL)."""
        lines = [f"C\t{self.id}\t{self.spec}"]
        lines += [f"F\t{n}\t{TYPES[t]}\t{self.page or 0}\t{1 if w else 0}" for n, t, w in self.fields]
        for row in self.rows:
            lines.append("R\t" + "\t".join("-" if v is None else encode(v) for v in row))
        return lines + ["E"]


def holds(text, page):
    try:
        text.encode(CODEC[page])
        return True
    except UnicodeEncodeError:
        return False


def utf8_cell(v):
    return "=" + v.encode().hex()


def page_cell(page):
    return lambda v: "=" + v.encode(CODEC[page]).hex() if holds(v, page) else "!"


def read_results(text, decode=None):
    """{(id, row, field): (kind, value)}: kind OK, NULL or ERR (value: the code and message)."""
    out = {}
    for line in text.splitlines():
        ident, row, field, result = line.split("\t", 3)
        kind, _, rest = result.partition(" ")
        if kind == "OK":
            raw = bytes.fromhex(rest)
            value = decode(ident, field, raw) if decode else raw.decode("utf-8", "backslashreplace")
            out[(ident, int(row), field)] = ("OK", value)
        else:
            out[(ident, int(row), field)] = (kind, rest)
    return out


def run_driver(command, lines, env, tmp, name, refused=()):
    path = os.path.join(tmp, name + ".jobs")
    with open(path, "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")
    p = subprocess.run(command + [path], capture_output=True, env=env, timeout=120)
    if p.returncode != 0:
        sys.exit(f"{name}: exit {p.returncode}: {p.stderr.decode(errors='replace')[-2000:]}")
    for text in refused:
        if text in p.stderr.decode(errors="replace"):
            sys.exit(f"{name}: {text}: {p.stderr.decode(errors='replace')[-2000:]}")
    return p.stdout.decode("utf-8", "replace")


def host_c(variants, build, env, tmp):
    lines = []
    for v in variants:
        lines += v.jobs(page_cell(v.page))
    pages = {v.id: v.page for v in variants}
    decode = lambda ident, field, raw: raw.decode(CODEC[pages[ident]], "xhost")
    return read_results(run_driver([os.path.join(build, "bin", "kvzp_xhost_c")], lines, env, tmp, "c"), decode)


def host_oracle(variants, build, env, tmp):
    lines = []
    for v in variants:
        if "oracle" not in v.case["skip"]:
            lines += v.jobs(utf8_cell)
    driver = [os.path.join(build, "bin", "kvzp_xhost_oracle"), os.path.join(build, "lib")]
    return read_results(run_driver(driver, lines, env, tmp, "oracle"))


def host_java(variants, args, env, tmp):
    lines = []
    for v in variants:
        lines += v.jobs(utf8_cell)
    command = [args.java, "-Xcheck:jni", "-cp", f"{args.jar}:{args.driver_jar}", "CrossHostJava"]
    env = dict(env, **dict(item.split("=", 1) for item in args.java_env))
    return read_results(run_driver(command, lines, env, tmp, "java", ("FATAL ERROR in native method",
                                                                       "WARNING in native method")))


def csv_quote(v):
    return "" if v is None else '"' + v.replace('"', '""') + '"'


def cli_variant(v, build, env, tmp, number):
    """kvzp_mask over the variant's rows as a CSV file."""
    out = {}
    names = [n for n, _, _ in v.fields]
    text = ",".join(names) + "\n" + "".join(",".join(csv_quote(c) for c in row) + "\n" for row in v.rows)
    spec = os.path.join(tmp, f"cli{number}.spec")
    with open(spec, "w", encoding="utf-8") as f:
        f.write(v.spec)
    p = subprocess.run([os.path.join(build, "bin", "kvzp_mask"), "--spec-file", spec], input=text.encode(),
                       capture_output=True, env=env, timeout=60)
    err = p.stderr.decode("utf-8", "replace")
    rows = [[v if v or quoted else None for v, quoted in row]
            for row in parse_csv(p.stdout.decode("utf-8", "replace"))[1:]]
    # The first message of each input line (the header is line 1).
    said = {}
    for line in err.splitlines():
        m = re.search(r"line (\d+)\b", line)
        if m:
            said.setdefault(int(m.group(1)) - 2, line)
    for r in range(len(v.rows)):
        for k, (name, _, written) in enumerate(v.fields):
            if not written:
                continue
            cell = rows[r][k] if p.returncode in (0, 1) and r < len(rows) and k < len(rows[r]) else None
            if p.returncode not in (0, 1):
                result = ("ERR", f"exit {p.returncode} {err.strip()}")
            elif r in said and cell is None:
                result = ("ERR", f"exit {p.returncode} {said[r]}")
            elif cell is None:
                result = ("NULL", "")
            else:
                result = ("OK", cell)
            out[(v.id, r, name)] = result
    return out


def host_cli(variants, build, env, tmp):
    out = {}
    with concurrent.futures.ThreadPoolExecutor(4) as pool:
        for part in pool.map(lambda a: cli_variant(a[1], build, env, tmp, a[0]), enumerate(variants)):
            out.update(part)
    return out


def normal(v, field, result):
    """What is compared: the kind and, for a value, the text (a fixed-length
    value without its padding; a drawn value as membership)."""
    kind, value = result
    if kind != "OK":
        return (kind, "")
    ftype = dict((n, t) for n, t, _ in v.fields)[field]
    if ftype in FIXED:
        value = value.rstrip(" \0")
    if v.case["mark"] == "random":
        value = "<a table value>" if value in {d for _, _, d in TOWNS} else value
    return ("OK", value)


def expected(v, row, plain):
    """What a code-page variant must give: the same as without the code page,
    or a failure when the page cannot hold a value of the row or the result."""
    kind, value = plain
    values = [c for c in v.rows[row] if c is not None]
    if not all(holds(c, v.page) for c in values):
        return ("ERR", "")
    if kind == "OK" and not holds(value, v.page) and value != "<a table value>":
        return ("ERR", "")
    return plain


def show(result):
    kind, value = result
    return f"{kind} {value!r}" if kind == "OK" else f"{kind} {value}"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", required=True)
    ap.add_argument("--out")
    ap.add_argument("--hosts", default="c,cli,java,oracle")
    ap.add_argument("--java")
    ap.add_argument("--jar")
    ap.add_argument("--driver-jar")
    ap.add_argument("--odbc-driver", default=os.environ.get("KVZP_SQLITE_ODBC_DRIVER"),
                    help="the SQLite ODBC driver (else the lookups run through the Oracle source only)")
    ap.add_argument("--java-env", action="append", default=[], help="KEY=VALUE for the JVM only")
    args = ap.parse_args()
    build = os.path.abspath(args.build)
    hosts = args.hosts.split(",")
    if "java" in hosts and not (args.java and args.jar and args.driver_jar):
        hosts.remove("java")
        print("java: no --java, --jar and --driver-jar: the Java binding is not run")
    lib = os.path.join(build, "lib")
    env = dict(os.environ, KVZPTRC="0", KVZPLIBL=lib, KVZPERRL=lib,
               LD_LIBRARY_PATH=lib + (":" + os.environ["LD_LIBRARY_PATH"] if os.environ.get("LD_LIBRARY_PATH") else ""))

    cases = []
    with open(os.path.join(HERE, "cases.tsv"), encoding="utf-8") as f:
        for line in f:
            if line.startswith("#") or not line.strip():
                continue
            name, skip, spec, out, mark, rows = line.rstrip("\n").split("\t")
            cases.append(dict(name=name, skip=skip.split(","), spec=spec, out=out.split(","), mark=mark,
                              rows=json.loads(rows)))

    with tempfile.TemporaryDirectory() as tmp:
        sources, odbc_env = make_db(tmp, args.odbc_driver)
        if "odbc" not in sources:
            print("no SQLite ODBC driver (--odbc-driver): the lookups run through the Oracle source only")
        env.update(odbc_env)
        expanded = []
        for c in cases:
            if "{SRC}" not in c["spec"]:
                expanded.append(c)
                continue
            for name, text in sources.items():
                expanded.append(dict(c, name=f"{c['name']}.{name}", spec=c["spec"].replace("{SRC}", text)))
        variants = [Variant(c, t, p) for c in expanded for t in ("CHAR", "VARCHAR_SZ") for p in PAGES]
        run = {"c": lambda: host_c(variants, build, env, tmp),
               "oracle": lambda: host_oracle(variants, build, env, tmp),
               "java": lambda: host_java(variants, args, env, tmp),
               "cli": lambda: host_cli(variants, build, env, tmp)}
        for host in hosts:
            if host not in run:
                sys.exit(f"unknown host {host}")
        # The hosts side by side.
        took = {}

        def timed(host):
            start = time.monotonic()
            out = run[host]()
            took[host] = time.monotonic() - start
            return out

        with concurrent.futures.ThreadPoolExecutor(len(hosts)) as pool:
            running = {host: pool.submit(timed, host) for host in hosts}
            results = {host: job.result() for host, job in running.items()}
        print("seconds a host: " + ", ".join(f"{h} {took[h]:.1f}" for h in hosts))

    by_id = {v.id: v for v in variants}
    if args.out:
        with open(args.out, "w", encoding="utf-8") as f:
            for host in hosts:
                for (ident, row, field), r in results[host].items():
                    kind, value = r
                    # A drawn value as membership, so that two runs compare.
                    if kind == "OK" and by_id[ident].case["mark"] == "random":
                        value = normal(by_id[ident], field, r)[1]
                    value = value if kind == "OK" else " ".join(value.split())
                    f.write(f"{ident}\t{row}\t{field}\t{host}\t{kind} {value!r}\n" if kind == "OK" else
                            f"{ident}\t{row}\t{field}\t{host}\t{kind} {value}\n")
        lines = sorted(open(args.out, encoding="utf-8").readlines())
        with open(args.out, "w", encoding="utf-8") as f:
            f.writelines(lines)

    failures, cells = [], 0
    for v in variants:
        plain_id = f"{v.case['name']}/{v.ftype}/cpnone"
        for r in range(len(v.rows)):
            for field, _, written in v.fields:
                if not written:
                    continue
                cells += 1
                got, why = {}, []
                for host in hosts:
                    if host == "oracle" and "oracle" in v.case["skip"]:
                        continue
                    key = (v.id, r, field)
                    if key not in results[host]:
                        why.append(f"{host}: no result")
                        continue
                    got[host] = normal(v, field, results[host][key])
                    # An error is a code (or kvzp_mask's exit) and a message.
                    if got[host][0] == "ERR" and len(results[host][key][1].strip().split(" ", 1)) < 2:
                        why.append(f"{host}: an error without a message")
                    unheld = not all(holds(c, v.page) for c in v.rows[r] if c is not None)
                    if v.page and (v.case["mark"] != "unheld" or unheld):
                        plain = results[host].get((plain_id, r, field))
                        if plain is not None:
                            want = expected(v, r, normal(by_id[plain_id], field, plain))
                            if got[host] != want:
                                why.append(f"{host}: {show(got[host])}, without a code page {show(want)}")
                if len(set(got.values())) > 1:
                    why.append("the hosts disagree")
                if v.case["mark"] == "random":
                    for host, g in got.items():
                        if g[0] == "OK" and g[1] != "<a table value>":
                            why.append(f"{host}: {g[1]!r} is no value of the table")
                if why:
                    lines = [f"{v.id} row {r} {v.rows[r]} field {field}:"] + [f"    {w}" for w in why]
                    lines += [f"    {h:7} {show(results[h][(v.id, r, field)])}" for h in got]
                    failures.append("\n".join(lines))
    # A case that masks nothing without a code page checks nothing.
    for v in variants:
        if v.page is None:
            for host in hosts:
                if host == "oracle" and "oracle" in v.case["skip"]:
                    continue
                if not any(k[0] == v.id and r[0] == "OK" for k, r in results[host].items()):
                    failures.append(f"{v.id}: {host} masks no value of the case")
    for f in failures:
        print(f)
    print(f"{cells} cells over {len(variants)} cases and {len(hosts)} hosts ({', '.join(hosts)}): "
          f"{len(failures)} disagree")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
