"""End-to-end checks of kvzp_mask over the sample files (run with /usr/bin/python3).

  mask_check.py HOST DATA_DIR sample NAME   masks NAME.csv with NAME.spec
                                            (lkp: KVZP_SQLITE_ODBC_DRIVER names the SQLite ODBC driver)
  mask_check.py HOST DATA_DIR bad CASE      one bad-input case
  mask_check.py HOST DATA_DIR failclosed CASE   a failure that must not let a clear value out
  mask_check.py HOST DATA_DIR kept CASE     a value kept as the specification asks
  mask_check.py HOST DATA_DIR cli CASE      a command-line convention
"""
import datetime
import os
import pty
import re
import resource
import select
import shutil
import signal
import sqlite3
import subprocess
import sys
import tempfile
import time

from child_runs import end_runs, popen
from csv_cells import parse_csv
import syntax_hints

HOST, DATA = sys.argv[1], sys.argv[2]


def run(spec_args, stdin_text, extra_env=None):
    env = dict(os.environ, KVZPTRC="0", **(extra_env or {}))
    data = stdin_text if isinstance(stdin_text, bytes) else stdin_text.encode()
    p = subprocess.run([HOST] + spec_args, input=data, capture_output=True, env=env)
    return p.returncode, p.stdout.decode(), p.stderr.decode()


def started(args, extra_env=None, stdout=subprocess.DEVNULL):
    """kvzp_mask running with a pipe as standard input and standard error."""
    env = dict(os.environ, KVZPTRC="0", **(extra_env or {}))
    return popen([HOST] + args, stdin=subprocess.PIPE, stdout=stdout, stderr=subprocess.PIPE, env=env)


def waiting_for_input(p):
    """Waits until the run has read all its standard input holds and waits for more."""
    for _ in range(6000):
        try:
            call = open(f"/proc/{p.pid}/syscall").read().split()
        except OSError:
            call = []
        if call[:2] == ["0", "0x0"]:  # read(0, ...)
            return
        expect(p.poll() is None, f"ended before reading: exit {p.returncode}")
        time.sleep(0.01)
    fail("never waited for standard input")


def write_swap_rows(path, rows):
    """Rows shaped like dswap.csv: FIRST_NAME, YEARS, TOWN."""
    with open(path, "w") as f:
        f.write("FIRST_NAME,YEARS,TOWN\n")
        for start in range(0, rows, 100000):
            f.write("".join(f"N{i % 1000},{20 + i % 60},T{i % 7}\n" for i in range(start, min(rows, start + 100000))))


def memory_limited(megabytes):
    limit = megabytes * 1024 * 1024
    return lambda: resource.setrlimit(resource.RLIMIT_AS, (limit, limit))


def fail(msg):
    print("FAIL:", msg)
    end_runs()  # before the check's folders go
    sys.exit(1)


def expect(cond, msg):
    if not cond:
        fail(msg)


def is_null(cell):
    return cell[0] == "" and not cell[1]


def nino_ok(v):
    v = v.replace(" ", "").replace("-", "").upper()
    m = re.fullmatch(r"([A-CEGHJ-PR-TW-Z][A-CEGHJ-NPR-TW-Z])(\d{6})([A-D]?)", v)
    return m is not None and m.group(1) not in ("BG", "GB", "KN", "NK", "NT", "TN", "ZZ")


def validator(name):
    from stdnum import luhn
    from stdnum.ca import sin
    from stdnum.es import dni, nie
    from stdnum.fr import nir
    from stdnum.it import codicefiscale
    from stdnum.us import ssn
    plain = lambda v: v.replace("-", "").replace(" ", "").replace(".", "")
    return {
        "nid_es": lambda v: nie.is_valid(plain(v)) if v.startswith("X") else dni.is_valid("0" + plain(v)),
        "nid_fr": lambda v: nir.is_valid(plain(v)),
        "nid_it": lambda v: codicefiscale.is_valid(plain(v)),
        "nid_ca": lambda v: sin.is_valid(plain(v)),
        "nid_us": lambda v: ssn.is_valid(plain(v)),
        "nid_uk": nino_ok,
        "ccn": lambda v: luhn.is_valid(plain(v)) and 13 <= len(plain(v)) <= 19,
        "age": lambda v: datetime.date.fromisoformat(v) is not None,
        "eml": lambda v: re.fullmatch(r"[^@\s]+@[^@\s]+\.[^@\s]+", v) is not None,
        "hash": lambda v: v.isdigit() and 0 <= int(v) <= 999999,
        "aff": lambda v: len(v) > 0,
    }[name]


SWAPPED = {"dswap": ["FIRST_NAME", "TOWN"], "ddswap": ["SALARY"], "cdswap": ["ITEM", "QTY"]}


def swap_sample(name, spec, text):
    """Values move between rows of the batch: every column keeps its values."""
    rc, out, err = run(spec, text)
    expect(rc == 0, f"exit {rc}, stderr: {err}")
    rc2, out2, _ = run(spec, text)
    expect(rc2 == 0 and out == out2, "swapping is not repeatable")
    src, dst = parse_csv(text), parse_csv(out)
    expect(len(src) == len(dst) and src[0] == dst[0], f"{len(src)} lines in, {len(dst)} out")
    header = [c[0] for c in src[0]]
    rows = range(1, len(src))
    moved = 0
    for c, column in enumerate(header):
        before, after = [src[r][c] for r in rows], [dst[r][c] for r in rows]
        if column in SWAPPED[name]:
            expect(sorted(before) == sorted(after), f"column {column}: {before} became {after}")
            moved += before != after
        else:
            expect(before == after, f"column {column} changed: {before} became {after}")
    expect(moved > 0, "nothing was swapped")
    if name == "cdswap":  # within the classes of GRP
        for r in rows:
            group = [dst[k][0][0][0] for k in rows if dst[k][1] == dst[r][1]]
            expect(len(set(group)) == 1, f"class {dst[r][1]} mixes items: {group}")
    print(out, end="")
    print(f"{name}: {len(dst) - 1} rows swapped, repeatable, values kept")


def lookup_env(d):
    """lkp_table.sql as an SQLite database in d under the ODBC data source name KVZPLOOKUP."""
    db = sqlite3.connect(os.path.join(d, "lookup.db"))
    with open(os.path.join(DATA, "lkp_table.sql")) as f:
        db.executescript(f.read())
    towns = dict(db.execute("SELECT CODE, TOWN FROM TOWNS"))
    db.close()
    with open(os.path.join(d, "odbcinst.ini"), "w") as f:
        f.write(f"[KVZPSQLite]\nDriver={os.environ['KVZP_SQLITE_ODBC_DRIVER']}\n")
    with open(os.path.join(d, "odbc.ini"), "w") as f:
        f.write(f"[KVZPLOOKUP]\nDriver=KVZPSQLite\nDatabase={os.path.join(d, 'lookup.db')}\nNoCreat=1\nTimeout=10000\n")
    return {"ODBCSYSINI": d, "ODBCINI": os.path.join(d, "odbc.ini")}, towns


def lkp_sample(spec, text):
    """TOWN is replaced by the table's town for CODE; other columns and NULLs are kept."""
    with tempfile.TemporaryDirectory() as d:
        env, towns = lookup_env(d)
        rc, out, err = run(spec, text, env)
        expect(rc == 0, f"exit {rc}, stderr: {err}")
        rc2, out2, _ = run(spec + ["--batch", "2"], text, env)
        expect(rc2 == 0 and out == out2, "lookup is not repeatable (or depends on the batch size)")
    src, dst = parse_csv(text), parse_csv(out)
    expect(len(src) == len(dst) and src[0] == dst[0], f"{len(src)} lines in, {len(dst)} out")
    header = [c[0] for c in src[0]]
    code, town = header.index("CODE"), header.index("TOWN")
    changed = 0
    for r in range(1, len(src)):
        for c in range(len(header)):
            if c != town:
                expect(dst[r][c] == src[r][c], f"line {r + 1}: {header[c]} changed to {dst[r][c]}")
        if is_null(src[r][town]):  # PRESERVENULL
            expect(is_null(dst[r][town]), f"line {r + 1}: NULL became {dst[r][town]}")
            continue
        # WHENNOTFOUND=PRESERVE: a NULL or unknown code keeps its town
        want = towns.get(src[r][code][0], src[r][town][0]) if not is_null(src[r][code]) else src[r][town][0]
        expect(dst[r][town] == (want, False), f"line {r + 1}: {src[r][town][0]!r} became {dst[r][town]}, not {want!r}")
        changed += want != src[r][town][0]
    expect(changed > 0, "nothing was looked up")
    print(out, end="")
    print(f"lkp: {len(dst) - 1} rows, towns looked up, repeatable, NULLs kept")


def sample(name):
    spec = ["--spec-file", os.path.join(DATA, name + ".spec")]
    if name == "lkp":
        return lkp_sample(spec, open(os.path.join(DATA, "lkp.csv")).read())
    if name in SWAPPED:
        return swap_sample(name, spec, open(os.path.join(DATA, name + ".csv")).read())
    text = open(os.path.join(DATA, name + ".csv")).read()
    rc, out, err = run(spec, text)
    expect(rc == 0, f"exit {rc}, stderr: {err}")
    rc2, out2, _ = run(spec + ["--batch", "2"], text)
    expect(rc2 == 0 and out == out2, "masking is not repeatable (or depends on the batch size)")
    src, dst = parse_csv(text), parse_csv(out)
    expect(len(src) == len(dst), f"{len(src)} lines in, {len(dst)} out")
    header = [c[0] for c in dst[0]]
    target = {"hash": "CUSTOMER_KEY"}.get(name, header[0])
    col = header.index(target)
    valid = validator(name)
    changed = 0
    for r in range(1, len(src)):
        s, d = src[r][col], dst[r][col]
        if name == "hash" and all(is_null(c) for c in src[r][:2]):
            expect(d == ("-1", False), f"line {r + 1}: NULL names hashed to {d}")  # WHENNULL's default
            continue
        if name != "hash" and is_null(s):
            expect(is_null(d), f"line {r + 1}: NULL became {d}")
            continue
        expect(not is_null(d), f"line {r + 1}: {s[0]!r} became NULL")
        expect(valid(d[0]), f"line {r + 1}: {s[0]!r} masked to {d[0]!r}, not valid")
        changed += d[0] != s[0]
        if name == "aff":
            expect(len(d[0]) == len(s[0]), f"line {r + 1}: length changed")
    expect(changed > 0, "nothing was masked")
    if name == "hash":  # CASE=UPPER: the same person in other letters hashes alike
        expect(dst[1][col] == dst[3][col], "Alice Smith and alice smith differ")
    print(out, end="")
    print(f"{name}: {len(dst) - 1} rows masked, repeatable, valid")


NID_ES = os.path.join(DATA, "nid_es.spec")


def bad(case):
    spec = ["--spec-file", NID_ES]
    dni = validator("nid_es")
    if case == "malformed":
        text = 'DNI\n1234567L\n4567890K,extra\n"7654321J\n0987654B\n1111111H\n'
        rc, out, err = run(spec, text)
        expect(rc == 1, f"exit {rc}")
        expect("line 3: malformed CSV line: expected 1 fields, found 2" in err, err)
        # A quote left open takes the rest of the input: one malformed record, nothing after it read as rows.
        expect("line 4: malformed CSV line: a quoted field is not closed" in err, err)
        expect(err.count("kvzp_mask:") == 2, err)
        rows = parse_csv(out)
        expect(len(rows) == 4, f"rows: {rows}")
        expect(dni(rows[1][0][0]) and is_null(rows[2][0]) and is_null(rows[3][0]), f"rows: {rows}")
        expect("0987654B" not in out and "1111111H" not in out, f"in clear: {out}")
    elif case == "too_long":
        text = "DNI\n1234567L\n123456789012345Z\n7654321J\n"
        rc, out, err = run(spec, text)
        expect(rc == 1, f"exit {rc}")
        expect("line 3, column DNI: value of 16 bytes is longer than the field's LEN=11" in err, err)
        rows = parse_csv(out)
        expect(len(rows) == 4 and is_null(rows[2][0]), f"rows: {rows}")
        expect(dni(rows[1][0][0]) and dni(rows[3][0][0]), f"other rows not masked: {rows}")
        # The limits the README states: the longest value masked whole, one more character fails its row.
        aff = 'PROVIDER=AFF, METHOD=HASH, SEED="A", FLDDEF1=(NAME=C, DT={})'
        hsh = 'PROVIDER=HASH, SRC="C", DSTFLD=K, FLDDEF1=(NAME=C, DT={}), FLDDEF2=(NAME=K, DT=INTEGER)'
        dsw = 'PROVIDER=DS, SWAP_FIELD="C", SEED=7, FLDDEF1=(NAME=C, DT={})'
        wvarchar = "value of 16384 UTF-16 units is longer than 16383, the most a WVARCHAR holds"
        cds = ('PROVIDER=CDS, SFLD="C", CTL="2", CLASS="IDENTITY", SEED=3, FLDDEF1=(NAME=C, DT={}), '
               'FLDDEF2=(NAME=G, DT=CHAR, LEN=1)')
        for spec_text, dt, char, most, code in [(aff, "VARCHAR_SZ, LEN=32767", "a", 4096, "UJX2688E"),
                                                (aff, "WVARCHAR_SZ, LEN=32767", "a", 4096, "UJX2688E"),
                                                (aff, "CHAR, LEN=32767", "a", 4096, "UJX2688E"),
                                                (hsh, "VARCHAR_SZ", "\u00e9", 2048, "UJX2688E"),
                                                (hsh, "WVARCHAR_SZ", "a", 2048, "UJX2688E"),
                                                (hsh, "WVARCHAR, LEN=32767", "a", 16383, wvarchar),
                                                (hsh, "VARCHAR, LEN=40000", "a", 32767, "longer than 32767"),
                                                (hsh, "WCHAR, LEN=40000", "a", 32767, "longer than 32767"),
                                                # a swap moves what it reads: refused at its own line, not where
                                                # it would land
                                                (dsw, "WVARCHAR, LEN=32767", "a", 16383, wvarchar),
                                                (dsw, "WVARCHAR", "\u00e9", 16383, wvarchar),
                                                (cds, "WVARCHAR, LEN=20000", "a", 16383, wvarchar),
                                                (dsw, "DATETIME_WVARCHAR, LEN=32767", "1", 16383,
                                                 wvarchar.replace("WVARCHAR", "DATETIME_WVARCHAR")),
                                                (dsw, "VARCHAR, LEN=40000", "a", 32767, "longer than 32767")]:
            args = ["--spec", spec_text.format(dt)]
            header, tail = {aff: ("C", ""), hsh: ("C,K", ","), dsw: ("C", ""), cds: ("C,G", ",1")}[spec_text]
            col = 1 if spec_text is hsh else 0  # the column written
            for n in [most, most + 1]:
                value = char * n
                rc, out, err = run(args, f"{header}\n{value}{tail}\nb{tail}\nc{tail}\n")
                rows = parse_csv(out)
                what = f"{spec_text.split(',')[0]} {dt} {n} x {char!r}"
                if n == most:
                    expect(rc == 0 and err == "" and not any(is_null(r[col]) for r in rows[1:]),
                           f"{what}: exit {rc}, {err}")
                    # HASH keeps its source, a swap moves it
                    expect(spec_text in (hsh, dsw, cds) or value not in out, f"{what}: in clear")
                else:
                    expect(rc == 1 and f"line 2, column C: " in err and code in err and err.count("\n") == 1,
                           f"{what}: exit {rc}, {err[:200]}")
                    # a provider's own limit is named, never the cell's room (no room would help)
                    expect("may not have fit" not in err and (code != "UJX2688E" or f"{most:,} characters" in err),
                           f"{what}: {err[:300]}")
                    expect(is_null(rows[1][col]) and not is_null(rows[2][col]) and not is_null(rows[3][col]),
                           f"{what}: not the refused row NULL")
                    expect(spec_text is hsh or value not in out, f"{what}: in clear")
        # EML past its address area (names of other columns): its own limit, not the cell's room
        names = "n" * 400
        rc, out, err = run(["--spec", 'PROVIDER=EML, PARTS="(A,B)", FLDDEF1=(NAME=E, DT=VARCHAR_SZ), '
                            "FLDDEF2=(NAME=A, DT=VARCHAR_SZ), FLDDEF3=(NAME=B, DT=VARCHAR_SZ)"],
                           f"E,A,B\nx@y.com,{names},{names}\nz@y.com,ann,bo\n")
        rows = parse_csv(out)
        expect(rc == 1 and "line 2, column E: UJX2688E" in err and "at most 775 characters" in err and
               "may not have fit" not in err and err.count("\n") == 1, f"EML names: exit {rc}, {err[:300]}")
        expect(is_null(rows[1][0]) and not is_null(rows[2][0]), f"EML names: {rows}")
        # AFF's own LEN writing more than a cell holds (32,767 bytes, UTF-16 units wide): that limit is named,
        # not the provider's 4,096 characters; up to it the value is written whole
        cell = "32,767 bytes, the most a cell holds"
        for dt, own, value, written in [("VARCHAR_SZ", 20000, "\u6f22\u5b57", None),
                                        ("VARCHAR_SZ, LEN=40000", 20000, "\u6f22\u5b57", None),
                                        ("CHAR, CP=5054", 5970, "\u6f22\u4e02", None),
                                        ("CHAR, CP=939", 20000, "\u6f22\u5b57", None),
                                        ("CHAR", 10923, "\u6f22\u5b57", None),  # 32,769 bytes: one character too many
                                        ("VARCHAR_SZ", 16383, "\u6f22" * 4096, None),  # AFF's own limit, not passed
                                        ("CHAR", 10922, "\u6f22\u5b57", 32766),
                                        ("VARCHAR_SZ, CP=5054", 5000, "\u6f22\u4e02", 0),
                                        ("WVARCHAR_SZ", 32767, "\u6f22\u5b57", 32767 * 3),
                                        ("WVARCHAR_SZ", 32768, "ab", None)]:
            spec_text = f'PROVIDER=AFF, METHOD=HASH, SEED="K", LEN={own}, FLDDEF1=(NAME=V, DT={dt})'
            rc, out, err = run(["--spec", spec_text], f"V\n{value}\nb\n")
            rows = parse_csv(out)
            what = f"AFF LEN={own} into {dt}"
            if written is None:
                limit = cell.replace("bytes", "UTF-16 units") if dt.startswith("W") else cell
                # ("b" fails too where its result is as long)
                expect(rc == 1 and err.startswith("kvzp_mask: line 2, column V: ") and
                       all(limit in line for line in err.splitlines()) and "4,096" not in err and
                       "may not have fit" not in err, f"{what}: exit {rc}, {err[:300]}")
                expect(is_null(rows[1][0]) and value not in out, f"{what}: {out[:200]}")
            else:
                expect(rc == 0 and err == "" and not is_null(rows[1][0]), f"{what}: exit {rc}, {err[:300]}")
                if written:
                    expect(len(rows[1][0][0].encode()) == written, f"{what}: {len(rows[1][0][0].encode())} bytes")
        # a field whose LEN is the cause: no limit of the provider is named
        for spec_text, value in [('PROVIDER=EML, METHOD=HASH, HASHDOMAIN=UNREG, SEED="777", '
                                  "FLDDEF1=(NAME=V, DT=VARCHAR_SZ, LEN=40)", "jane.doe@corp.example.com"),
                                 ('PROVIDER=AFF, METHOD=HASH, SEED="ACME", LEN=30, FLDDEF1=(NAME=V, DT=CHAR, LEN=40)',
                                  "\u0141\u00f3d\u017a \u20ac5")]:
            rc, out, err = run(["--spec", spec_text], f"V\n{value}\n")
            expect(rc == 1 and err.endswith("line 2, column V: UJX2688E: Data was truncated while being copied\n"),
                   f"{spec_text.split(',')[0]} into its LEN: exit {rc}, {err[:300]}")
    elif case == "unknown_column":  # copied through as a normal part of the job
        text = "ID,DNI\n1,1234567L\n2,7654321J\n"
        rc, out, err = run(spec, text)
        expect(rc == 0 and err == "", f"exit {rc}, stderr {err}")
        rows = parse_csv(out)
        expect([r[0][0] for r in rows] == ["ID", "1", "2"], f"rows: {rows}")
        expect(dni(rows[1][1][0]) and rows[1][1][0] != "1234567L", f"not masked: {rows}")
    elif case == "bad_value":
        text = "DNI\n1234567L\nnot-an-id\n7654321J\n"
        rc, out, err = run(spec, text)
        expect(rc == 1, f"exit {rc}")
        expect(re.search(r"line 3, column DNI: UJX\d+[EWI]: ", err), err)
        rows = parse_csv(out)
        expect(len(rows) == 4 and dni(rows[1][0][0]) and dni(rows[3][0][0]), f"rows: {rows}")
        # a provider that cannot convert a value (AFF over ill-formed UTF-8) says so in words
        aff = ["--spec", "PROVIDER=AFF, METHOD=REP, FLDDEF1=(NAME=A, DT=VARCHAR_SZ, LEN=40)"]
        rc, out, err = run(aff, b"A\nab\xc0\xafcd\nxyz\n")
        expect(rc == 1 and "line 2, column A: error -1: the provider could not convert the value" in err, err)
    elif case == "bad_number":
        spec = ["--spec", "PROVIDER=AGE, YEAR=-1, FLDDEF1=(NAME=D, DT=DATE)"]
        rc, out, err = run(spec, "D\n2001-02-03\n2001-13-45\nsoon\n")
        expect(rc == 1, f"exit {rc}")
        expect("line 3, column D: not a value of DT=" in err, err)
        expect("line 4, column D: not a value of DT=" in err, err)
        expect("2001-13-45" not in err and "soon" not in err, err)
        rows = parse_csv(out)
        expect(rows[1][0][0] == "2000-02-03" and is_null(rows[2][0]) and is_null(rows[3][0]), f"rows: {rows}")
    elif case == "bad_spec":
        rc, out, err = run(["--spec", "PROVIDER=NID, SWITCH=ES"], "DNI\n1234567L\n")
        expect(rc == 2, f"exit {rc}")
        expect(re.search(r"UJX\d+E: ", err), err)
        expect(out == "", out)
    elif case == "usage":
        rc, _, err = run([], "")
        expect(rc == 2 and "usage:" in err, err)
        rc, _, err = run(["--spec-file", "/nonexistent/x.spec"], "")
        expect(rc == 2 and "cannot read" in err, err)
    elif case == "no_header":
        rc, _, err = run(spec, "")
        expect(rc == 2 and "no header line" in err, err)
    elif case == "quoted":  # quoted fields may hold commas, quotes and line ends
        spec = ["--spec-file", os.path.join(DATA, "aff.spec")]
        text = 'CUSTOMER\n"Smith, ""Al""\nLine two"\n""\n\nBob "x"\n"ab"c\n'
        rc, out, err = run(spec, text)
        expect(rc == 1, f"exit {rc}")
        expect("line 7: malformed CSV line: text after a closing quote" in err, err)  # lines counted
        expect(err.count("malformed") == 1, err)
        rows = parse_csv(out)
        expect(len(rows) == 6, f"rows: {rows}")
        expect(rows[1][0][1] and len(rows[1][0][0]) == len('Smith, "Al"\nLine two'), f"rows: {rows}")
        expect(rows[1][0][0].count("\n") == 1 and rows[1][0][0].count('"') == 2, f"rows: {rows}")
        expect(rows[2][0] == ("", True) and is_null(rows[3][0]) and is_null(rows[5][0]), f"rows: {rows}")
        expect(len(rows[4][0][0]) == len('Bob "x"') and rows[4][0][0] != 'Bob "x"', f"rows: {rows}")  # a quote inside
    elif case == "csv_python":  # a quote is special only where a field starts, as Python's csv module reads
        import csv
        import io
        spec = ["--spec", "PROVIDER=AFF, METHOD=REP, FLDDEF1=(NAME=V, DT=VARCHAR_SZ, LEN=30)"]
        _, masked, _ = run(spec, "V\nok\n")
        ok = masked.splitlines()[1]
        for text in ['V,NOTE\nok,5 inch"\nok,2\nok,3\nok,7 inch"\nok,4\n',
                     'V,NOTE\nok,x"y"z\nok,"a ""b"" c"\nok,"two\nlines"\n"ok",""\nok," lead"\nok, "b"\n',
                     'NOTE,V\n"1,2",ok\n3",ok\n"4\n\n5",ok\n"""",ok\n']:
            rc, out, err = run(spec, text)
            expect(rc == 0 and err == "", f"{text!r}: exit {rc}, {err}")
            want = list(csv.reader(io.StringIO(text, newline="")))
            got = list(csv.reader(io.StringIO(out, newline="")))
            v = want[0].index("V")
            for row in want[1:]:
                row[v] = ok
            expect(got == want, f"{text!r}: read as {got}, not {want}")
        # A quoted field left open takes the rest of the input, as in Python: one record, reported at the
        # line where it starts and written as NULLs; nothing after it is read as rows.
        for text in ['V,NOTE\nok,1\n"open,2\nok,3\nok,4\n', 'NOTE,V\r\n1,ok\r\n"open\r\nsecret,3\r\n4,secret\r\n']:
            rc, out, err = run(spec, text)
            expect(rc == 1 and "line 3: malformed CSV line: a quoted field is not closed" in err, f"exit {rc}, {err}")
            expect(err.count("kvzp_mask:") == 1, err)
            got = list(csv.reader(io.StringIO(out, newline="")))
            expect(got[2:] == [["", ""]] and len(got) == 3 and "secret" not in out, f"rows: {got}")
        # CR, LF and CR LF end a record; inside quotes the bytes stay as they are; a closed quoted field
        # may span any number of lines (here 1,001 in a masked column).
        note = "\n".join(f"{i % 7},{i % 10}" for i in range(1001))
        long_spec = ["--spec", "PROVIDER=AFF, METHOD=REP, FLDDEF1=(NAME=NOTE, DT=VARCHAR_SZ, LEN=4100)"]
        for text, sp in [("V,CITY\rok,Paris\rok,Rome\r", spec), ("V,CITY\r\nok,Paris\r\nok,\"a\r\nb\rc\"\r\n", spec),
                         (f'NOTE,ID\n"{note}",7\nshort,8\n', long_spec),
                         (f'NOTE,ID\r"{note.replace(chr(10), chr(13))}",7\rshort,8\r', long_spec)]:
            rc, out, err = run(sp, text)
            expect(rc == 0 and err == "", f"{text[:40]!r}: exit {rc}, {err}")
            want = list(csv.reader(io.StringIO(text, newline="")))
            got = list(csv.reader(io.StringIO(out, newline="")))
            expect(len(got) == len(want) and [r[1] for r in got] == [r[1] for r in want], f"{text[:40]!r}: {got}")
            expect(note[:40] not in out and "ok" not in out.split("\n", 1)[1], f"{text[:40]!r}: in clear")
            expect([len(r[0]) for r in got] == [len(r[0]) for r in want], f"{text[:40]!r}: {got}")
        # A CR LF inside a quoted value reaches the provider as it came (not as an LF).
        hash_spec = ["--spec", 'PROVIDER=HASH, SRC="V", DSTFLD=K, FLDDEF1=(NAME=V, DT=VARCHAR, LEN=20), '
                     "FLDDEF2=(NAME=K, DT=INTEGER)"]
        rc, out, err = run(hash_spec, 'V,K\n"ab\r\ncd",\n"ab\ncd",\n"ab\rcd",\n')
        got = list(csv.reader(io.StringIO(out, newline="")))
        expect(rc == 0 and [r[0] for r in got[1:]] == ["ab\r\ncd", "ab\ncd", "ab\rcd"], f"exit {rc}, {got}, {err}")
        expect(len({r[1] for r in got[1:]}) == 3, f"the three values hash alike: {got}")
    elif case == "zero_byte":  # a zero byte in a column the specification names fails its row, whatever the type
        cases = [  # spec, column, a good value
            (["--spec-file", NID_ES], "DNI", "1234567L"),
            (["--spec", "PROVIDER=AFF, METHOD=REP, FLDDEF1=(NAME=C, DT=VARCHAR_SZ, LEN=20)"], "C", "Alice"),
            (["--spec", "PROVIDER=AFF, METHOD=REP, FLDDEF1=(NAME=C, DT=WVARCHAR_SZ, LEN=20)"], "C", "Alice"),
            (["--spec", "PROVIDER=AGE, YEAR=-1, FLDDEF1=(NAME=D, DT=DATE)"], "D", "2001-02-03"),
            (["--spec", 'PROVIDER=AGE, YEAR=-1, SRCDF="%YYYY-%MM-%DD", FLDDEF1=(NAME=D, DT=DATETIME_SZ, LEN=12)'], "D",
             "2001-02-03"),
            (["--spec", 'PROVIDER=DS, SWAP_FIELD="QTY", SEED=1, FLDDEF1=(NAME=QTY, DT=INTEGER)'], "QTY", "1234"),
        ]
        for spec, column, good in cases:
            for bad_value in ["\0" + good, good[:3] + "\0" + good[3:], good + "\0"]:
                text = f"{column},OTHER\n{good},a\0b\n{bad_value},c\n{good},d\n"
                rc, out, err = run(spec, text)
                expect(rc == 1, f"{column} {bad_value!r}: exit {rc}, {err}")
                expect(f"line 3, column {column}: a zero byte" in err and "line 2" not in err, f"{bad_value!r}: {err}")
                rows = parse_csv(out)
                expect(len(rows) == 4 and is_null(rows[2][0]) and rows[2][1] == ("c", False), f"{bad_value!r}: {rows}")
                expect(not is_null(rows[1][0]) and rows[1][0] == rows[3][0], f"{bad_value!r}: {rows}")
                expect(rows[1][1] == ("a\0b", False), f"a column not named is copied as it came: {rows}")
    elif case == "date_text":  # a date text its format does not read whole is invalid, never aged or hashed
        age = 'PROVIDER=AGE, YEAR=-2, SRCDF="%YYYY-%MM-%DD{}", FLDDEF1=(NAME=V, DT={}, LEN=40)'
        hashed = ('PROVIDER=HASH, SRC="V", DSTFLD=H, SRCDF="%YYYY-%MM-%DD{}", FLDDEF1=(NAME=V, DT={}, LEN=40), '
                  "FLDDEF2=(NAME=H, DT=INTEGER)")
        skipped = ["1961xyz-07-21", "1961-07secret-21", "19610-07-21", "196199999-07-21"]
        cases = [(age, "", dt, 0, "1961-07-21", "1959-07-21", skipped) for dt in ["DATETIME_SZ", "DATETIME_WSZ"]]
        cases += [(hashed, "", dt, 1, "1961-07-21", None, skipped) for dt in ["DATETIME_SZ", "DATETIME_WSZ"]]
        cases += [(age, "!", "DATETIME_SZ", 0, "1961-07-21!", "1959-07-21!", ["1961-07-21 Jane Doe 123-45-6789!"]),
                  (hashed, "!", "DATETIME_SZ", 1, "1961-07-21!", None, ["1961-07-21 Jane Doe 123-45-6789!"])]
        for spec, literal, dt, column, good, aged, bads in cases:
            spec = spec.format(literal, dt)
            text = "V,H\n" + "".join(f"{v},\n" for v in [good] + bads + [good])
            rc, out, err = run(["--spec", spec], text)
            expect(rc == 1, f"{spec}: exit {rc}, {err}")
            rows = parse_csv(out)
            expect(len(rows) == len(bads) + 3, f"{spec}: rows {rows}")
            first, last = rows[1][column][0], rows[-1][column][0]
            expect(first == last and first != "" and (aged is None or first == aged), f"{spec}: {rows}")
            for k, bad_value in enumerate(bads):
                expect(is_null(rows[k + 2][column]), f"{spec} {bad_value!r}: {rows[k + 2]}")
                expect(f"line {k + 3}," in err, f"{spec} {bad_value!r}: {err}")
    elif case == "code_page":  # UTF-8 cells in a field's code page, as the C interface masks EBCDIC bytes
        reference = os.environ["KVZP_CP_REFERENCE"]
        names = ["Alice", "Bob Smith", "Zoë 42", "ACME, Inc."]
        cards = ["4111111111111111", "5500000000000004", "371449635398431"]
        cases = [  # spec, values, the column written
            ("PROVIDER=AFF, METHOD=REP, FLDDEF1=(NAME=A, DT=CHAR, LEN=20, CP={cp})", names, 0),
            ('PROVIDER=AFF, METHOD=HASH, SEED="K", FLDDEF1=(NAME=A, DT=VARCHAR_SZ, LEN=20, CP={cp})', names, 0),
            ('PROVIDER=HASH, SRC="A", DSTFLD=H, FLDDEF1=(NAME=A, DT=CHAR, LEN=20, CP={cp}), '
             "FLDDEF2=(NAME=H, DT=INTEGER)", names, 1),
            ("PROVIDER=CCN, FLDDEF1=(NAME=A, DT=VARCHAR, LEN=20, CP={cp})", cards, 0),
        ]
        for cp in (37, 500):
            codec = f"cp{cp:03d}"
            for spec_text, values, col in cases:
                spec = spec_text.format(cp=cp)
                two = col == 1
                text = ("A,H\n" if two else "A\n") + "".join(f'"{v}"' + (",\n" if two else "\n") for v in values)
                rc, out, err = run(["--spec", spec], text)
                expect(rc == 0, f"{spec}: exit {rc}, {err}")
                got = [r[col][0] for r in parse_csv(out)[1:]]
                lines = "".join(v.encode(codec).hex() + ("\t-" if two else "") + "\n" for v in values)
                p = subprocess.run([reference, spec], input=lines.encode(), capture_output=True,
                                   env=dict(os.environ, KVZPTRC="0"))
                expect(p.returncode == 0, f"{spec}: reference exit {p.returncode}, {p.stderr}")
                ref = [l.split("\t")[col] for l in p.stdout.decode().splitlines()]
                want = ref if two else [bytes.fromhex(h).decode(codec) for h in ref]
                expect(got == want, f"{spec}: {got}, the C interface gives {want}")
                expect(not set(got) & set(values), f"{spec}: a value in clear: {got}")
        # A value of blanks comes back as it is: blanks of the code page.
        for cp in (37, 500):
            for spec_text in (cases[0][0], cases[3][0], "PROVIDER=NID, SWITCH=ES, FLDDEF1=(NAME=A, DT=CHAR, LEN=12, CP={cp})"):
                spec = spec_text.format(cp=cp)
                rc, out, err = run(["--spec", spec], 'A\n"    "\n')
                expect(rc == 0 and parse_csv(out)[1][0][0].strip() == "" and not is_null(parse_csv(out)[1][0]),
                       f"{spec}: blanks gave exit {rc}, {out!r}, {err}")
        rc, out, _ = run(["--spec", cases[2][0].format(cp=37)], "A,H\nAlice,\n")
        expect(rc == 0 and parse_csv(out)[1][1][0] == "57347", f"HASH of Alice in code page 37: {out}")
        # A code page that does not hold ASCII as single bytes (UTF-16, UTF-32) or has no converter is
        # refused at start, naming the field: never empty values with exit 0.
        for cp in (1200, 1201, 13488, 17584, 1232, 1233, 1234, 300):
            for spec_text, values, col in cases:
                spec = spec_text.format(cp=cp)
                rc, out, err = run(["--spec", spec], "A,H\n" + "".join(f'"{v}",\n' for v in values))
                expect(rc == 2 and out == "", f"{spec}: exit {rc}, {out}")
                expect(f"field A: code page {cp} does not hold ASCII" in err if cp != 300 else
                       "field A: no converter for code page 300" in err, f"{spec}: {err}")
        # SCSU puts zero bytes inside text: a terminated field in it is refused at start, naming the
        # field; a fixed or prefixed one keeps it.
        for spec_text, code in (('PROVIDER=AFF, METHOD=HASH, SEED="K", FLDDEF1=(NAME=A, DT=VARCHAR_SZ, LEN=20, '
                                 "CP={cp})", 2),
                                ('PROVIDER=AGE, YR=1, SRCDF="%YYYY-%MM-%DD", FLDDEF1=(NAME=A, DT=DATETIME_SZ, '
                                 "LEN=10, CP={cp})", 2),
                                ('PROVIDER=AFF, METHOD=HASH, SEED="K", FLDDEF1=(NAME=A, DT=CHAR, LEN=20, CP={cp})',
                                 0)):
            for cp in (1212, 1213):
                spec = spec_text.format(cp=cp)
                value = "2001-02-03" if "AGE" in spec else "Zo\u00eb \U0001F600"
                rc, out, err = run(["--spec", spec], f"A\n{value}\n")
                if code == 2:
                    expect(rc == 2 and out == "" and f"field A: code page {cp} puts zero bytes inside text" in err,
                           f"{spec}: exit {rc}, {out}, {err}")
                else:
                    expect(rc == 0 and err == "" and not is_null(parse_csv(out)[1][0]), f"{spec}: exit {rc}, {err}")
        # A character the code page cannot hold fails its cell.
        rc, out, err = run(["--spec", cases[0][0].format(cp=37)], "A\nAlice\n日本\nBob\n")
        expect(rc == 1 and "line 3, column A: a character that code page 37 cannot hold" in err, f"exit {rc}, {err}")
        rows = parse_csv(out)
        expect(is_null(rows[2][0]) and not is_null(rows[1][0]) and not is_null(rows[3][0]), f"rows: {rows}")
    elif case == "progress":  # a progress line on a terminal only, once the run has taken over a second
        with tempfile.TemporaryDirectory() as d:
            big = os.path.join(d, "big.csv")
            with open(big, "w") as f:
                f.write("DNI\n" + "1234567L\n" * 300000)
            with open(big) as f:
                p = subprocess.run([HOST, "--spec-file", NID_ES], stdin=f, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.PIPE, env=dict(os.environ, KVZPTRC="0"))
            expect(p.returncode == 0 and p.stderr == b"", f"exit {p.returncode}, stderr {p.stderr[:200]}")
        # Standard error on a terminal and a slow input: rows, a pause of over a second once the run waits
        # for more, then the rest. The rows after the pause are told, whatever the machine's speed.
        master, slave = pty.openpty()
        for batch in (["--batch", "1"], []):
            p = popen([HOST, "--spec-file", NID_ES] + batch, stdin=subprocess.PIPE,
                                 stdout=subprocess.DEVNULL, stderr=slave, env=dict(os.environ, KVZPTRC="0"))
            p.stdin.write(b"DNI\n" + b"1234567L\n" * 1500)
            p.stdin.flush()
            waiting_for_input(p)
            time.sleep(1.2)
            p.stdin.write(b"7654321J\n" * 1500)
            p.stdin.close()
            shown = b""
            while p.poll() is None or select.select([master], [], [], 0)[0]:
                if select.select([master], [], [], 0.05)[0]:
                    shown += os.read(master, 65536)
            expect(p.returncode == 0, f"{batch}: exit {p.returncode}, {shown[-200:]}")
            expect(re.search(rb"\rkvzp_mask: 3000 rows, \d+ rows/s", shown), f"{batch}: no progress line: {shown[-200:]}")
        os.close(slave)
        os.close(master)
    else:
        fail("unknown case " + case)
    print(f"{case}: ok")


# The fault provider (tests/fault_provider.cpp) misbehaves by the value's first word.
FAULT = ["--spec", "LIB=KVZPFaultPrv.so, FLDDEF1=(NAME=V, DT=CHAR, LEN=40), FLDDEF2=(NAME=K, DT=CHAR, LEN=10)"]
FAULT_CASES = [  # value, what must come out (None: NULL)
    ("ROWFAIL-SECRET1", None),   # the row failed, no cell status
    ("CELLFAIL-SECRET2", None),  # cell status, the clear value in the destination
    ("UNKNOWN-SECRET8", None),   # the same, row not flagged: an unknown status never keeps a value
    ("ZEROLEN-SECRET9", None),   # the clear value passed through as an empty one
    ("NOTHING-SECRET3", None),   # status 0, nothing written
    ("SHORT-SECRET4", "m"),      # a shorter value over a destination that held the clear one
    ("OVERRUN-SECRET5", None),   # a written count beyond the destination
    ("NULLSET-SECRET6", None),   # destination NULL
    ("plain", "M5"),
    ("STOP", "M4"),              # the provider stops here (an error limit)
    ("SECRET7", None),           # never worked on
]


# A provider of each family, its specification's head, the fields it needs
# besides the one named twice, that field's definition, its name, an input
# and a value of it that must not come out.
FIELD_TWICE = {
    "AFF": ("PROVIDER=AFF, METHOD=HASH, SEED=\"ACME\"", [], "NAME={}, DT=WVARCHAR_SZ, LEN=40", "CUSTOMER",
            "CUSTOMER\nAnna Secret\n", "Anna Secret"),
    "NID": ("PROVIDER=NID, SWITCH=ES", [], "NAME={}, DT=CHAR, LEN=11", "DNI", "DNI\n1234567L\n", "1234567L"),
    "EML": ("PROVIDER=EML, METHOD=HASH, HASHDOMAIN=UNREG, SEED=\"777\"", [], "NAME={}, DT=VARCHAR_SZ, LEN=80",
            "EMAIL", "EMAIL\nsecret@corp.example.com\n", "secret@"),
    "AGE": ("PROVIDER=AGE, YEAR=-2", [], "NAME={}, DT=DATE", "BIRTH", "BIRTH\n1970-01-15\n", "1970-01-15"),
    "CCN": ("PROVIDER=CCN", [], "NAME={}, DT=VARCHAR, LEN=20", "CARD", "CARD,NOTE\n4111111111111111,a\n",
            "4111111111111111"),
    "HASH": ("PROVIDER=HASH, SRC=\"CLIENT\", DSTFLD=KEY, HASHMAX=999", ["NAME=CLIENT, DT=VARCHAR, LEN=30"],
             "NAME={}, DT=INTEGER", "KEY", "CLIENT,KEY\nAlice,8642097\n", "8642097"),
    "LKP": ("PROVIDER=LKP, SEARCH=\"CODE\", REPLACE=\"TOWN\", ID=TOWNS, LIB=RDQLUW, CONN=NOSUCHSOURCE",
            ["NAME=CODE, DT=VARCHAR_SZ, LEN=8"], "NAME={}, DT=VARCHAR_SZ, LEN=30", "TOWN",
            "CODE,TOWN\nAB1,Secret Town\n", "Secret Town"),
    "DS": ("PROVIDER=DS, SWAP_FIELD=\"TOWN\", SEED=7", ["NAME=FIRST_NAME, DT=VARCHAR_SZ, LEN=20"],
           "NAME={}, DT=CHAR, LEN=12", "TOWN", "FIRST_NAME,TOWN\nAnn,Leeds\nBob,York\n", "Leeds"),
}


def failclosed(case):
    if case == "faults":
        text = "V,K\n" + "".join(f"{v},key{i}\n" for i, (v, _) in enumerate(FAULT_CASES))
        rc, out, err = run(FAULT, text)
        expect(rc == 1, f"exit {rc}, stderr: {err}")
        expect("SECRET" not in out and "SECRET" not in err, f"a clear value got out:\n{out}\n{err}")
        rows = parse_csv(out)
        expect(len(rows) == len(FAULT_CASES) + 1, f"rows: {rows}")
        for i, (value, want) in enumerate(FAULT_CASES):
            got = rows[i + 1][0]
            expect(is_null(got) if want is None else got[0] == want, f"{value}: {got}, not {want}")
            expect(rows[i + 1][1][0] == f"key{i}", f"{value}: read-only column {rows[i + 1][1]}")
            if want is None and value not in ("SECRET7", "NULLSET-SECRET6"):
                expect(f"line {i + 2}" in err, f"{value}: no message for line {i + 2}: {err}")
        expect(f"line {len(FAULT_CASES) + 1}" in err, f"rows the provider never worked on are not reported: {err}")
    elif case == "stale_destination":  # a destination holds nothing of an earlier batch's
        # Row 2's destination is row 1's memory again at --batch 1: cleared before the call when small, scrubbed
        # after the batch when large. A provider that reports bytes it never wrote shows zero bytes, not row 1's.
        for length in (40, 5000):
            for batch in (["--batch", "1"], []):
                spec = ["--spec", f"LIB=KVZPFaultPrv.so, FLDDEF1=(NAME=V, DT=CHAR, LEN={length}), "
                        "FLDDEF2=(NAME=K, DT=CHAR, LEN=10)"] + batch
                rc, out, err = run(spec, "V,K\nCELLFAIL-SECRET1,a\nCLAIM-0123456789,b\n")
                rows = parse_csv(out)
                what = f"LEN={length} {' '.join(batch)}"
                expect(rc == 1 and "SECRET" not in out and "SECRET" not in err, f"{what}: exit {rc}, {out!r}, {err}")
                expect(is_null(rows[1][0]) and rows[2][0][0].strip("\0") == "", f"{what}: {rows}")
    elif case == "number_zero":  # a number 0, which providers pass through as zero (75), is written as 0
        for spec in ["PROVIDER=AFF, METHOD=REP, FLDDEF1=(NAME=AMOUNT, DT=INTEGER)",
                     "PROVIDER=AFF, METHOD=REP, FLDDEF1=(NAME=AMOUNT, DT=U_SMALLINT)",
                     "PROVIDER=AFF, METHOD=HASH, FLDDEF1=(NAME=AMOUNT, DT=LONG_LONG)",
                     "PROVIDER=AFF, METHOD=REP, FLDDEF1=(NAME=AMOUNT, DT=DECIMAL_PKD, PRE=7)",
                     "PROVIDER=NID, SWITCH=US, FLDDEF1=(NAME=AMOUNT, DT=INTEGER)",
                     "PROVIDER=CCN, FLDDEF1=(NAME=AMOUNT, DT=U_LONG_LONG)"]:
            rc, out, err = run(["--spec", spec], "AMOUNT\n0\n\n")
            rows = parse_csv(out)
            expect(rc == 0 and "written as NULL" not in err, f"{spec}: exit {rc}, {err}")
            expect(rows[1][0] == ("0", False) and is_null(rows[2][0]), f"{spec}: {rows}")
    elif case == "failure_on_null":  # a cell the provider fails is reported, whatever its source was
        spec = ["--spec", 'PROVIDER=HASH, SRC="A", DSTFLD=K, HASHMAX=999999, FLDDEF1=(NAME=A, DT=VARCHAR, LEN=20), '
                "FLDDEF2=(NAME=K, DT=CHAR, LEN=3)"]
        for k, source in (("", "NULL"), ('""', "empty"), ("x", "a value")):
            rc, out, err = run(spec, f"A,K\nAlice,{k}\nBob,{k}\n")
            rows = parse_csv(out)
            expect(rc == 1 and "line 2, column K" in err and "line 3, column K" in err,
                   f"K {source}: exit {rc}, {err}")
            expect(is_null(rows[1][1]) and is_null(rows[2][1]), f"K {source}: {rows}")
        # A NULL source that the provider passes through as NULL stays a quiet NULL.
        rc, out, err = run(["--spec", "PROVIDER=NID, SWITCH=ES, FLDDEF1=(NAME=DNI, DT=CHAR, LEN=11)"], "DNI\n\n1234567L\n")
        expect(rc == 0 and err == "" and is_null(parse_csv(out)[1][0]), f"exit {rc}, {out!r}, {err}")
    elif case == "lkp_not_found":  # a key not in the table without PRESERVE fails the row
        with tempfile.TemporaryDirectory() as d:
            env, towns = lookup_env(d)
            spec = ["--spec", 'PROVIDER=LKP, SEARCH="CODE", REPLACE="TOWN", ID=TOWNS, LIB=RDQLUW, CONN=KVZPLOOKUP, '
                    "FLDDEF1=(NAME=CODE, DT=VARCHAR_SZ, LEN=8), FLDDEF2=(NAME=TOWN, DT=VARCHAR_SZ, LEN=30)"]
            code = next(iter(towns))
            rc, out, err = run(spec, f"CODE,TOWN\n{code},Clearville\nNOSUCH,Secretville\n", env)
        expect(rc == 1, f"exit {rc}, stderr: {err}")
        expect("Secretville" not in out and "Secretville" not in err, f"clear value out: {out} {err}")
        rows = parse_csv(out)
        expect(rows[1][1][0] == towns[code], f"rows: {rows}")
        expect(is_null(rows[2][1]) and "line 3" in err, f"rows: {rows}, stderr {err}")
    elif case == "lkp_room":  # a table's value that fits its field (or, without LEN, its column) is written
        long, wide, emoji = "x" * 255, "\u00e9" * 150, "\U0001F600" * 10  # 255 bytes, 150 characters, 40 bytes
        with tempfile.TemporaryDirectory() as d:
            env, _ = lookup_env(d)
            db = sqlite3.connect(os.path.join(d, "lookup.db"))
            db.execute("CREATE TABLE VALS (K VARCHAR(8), V VARCHAR(255), W VARCHAR(200), E VARCHAR(10))")
            db.execute("INSERT INTO VALS VALUES ('k1', ?, ?, ?)", (long, wide, emoji))
            # SQLite keeps a value longer than its declared VARCHAR(n): written whole when its field holds it
            over = "\u00f4" * 100 + "o" * 200  # 300 characters, 400 bytes in UTF-8
            db.execute("CREATE TABLE OVER (K VARCHAR(8), O VARCHAR(8))")
            db.executemany("INSERT INTO OVER VALUES (?, ?)", [("k1", over), ("k2", "short")])
            # 9, 33 and 300 characters in a VARCHAR(8), and a short value
            sizes = {"k1": "n" * 9, "k2": "\U0001F600" * 33, "k3": "\u00e9" * 150 + "m" * 150, "k4": "s"}
            db.execute("CREATE TABLE SIZES (K VARCHAR(8), S VARCHAR(8), SEQ INTEGER)")
            db.executemany("INSERT INTO SIZES VALUES (?, ?, ?)", [(k, v, i + 1) for i, (k, v) in enumerate(sizes.items())])
            db.commit()
            db.close()
            # provider, replacement column, its field, the value written (None: the cell fails, NULL)
            cases = [("RAN_LKP", "V", "VARCHAR_SZ, LEN=255", long), ("RAN_LKP", "V", "VARCHAR, LEN=255", long),
                     ("RAN_LKP", "V", "CHAR, LEN=255", long), ("LKP", "V", "VARCHAR_SZ, LEN=255", long),
                     ("RAN_LKP", "V", "VARCHAR_SZ, LEN=254", None), ("RAN_LKP", "V", "VARCHAR_SZ", long),
                     ("RAN_LKP", "V", "VARCHAR_SZ, LEN=100000", long), ("RAN_LKP", "W", "WVARCHAR_SZ, LEN=255", wide),
                     ("RAN_LKP", "W", "WVARCHAR, LEN=200", wide), ("LKP", "W", "WVARCHAR, LEN=200", wide),
                     ("RAN_LKP", "W", "WVARCHAR_SZ, LEN=149", None), ("RAN_LKP", "W", "WVARCHAR_SZ", wide),
                     ("RAN_LKP", "W", "VARCHAR_SZ", wide), ("RAN_LKP", "E", "VARCHAR_SZ", emoji),
                     ("RAN_LKP", "E", "WVARCHAR_SZ", emoji),
                     # in a code page (the key's field too): bytes of the page, a character it lacks fails
                     ("LKP", "W", "VARCHAR_SZ, LEN=150, CP=1252", wide), ("LKP", "E", "VARCHAR_SZ, CP=37", None),
                     # longer than its column (OVER: rows k1 k2 k1, or a draw of either)
                     ("LKP", "O", "VARCHAR_SZ, LEN=400", over), ("LKP", "O", "VARCHAR_SZ, LEN=32767", over),
                     ("LKP", "O", "VARCHAR, LEN=400", over), ("LKP", "O", "WVARCHAR_SZ, LEN=300", over),
                     ("LKP", "O", "WCHAR, LEN=300", over), ("LKP", "O", "VARCHAR_SZ, LEN=300, CP=1252", over),
                     ("RAN_LKP", "O", "VARCHAR_SZ, LEN=4000", over), ("RAN_LKP", "O", "WVARCHAR, LEN=300", over),
                     ("LKP", "O", "VARCHAR_SZ, LEN=399", None), ("LKP", "O", "WVARCHAR_SZ, LEN=299", None)]
            for provider, column, field, want in cases:
                what = f"{provider} {column} into {field}"
                search = 'SEARCH="K", ' if provider == "LKP" else ""
                page = re.search(r", CP=\d+", field)
                table, keys = ("OVER", ["k1", "k2", "k1"]) if column == "O" else ("VALS", ["k1"])
                spec = (f'PROVIDER={provider}, {search}REPLACE="{column}", ID={table}, LIB=RDQLUW, CONN=KVZPLOOKUP, '
                        f"FLDDEF1=(NAME=K, DT=VARCHAR_SZ, LEN=8{page.group(0) if page else ''}), "
                        f"FLDDEF2=(NAME={column}, DT={field})")
                rc, out, err = run(["--spec", spec], f"K,{column}\n" + "".join(f"{k},Paris\n" for k in keys), env)
                rows = parse_csv(out)
                # what each row's value may be: the key's, or, drawn at random, the table's
                wants = [{want if k == "k1" else "short"} if provider == "LKP" or table == "VALS" else {want, "short"}
                         for k in keys]
                if want is None:
                    expect(rc == 1 and is_null(rows[1][1]) and f"line 2, column {column}" in err, f"{what}: exit {rc}, "
                           f"{rows}, {err}")
                else:
                    pad = table == "OVER" and "CHAR," in field.replace("VARCHAR", "")  # a fixed width's blanks
                    got = [(r[1][0].rstrip() if pad else r[1][0], r[1][1]) for r in rows[1:]]
                    expect(rc == 0 and err == "" and len(got) == len(keys) and
                           all(g in {(v, False) for v in w} for g, w in zip(got, wants)), f"{what}: exit {rc}, {rows}, {err}")
            # A field without LEN takes what its table holds, up to 32,767 bytes (units wide), whole, masked
            # once: the same by key, by hash and drawn at random. With a LEN too short, the cells fail in line
            # order, each named by the lookup's own refusal.
            keys = ["k1", "k2", "k3", "k4", "k3", "k1"]
            for provider in ["LKP", "HASH_LKP", "RAN_LKP"]:
                for field in ["VARCHAR_SZ", "VARCHAR", "CHAR", "WVARCHAR_SZ", "WVARCHAR", "WCHAR", "VARCHAR_SZ, LEN=40"]:
                    what = f"{provider} SIZES into {field}"
                    search = {"LKP": 'SEARCH="K", ', "HASH_LKP": 'SEARCH="K", HASHFLD=SEQ, ', "RAN_LKP": ""}[provider]
                    spec = (f'PROVIDER={provider}, {search}REPLACE="S", ID=SIZES, LIB=RDQLUW, CONN=KVZPLOOKUP, '
                            f"FLDDEF1=(NAME=K, DT=VARCHAR_SZ, LEN=8), FLDDEF2=(NAME=S, DT={field})")
                    rc, out, err = run(["--spec", spec], "K,S\n" + "".join(f"{k},Paris\n" for k in keys), env)
                    rows = parse_csv(out)
                    got = [r[1][0].rstrip() if "CHAR," in field + "," and "VARCHAR" not in field else r[1][0]
                           for r in rows[1:]]
                    if "LEN=40" in field:
                        if provider == "LKP":
                            lines = [n + 2 for n, k in enumerate(keys) if len(sizes[k].encode()) > 40]
                            expect(rc == 1 and [int(x) for x in re.findall(r"line (\d+), column S: UJX0336E", err)] ==
                                   lines and err.count("\n") == len(lines) and "may not have fit" not in err,
                                   f"{what}: exit {rc}, {err}")
                        continue
                    if provider == "LKP":
                        expect(rc == 0 and err == "" and got == [sizes[k] for k in keys], f"{what}: exit {rc}, {got}, {err}")
                    else:
                        expect(rc == 0 and err == "" and len(got) == len(keys) and set(got) <= set(sizes.values()),
                               f"{what}: exit {rc}, {got}, {err}")
            # Messages in line order, whoever tells them: the lookup's refusal, the host's LEN check, a
            # malformed line
            spec = ('PROVIDER=LKP, SEARCH="K", REPLACE="S", ID=SIZES, LIB=RDQLUW, CONN=KVZPLOOKUP, '
                    "FLDDEF1=(NAME=K, DT=VARCHAR_SZ, LEN=8), FLDDEF2=(NAME=S, DT=WCHAR, LEN=8)")
            for batch in [[], ["--batch", "2"]]:
                rc, out, err = run(["--spec", spec] + batch, "K,S\nk2,a\nk1,a\nk4,a,b\nk3,a\nk1,a\nk4,a\n", env)
                told = [int(x) for x in re.findall(r"^kvzp_mask: line (\d+)", err, re.M)]
                expect(rc == 1 and told == [2, 3, 4, 5, 6] and err.count("UJX0336E") == 2 and
                       err.count("longer than the field's LEN") == 2 and "malformed" in err,
                       f"line order {batch}: exit {rc}, {err}")
    elif case == "lkp_draws":  # RAN_LKP draws every row alike, whatever the length of its value
        with tempfile.TemporaryDirectory() as d:
            env, _ = lookup_env(d)
            db = sqlite3.connect(os.path.join(d, "lookup.db"))
            db.execute("CREATE TABLE R (V VARCHAR(8))")  # the odd rows hold 300 characters or more
            db.executemany("INSERT INTO R VALUES (?)",
                           [(f"L{i}" + "\u00e9" * 150 + "x" * 150 if i % 2 else f"s{i}",) for i in range(10)])
            db.commit()
            db.close()
            for field in ["VARCHAR_SZ, LEN=4000", "WVARCHAR_SZ, LEN=4000", "VARCHAR_SZ", "WVARCHAR"]:
                spec = f'PROVIDER=RAN_LKP, REPLACE="V", ID=R, LIB=RDQLUW, CONN=KVZPLOOKUP, FLDDEF1=(NAME=V, DT={field})'
                rc, out, err = run(["--spec", spec], "V\n" + "x\n" * 2000, env)
                got = [r[0][0] for r in parse_csv(out)[1:]]
                longs = sum(v.startswith("L") for v in got)
                # 1,000 expected; 45-55% lies 4.5 standard deviations out either way
                expect(rc == 0 and err == "" and len(got) == 2000 and 900 <= longs <= 1100,
                       f"{field}: exit {rc}, {longs} long values of {len(got)}, {err[:300]}")
                expect(all(v.startswith("s") or len(v) == 302 for v in got), f"{field}: a value not whole")
    elif case == "lkp_long_memory":  # values longer than their column stay within the cache's memory bound
        # 30,000 distinct values of 250 characters, in a VARCHAR(8) (SQLite keeps them whole) and in a VARCHAR(255):
        # the run's peak memory with CACHESIZE set, and RAN_LKP's, stays within 1.3 times the fitting column's.
        rows = 30000
        with tempfile.TemporaryDirectory() as d:
            env, _ = lookup_env(d)
            db = sqlite3.connect(os.path.join(d, "lookup.db"))
            for table, size in [("SHORT", 8), ("FITS", 255)]:
                db.execute(f"CREATE TABLE {table} (K VARCHAR(8) PRIMARY KEY, V VARCHAR({size}))")
                db.executemany(f"INSERT INTO {table} VALUES (?, ?)",
                               [(f"k{i}", f"{i:06d}" + "abcdefghij"[i % 10] * 244) for i in range(rows)])
            db.commit()
            db.close()
            src = os.path.join(d, "in.csv")
            with open(src, "w") as f:
                f.write("K,V\n" + "".join(f"k{i},x\n" for i in range(rows)))
            fields = "FLDDEF1=(NAME=K, DT=VARCHAR_SZ, LEN=8), FLDDEF2=(NAME=V, DT=VARCHAR_SZ, LEN=250)"

            # A child's peak counts what it shared with its parent when it was forked: the run is forked by a
            # fresh, small interpreter, not by this one (which holds the tables' values).
            launcher = ("import os, sys\n"
                        "pid = os.fork()\n"
                        "if pid == 0:\n"
                        "    os.dup2(os.open(sys.argv[1], os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600), 1)\n"
                        "    os.execv(sys.argv[2], sys.argv[2:])\n"
                        "_, status, usage = os.wait4(pid, 0)\n"
                        "print(os.waitstatus_to_exitcode(status), usage.ru_maxrss)\n")

            def peak(spec):
                """The run's exit code, the values it wrote and its peak resident memory in KB."""
                out = os.path.join(d, "out.csv")
                p = subprocess.run(["/usr/bin/python3", "-c", launcher, out, HOST, "--spec", spec, src],
                                   stdin=subprocess.DEVNULL, capture_output=True,
                                   env=dict(os.environ, KVZPTRC="0", TMPDIR=d, **env))
                rc, kb = (int(x) for x in p.stdout.split())
                got = parse_csv(open(out, encoding="utf-8").read())[1:]
                return rc, [r[1][0] for r in got], kb
            for name, spec in [("LKP", 'PROVIDER=LKP, SEARCH="K", REPLACE="V", ID={T}, LIB=RDQLUW, CONN=KVZPLOOKUP, '
                                       "CACHESIZE=64, " + fields),
                               ("RAN_LKP", 'PROVIDER=RAN_LKP, REPLACE="V", ID={T}, LIB=RDQLUW, CONN=KVZPLOOKUP, ' +
                                fields)]:
                rc_fit, values_fit, fit = peak(spec.replace("{T}", "FITS"))
                rc_short, values_short, short = peak(spec.replace("{T}", "SHORT"))
                expect(rc_fit == 0 and rc_short == 0, f"{name}: exit {rc_fit}, {rc_short}")
                # The same values, whole (by key; drawn at random, each one of the table's)
                if name == "LKP":
                    expect(values_fit == values_short == [f"{i:06d}" + "abcdefghij"[i % 10] * 244 for i in range(rows)],
                           f"{name}: values changed")
                else:
                    expect(len(values_short) == rows and
                           all(len(v) == 250 and v[6:] == v[6] * 244 and v[6] == "abcdefghij"[int(v[:6]) % 10]
                               for v in values_short), f"{name}: a value not whole")
                print(f"{name}: peak {short} KB over-long, {fit} KB fitting ({short / fit:.2f}x)")
                expect(short <= 1.3 * fit, f"{name}: peak memory {short} KB against {fit} KB for a fitting column")
            expect(sorted(os.listdir(d)) == sorted(["in.csv", "out.csv", "lookup.db", "odbc.ini", "odbcinst.ini"]),
                   f"left behind: {os.listdir(d)}")
    elif case == "lkp_spill_stopped":  # SIGTERM while the lookup cache spills: no spill file is left
        with tempfile.TemporaryDirectory() as d:
            env, towns = lookup_env(d)
            db = sqlite3.connect(os.path.join(d, "lookup.db"))
            db.executemany("INSERT INTO TOWNS (CODE, TOWN) VALUES (?, ?)", [(f"K{i}", f"Town {i}") for i in range(3000)])
            db.commit()
            db.close()
            cache = os.path.join(d, "cache")
            os.mkdir(cache)
            spec = ["--spec", 'PROVIDER=LKP, SEARCH="CODE", REPLACE="TOWN", ID=TOWNS, LIB=RDQLUW, CONN=KVZPLOOKUP, '
                    "CACHESIZE=4, FLDDEF1=(NAME=CODE, DT=VARCHAR_SZ, LEN=8), FLDDEF2=(NAME=TOWN, DT=VARCHAR_SZ, LEN=30)",
                    "--batch", "50", "-o", os.path.join(d, "out.csv")]
            p = started(spec, dict(env, KVZPCACHEL=cache))
            p.stdin.write(("CODE,TOWN\n" + "".join(f"K{i},Secret{i}\n" for i in range(3000))).encode())
            p.stdin.flush()  # standard input stays open: the run waits for more
            # The spill file is open and has no name: nothing in the folder.
            def spilled():
                try:
                    fds = os.listdir(f"/proc/{p.pid}/fd")
                except OSError:
                    return False
                for fd in fds:
                    try:
                        if os.readlink(f"/proc/{p.pid}/fd/{fd}").startswith(cache + "/") and \
                                os.stat(f"/proc/{p.pid}/fd/{fd}").st_nlink == 0:
                            return True
                    except OSError:
                        pass
                return False
            for _ in range(6000):
                if spilled() or p.poll() is not None:
                    break
                time.sleep(0.005)
            expect(spilled() and os.listdir(cache) == [], f"the cache did not spill unnamed (exit {p.poll()}, "
                   f"{os.listdir(cache)})")
            p.send_signal(signal.SIGTERM)
            err = p.communicate(timeout=60)[1].decode()
            expect(p.returncode == 143, f"exit {p.returncode}, stderr {err}")
            expect(os.listdir(cache) == [], f"spill file left: {os.listdir(cache)}")
            expect(not os.path.exists(os.path.join(d, "out.csv")), "an output file from a stopped run")
    elif case == "out_of_memory":  # a clear message naming the line, exit 2, never an abort
        with tempfile.TemporaryDirectory() as d:
            src, out = os.path.join(d, "in.csv"), os.path.join(d, "out.csv")
            write_swap_rows(src, 2000000)  # a whole-file swap
            p = subprocess.run([HOST, "--spec-file", os.path.join(DATA, "dswap.spec"), "-o", out, src],
                               capture_output=True, env=dict(os.environ, KVZPTRC="0"), preexec_fn=memory_limited(300))
            err = p.stderr.decode()
            expect(p.returncode == 2, f"swap: exit {p.returncode}, stderr {err[-300:]}")
            expect(re.search(r"line \d+.*: out of memory", err) and "terminate" not in err, f"swap: {err[-300:]}")
            expect(not os.path.exists(out), "swap: an output file from a failed run")
            with open(src, "w") as f:  # a line longer than the memory
                f.write("DNI\n1234567L\n" + "7" * (200 << 20) + "\n")
            p = subprocess.run([HOST, "--spec-file", NID_ES, src], capture_output=True,
                               env=dict(os.environ, KVZPTRC="0"), preexec_fn=memory_limited(300))
            err = p.stderr.decode()
            expect(p.returncode == 2, f"long line: exit {p.returncode}, stderr {err[-300:]}")
            expect("line 3: out of memory" in err and "terminate" not in err, f"long line: {err[-300:]}")
            # A cell's destination follows its value, not its LEN: 100,000-row batches on 4 threads of
            # 10-byte values fit in 500 MB, with any LEN and without one.
            with open(src, "w") as f:
                f.write("V\n" + "".join(f"Name{i:06d}\n" for i in range(400000)))
            for t, length in (("VARCHAR_SZ", 0), ("VARCHAR_SZ", 10), ("VARCHAR_SZ", 4000), ("VARCHAR_SZ", 32767),
                              ("WVARCHAR_SZ", 4000), ("WVARCHAR_SZ", 32767)):
                spec = f"PROVIDER=AFF, METHOD=REP, FLDDEF1=(NAME=V, DT={t}, LEN={length})"
                p = subprocess.run([HOST, "--spec", spec, "--batch", "100000", "--threads", "4", "-o", out, src],
                                   capture_output=True, env=dict(os.environ, KVZPTRC="0"),
                                   preexec_fn=memory_limited(500))
                expect(p.returncode == 0, f"{t} LEN={length}: exit {p.returncode}, {p.stderr.decode()[-300:]}")
    elif case == "dev_full":
        with open("/dev/full", "w") as full:
            p = subprocess.run([HOST, "--spec-file", NID_ES], input=b"DNI\n1234567L\n", stdout=full,
                               stderr=subprocess.PIPE, env=dict(os.environ, KVZPTRC="0"))
        expect(p.returncode != 0, "output lost on a full disk, exit 0")
        expect(b"kvzp_mask: " in p.stderr and b"No space left" in p.stderr, p.stderr)
    elif case == "broken_pipe":  # the reader goes away, SIGPIPE ignored
        with tempfile.TemporaryFile() as src:
            src.write(b"DNI\n" + b"1234567L\n" * 200000)
            src.seek(0)
            p = popen([HOST, "--spec-file", NID_ES], stdin=src, stdout=subprocess.PIPE,
                                 stderr=subprocess.PIPE, env=dict(os.environ, KVZPTRC="0"),
                                 preexec_fn=lambda: signal.signal(signal.SIGPIPE, signal.SIG_IGN))
            p.stdout.close()
            err = p.stderr.read()
            rc = p.wait()
        expect(rc != 0, "output lost to a closed pipe, exit 0")
        expect(b"Broken pipe" in err, err)
    elif case == "header_names":  # a byte-order mark (before a quoted name too) and blanks around names
        for header, row in [("\ufeffDNI", "1234567L"), (" DNI ", "1234567L"), ("\ufeff DNI\t", "1234567L"),
                            ('\ufeff"DNI"', "1234567L"), ('\ufeff"DNI",NOTE', "1234567L,n"),
                            ('\ufeff"D""NI",DNI', "x,1234567L"), ('\ufeff"DNI\n",DNI', "x,1234567L")]:
            rc, out, err = run(["--spec-file", NID_ES], header + "\n" + row + "\n")
            expect(rc == 0, f"{header!r}: exit {rc}, stderr {err}")
            expect("1234567L" not in out, f"{header!r}: copied in clear: {out}")
            rows = parse_csv(out)
            column = [c[0].strip(" \t\ufeff") for c in rows[0]].index("DNI")
            expect(validator("nid_es")(rows[1][column][0]), f"{header!r}: {out}")
            expect(out.startswith(header.lstrip("\ufeff") + "\n"), f"{header!r}: the header as it came, no mark: {out!r}")
    elif case == "header_repeats":  # names the specification does not give may repeat; one it gives may not
        for header, row in [("DNI,,", "1234567L,,"), ("DNI,,,", "1234567L,a,,b"), ("X,DNI,X", "x1,1234567L,x2"),
                            ("NOTE,note,DNI", "a,b,1234567L")]:
            rc, out, err = run(["--spec-file", NID_ES], f"{header}\n{row}\n")
            expect(rc == 0 and err == "", f"{header!r}: exit {rc}, {err}")
            lines = out.split("\n")
            expect(lines[0] == header, f"{header!r}: header {lines[0]!r}")
            cells, source = parse_csv(out)[1], row.split(",")
            for c, (value, _) in enumerate(cells):
                if source[c] == "1234567L":
                    expect(validator("nid_es")(value) and value != source[c], f"{header!r}: not masked: {out}")
                else:
                    expect(value == source[c], f"{header!r}: column {c + 1} changed: {out}")
        for header in ["DNI,dni", "DNI,X,DNI", " dni ,DNI"]:
            rc, out, err = run(["--spec-file", NID_ES], f"{header}\n1234567L,x,7654321J\n")
            expect(rc == 2 and out == "" and "named twice" in err and "line 1" in err, f"{header!r}: exit {rc}, {err}")
    elif case == "missing_column":  # a column the provider reads is not in the header
        rc, out, err = run(["--spec-file", NID_ES], "ID,NAME\n1,1234567L\n")
        expect(rc == 2 and out == "", f"exit {rc}, out {out!r}")
        expect("DNI" in err and "1234567L" not in err, err)
        rc, out, err = run(["--spec-file", NID_ES], "DNI,X,dni\n1,2,3\n")
        expect(rc == 2 and out == "" and "named twice" in err, f"exit {rc}, {err}")
    elif case == "huge_len":  # buffers follow the value, not LEN
        # what a provider writes that is longer than its value still fits: a 512-letter user prefix
        prefix = "p" * 512
        for field in ["VARCHAR_SZ", "VARCHAR_SZ, LEN=4000", "WVARCHAR_SZ, LEN=100000", "CHAR, LEN=32767"]:
            rc, out, err = run(["--spec", f"PROVIDER=EML, USERPREFIX={prefix}, FLDDEF1=(NAME=V, DT={field})"],
                               "V\na@b.co\njane.doe@example.com\n")
            rows = parse_csv(out)
            expect(rc == 0 and err == "" and all(r[0][0].startswith(prefix) for r in rows[1:]),
                   f"EML into {field}: exit {rc}, {rows}, {err}")
        # AFF asked for a length of its own writes past its value, up to what LEN holds (MAX: a
        # terminated text keeps a unit of its LEN for the terminator)
        for option, field, want in [("LEN=300", "VARCHAR_SZ, LEN=400", 300), ("LEN=300", "WVARCHAR_SZ, LEN=400", 300),
                                    ("LEN=300", "CHAR, LEN=400", 300), ("LEN=MAX", "VARCHAR_SZ, LEN=400", 399),
                                    ("LEN=MAX", "WVARCHAR_SZ, LEN=400", 399), ("LEN=MAX", "CHAR, LEN=400", 400)]:
            rc, out, err = run(["--spec", f'PROVIDER=AFF, METHOD=HASH, {option}, FLDDEF1=(NAME=V, DT={field})'],
                               "V\nab\nHello\n")
            rows = parse_csv(out)
            expect(rc == 0 and err == "" and all(len(r[0][0].rstrip()) == want for r in rows[1:]),
                   f"AFF {option} into {field}: exit {rc}, {rows}, {err}")
        # Every provider x each operand that lengthens what it writes x a field with LEN and without x narrow and
        # wide: the cell's room holds what the provider writes (a value far longer than its source, too). An input
        # of several columns names them; the others are VARCHAR_SZ fields.
        x100, dom = "x" * 100, "d" * 100 + ".example"
        date_long = f'YEAR=+1, SRCDF="%YYYY%MM%DD", DSTDF="%YYYY-%MM-%DD {x100}"'
        date_short = f'YEAR=+1, SRCDF="%YYYY-%MM-%DD {x100}"'
        sweep = [  # provider and operands, narrow type, wide type, input, check of the written value
            ("AGE", date_long, "DATETIME_SZ", "DATETIME_WSZ", "19850101", lambda v: v == "1986-01-01 " + x100),
            ("AGE", date_short, "DATETIME_SZ", "DATETIME_WSZ", "1985-01-01", lambda v: v == "1986-01-01 " + x100),
            ("AGE", 'YEAR=+1, SRCDF="%YY%MM%DD", DSTDF="%DD %MONTH %YYYY (date moved for the test copy)"',
             "DATETIME_SZ", "DATETIME_WSZ", "850901", lambda v: v == "01 September 0086 (date moved for the test copy)"),
            ("AFF", 'METHOD=HASH, SEED="K", LEN=300', "VARCHAR_SZ", "WVARCHAR_SZ", "Alice", lambda v: len(v) == 300),
            ("AFF", 'METHOD=HASH, SEED="K", COPY=(1,1)', "VARCHAR_SZ", "WVARCHAR_SZ", "Alice",
             lambda v: len(v) == 5 and v[0] == "A"),
            ("AFF", 'METHOD=HASH, SEED="K", COPY=(1,3,"\u00e9\u00e9\u00e9")', "VARCHAR_SZ", "WVARCHAR_SZ", "Alice",
             lambda v: len(v) == 5 and v.startswith("\u00e9\u00e9\u00e9")),
            ("EML", f"USERPREFIX={prefix}", "VARCHAR_SZ", "WVARCHAR_SZ", "a@b.co", lambda v: v.startswith(prefix)),
            ("EML", f"USERPREFIX={prefix}, DOMAIN=e{'d' * 22}.example", "VARCHAR_SZ", "WVARCHAR_SZ", "a@b.co",
             lambda v: v.startswith(prefix) and v.endswith("@e" + "d" * 22 + ".example")),
            ("EML", "METHOD=HASH, HASHDOMAIN=UNREGISTERED", "VARCHAR_SZ", "WVARCHAR_SZ", "a@" + dom,
             lambda v: v.endswith(dom[dom.index("."):]) and "@" in v),
            ("EML", 'PARTS="(F,L)", SEP=DOT', "VARCHAR_SZ", "WVARCHAR_SZ", {"V": "a@b.co", "F": "n" * 300, "L": "m" * 300},
             lambda v: v == "n" * 300 + "." + "m" * 300 + "@b.co"),
            ("CCN", "", "VARCHAR_SZ", "WVARCHAR_SZ", "4111111111111111", lambda v: len(v) == 16 and v.isdigit()),
            ("NID", "SWITCH=ES", "VARCHAR_SZ", "WVARCHAR_SZ", "1234567L", lambda v: len(v) == 8),
        ]
        for provider, operands, narrow, wide, value, good in sweep:
            cells = value if isinstance(value, dict) else {"V": value}
            others = "".join(f", FLDDEF{k}=(NAME={n}, DT=VARCHAR_SZ)" for k, n in enumerate(list(cells)[1:], 2))
            for dt in [narrow, wide]:
                for length in ["", ", LEN=4000"]:
                    spec = (f"PROVIDER={provider}, {operands + ', ' if operands else ''}FLDDEF1=(NAME=V, DT={dt}{length})"
                            + others)
                    rc, out, err = run(["--spec", spec], ",".join(cells) + "\n" + ",".join(cells.values()) + "\n")
                    rows = parse_csv(out)
                    got = rows[1][0][0] if len(rows) > 1 and not is_null(rows[1][0]) else None
                    expect(rc == 0 and err == "" and got is not None and good(got), f"{spec}: exit {rc}, {got!r}, {err}")
        for length in [10000000, 600000000, 2147483647]:
            spec = ["--spec", f'PROVIDER=AFF, METHOD=HASH, SEED="A", FLDDEF1=(NAME=C, DT=VARCHAR_SZ, LEN={length})']
            rc, out, err = run(spec, "C\n" + "Alice Smith\n" * 2000)
            expect(rc == 0 and err == "", f"LEN={length}: exit {rc}, stderr {err[-300:]}")
            rows = parse_csv(out)
            expect(len(rows) == 2001 and all(len(r[0][0]) == 11 and r[0][0] != "Alice Smith" for r in rows[1:]),
                   f"LEN={length}: {rows[:3]}")
    elif case == "type_refusal":  # where and what type, never the value
        spec = ["--spec", 'PROVIDER=DS, SWAP_FIELD="QTY", SEED=1, FLDDEF1=(NAME=QTY, DT=INTEGER)']
        rc, out, err = run(spec, "QTY\n4111-1111-1111-1111\n7\n")
        expect(rc == 1, f"exit {rc}")
        expect("line 2, column QTY: not a value of DT=INTEGER" in err, err)
        expect("4111" not in err and "4111" not in out, err)
    elif case == "swap_fixed_len":  # a swap moves LEN bytes of a fixed-width text, swapped or not: LEN=0 is refused
        for provider, t in [('DS, SWAP_FIELD="A", SEED=3', "CHAR"), ('DS, SWAP_FIELD="A", SEED=3', "WCHAR"),
                            ('DS, SWAP_FIELD="A", SEED=3', "DATETIME_CHAR"), ('DDS, SWAP_FIELD="A", SIZE=2, SEED=3', "CHAR"),
                            ('CDS, SFLD="A", CTL="2", CLASS="IDENTITY", SEED=3', "CHAR")]:
            for a, b in [(f"{t}, LEN=0", "VARCHAR_SZ, LEN=5"), ("VARCHAR_SZ, LEN=5", f"{t}, LEN=0")]:
                spec = f"PROVIDER={provider}, FLDDEF1=(NAME=A, DT={a}), FLDDEF2=(NAME=B, DT={b})"
                rc, out, err = run(["--spec", spec], "A,B\nxx,p\nyy,q\nzz,r\n")
                name = "A" if a.startswith(t) else "B"
                expect(rc == 2 and out == "", f"{spec}: exit {rc}, {out}")
                expect(f"field {name}: a fixed-width text field (DT={t}) of a swap needs its LEN" in err,
                       f"{spec}: {err}")
        rc, out, err = run(["--spec", 'PROVIDER=DS, SWAP_FIELD="A", SEED=3, FLDDEF1=(NAME=A, DT=CHAR, LEN=2), '
                            "FLDDEF2=(NAME=B, DT=VARCHAR, LEN=0)"], "A,B\nxx,p\nyy,q\nzz,r\n")
        rows = parse_csv(out)
        expect(rc == 0 and sorted(r[0][0] for r in rows[1:]) == ["xx", "yy", "zz"], f"exit {rc}, {rows}, {err}")
        expect([r[1][0] for r in rows[1:]] == ["p", "q", "r"], f"B kept: {rows}")
    elif case == "swap_without_field":  # a swap provider named by its code has no swap field: refused, nothing out
        for head in ["LIB=DSWAP", "LIB=dswap", "LIB=Dswap", "LIBRARY=DSWAP"]:
            rc, out, err = run(["--spec", f"{head}, FLDDEF1=(NAME=A, DT=VARCHAR_SZ, LEN=20)"], "A\nalice\nbob\ncarol\n")
            expect(rc == 2 and out == "", f"{head}: exit {rc}, {out!r}")
            expect("No fields to be swapped" in err, f"{head}: {err}")
        # Its library under another name, as a user-written one (a copy, a hard link or a symbolic link; in the
        # suite's folder, in KVZPLIBL or on the system's search path): refused with 111 before it is called.
        libdir = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(HOST))), "lib")
        lib = os.path.join(libdir, "KVZDSWAPPrvLib.9.1.so")
        expect(os.path.exists(lib), f"no {lib}")
        with tempfile.TemporaryDirectory(dir=libdir, prefix=".swapcopy") as d:
            for make, where in [(shutil.copy, "suite"), (shutil.copy, "KVZPLIBL"), (os.link, "KVZPLIBL"),
                                (os.symlink, "KVZPLIBL"), (shutil.copy, "LD_LIBRARY_PATH"),
                                (os.link, "LD_LIBRARY_PATH")]:
                name = f"KVZMY{make.__name__.upper()}{os.getpid()}PrvLib.9.1.so"
                target = os.path.join(libdir if where == "suite" else d, name)
                make(lib, target)
                try:
                    env = {} if where == "suite" else {where: d}
                    rc, out, err = run(["--spec", f"LIB={name}, FLDDEF1=(NAME=A, DT=VARCHAR_SZ, LEN=20)"],
                                       "A\nalice\nbob\n", env)
                    row = f"{make.__name__} in {where}"
                    expect(rc == 2 and out == "", f"{row}: exit {rc}, {out!r}, {err}")
                    expect(f"UJX1199E: Library {name} is, or links to, the library of the built-in provider DSWAP" in err, f"{row}: {err}")
                    expect("No fields to be swapped" not in err and "runtime error" not in err, f"{row}: {err}")
                finally:
                    os.remove(target)
        # A library with no code of its own that links to DSWAP's (the framework tests' SwapWrap.so), in KVZPLIBL
        # or on the search path: its entry points are DSWAP's, refused with 111 before they are called.
        wrapdir = os.path.join(os.path.dirname(libdir), "testplugins", "wrapper")
        expect(os.path.exists(os.path.join(wrapdir, "SwapWrap.so")), f"no SwapWrap.so in {wrapdir}")
        for extra in [{"KVZPLIBL": wrapdir, "LD_LIBRARY_PATH": libdir},
                    {"LD_LIBRARY_PATH": wrapdir + ":" + libdir}]:
            rc, out, err = run(["--spec", "LIB=SwapWrap.so, FLDDEF1=(NAME=A, DT=VARCHAR_SZ, LEN=20)"], "A\nalice\nbob\n",
                               extra)
            row = f"SwapWrap.so with {sorted(extra)}"
            expect(rc == 2 and out == "", f"{row}: exit {rc}, {out!r}, {err}")
            expect("UJX1199E: Library SwapWrap.so is, or links to, the library of the built-in provider DSWAP" in err,
                   f"{row}: {err}")
            expect("No fields to be swapped" not in err and "runtime error" not in err, f"{row}: {err}")
    elif case == "field_named_twice":  # two field definitions of one column: refused at start, never copied
        for family, (head, base, entry, name, text, secret) in FIELD_TWICE.items():
            for kind, names in [("same name", [name, name]), ("case variant", [name, name.lower()]),
                                ("three entries", [name.lower(), name, name])]:
                fields = base + [entry.format(n) for n in names]
                spec = head + ", " + ", ".join(f"FLDDEF{k + 1}=({f})" for k, f in enumerate(fields))
                first, second = len(base) + 1, len(base) + 2
                for extra in ([], ["--threads", "4"]):
                    row = f"{family}, {kind} {extra}"
                    rc, out, err = run(["--spec", spec] + extra, text)
                    expect(rc == 2 and out == "", f"{row}: exit {rc}, {out!r}, {err}")
                    expect(f"FLDDEF{first} (NAME={names[0]}) and FLDDEF{second} (NAME={names[1]}) name one column"
                           in err and "UJX1200E" in err, f"{row}: {err}")
                    expect(secret not in err and "runtime error" not in err, f"{row}: {err}")
    elif case == "definition_named_twice":  # one field definition given two names: refused at start, never copied
        for family in ("CCN", "AFF", "NID", "EML", "AGE", "HASH", "LKP", "DS"):
            head, base, entry, name, text, secret = FIELD_TWICE[family]
            other = "OTHER"
            lines = text.splitlines()
            # The second name's column, with a value of its own, after the first's.
            text2 = "".join(l + ("," + other if k == 0 else ",Other Secret") + "\n" for k, l in enumerate(lines))
            n = len(base) + 1
            given = [f"FLDDEF{k + 1}=({f})" for k, f in enumerate(base)]
            rest = entry.split(", ", 1)[1]
            for kind, fields in [("the number repeated", [f"FLDDEF{n}=({entry.format(name)})",
                                                          f"FLDDEF{n}=({entry.format(other)})"]),
                                 ("two names in one entry", [f"FLDDEF{n}=(NAME={name}, NAME={other}, {rest})"])]:
                spec = ", ".join([head] + given + fields)
                for extra in ([], ["--threads", "4"]):
                    row = f"{family}, {kind} {extra}"
                    rc, out, err = run(["--spec", spec] + extra, text2)
                    expect(rc == 2 and out == "", f"{row}: exit {rc}, {out!r}, {err}")
                    expect(f"UJX2970E: Field definition FLDDEF{n} is given two names, {name} and {other}; a field "
                           "definition names one field" in err, f"{row}: {err}")
                    expect(secret not in err and "Other Secret" not in err and "runtime error" not in err,
                           f"{row}: {err}")
            # The same number continuing the definition, and the same name again: as the definition written once.
            once = ", ".join([head] + given + [f"FLDDEF{n}=({entry.format(name)})"])
            want = run(["--spec", once], text)
            expect((want[0] in (0, 1) and want[1]) or family == "LKP", f"{family}: {want}")  # LKP: no source
            for kind, fields in [("the number repeated, one name", [f"FLDDEF{n}=(NAME={name}, DT=CHAR, LEN=3)",
                                                                    f"FLDDEF{n}=({entry.format(name)})"]),
                                 ("the name twice", [f"FLDDEF{n}=(NAME={name}, NAME={name.lower()}, {rest})"])]:
                got = run(["--spec", ", ".join([head] + given + fields)], text)
                expect(got == want, f"{family}, {kind}: {got}, written once: {want}")
    elif case == "columns_named":  # every column the specification names is masked, or the run is refused
        one = [("CCN", "PROVIDER=CCN", "DT=VARCHAR, LEN=20", "4111111111111111"),
               ("AFF", 'PROVIDER=AFF, METHOD=HASH, SEED="ACME"', "DT=VARCHAR_SZ, LEN=40", "Anna Secret"),
               ("EML", 'PROVIDER=EML, METHOD=HASH, HASHDOMAIN=UNREG, SEED="777"', "DT=VARCHAR_SZ, LEN=80",
                "secret@corp.example.com"),
               ("AGE", "PROVIDER=AGE, YEAR=-2", "DT=DATE", "1970-01-15")]
        one += [("NID", "PROVIDER=NID, SWITCH=" + sw, "DT=CHAR, LEN=16", v)
                for sw, v in [("CA", "046 454 286"), ("ES", "1234567L"), ("FR", "255081416802538"),
                              ("IT", "RSSMRA85T10A562S"), ("UK", "AB123456C"), ("US", "123-45-6789")]]
        for name, head, items, value in one:
            fields = f"FLDDEF1=(NAME=A, {items}), FLDDEF2=(NAME=B, {items})"
            text = f'A,B\n"{value}","{value}"\n'
            code = "AFF" if name == "AFF" else name
            for options, says in [
                    ('SRC="A,B"', f"UJX1202E: Provider {code} masks one source column, and its source list names A, B"),
                    ('SOURCE="B,A"', "its source list names B, A"),
                    ('SRC="A", SOURCE="B"', "UJX3079E: Option SOURCE is given twice, naming A and B"),
                    ('SOURCE="A", SRC="A,B"', "UJX3079E: Option SRC is given twice, naming A and A,B"),
                    ("", f"masks one column, and the field definitions name A, B without SRC: B would be copied "
                         "unmasked; SRC picks the one column to mask")]:
                spec = ", ".join(x for x in [head, options, fields] if x)
                for extra in ([], ["--threads", "4"]):
                    rc, out, err = run(["--spec", spec] + extra, text)
                    expect(rc == 2 and out == "" and says in err and value not in err and "runtime error" not in err,
                           f"{spec} {extra}: exit {rc}, {out!r}, {err}")
            # SRC names the masked column; B is a passenger, copied as it came. The same column again is SRC once.
            want = run(["--spec", f'{head}, SRC="A", {fields}'], text)
            expect(want[0] == 0 and want[1].splitlines()[1].endswith(f',"{value}"')  # copied as it came
                   and value not in want[1].splitlines()[1][:-len(value) - 3], f"{name} passenger: {want}")
            for options in ['SRC="A", SOURCE="a"', 'SRC="A,a"', 'SRC=" A", SRC="A "', 'SRC="A", SOURCE="A,a"']:
                got = run(["--spec", f"{head}, {options}, {fields}"], text)
                expect(got == want, f"{name}, {options}: {got}, given once: {want}")
        # The other column-naming options given twice, in either spelling.
        lookup = "ID=TOWNS, LIB=RDQLUW, CONN=NOSUCHSOURCE"
        kv = "FLDDEF1=(NAME=K, DT=VARCHAR_SZ, LEN=8), FLDDEF2=(NAME=V, DT=VARCHAR_SZ, LEN=30), " \
             "FLDDEF3=(NAME=W, DT=VARCHAR_SZ, LEN=30), FLDDEF4=(NAME=H, DT=INTEGER), FLDDEF5=(NAME=G, DT=INTEGER)"
        for spec, says in [
                (f'PROVIDER=LKP, SEARCH="K", REPLACE="V", REP="W", {lookup}, {kv}', "Option REP is given twice, naming V and W"),
                (f'PROVIDER=HASH_LKP, SEARCH="K", REP="V", REPLACE="W", HASHFLD=H, {lookup}, {kv}',
                 "Option REPLACE is given twice, naming V and W"),
                (f'PROVIDER=RAN_LKP, REPLACE="V", REPLACE="V,W", {lookup}, {kv}', "Option REPLACE is given twice, naming V and V,W"),
                (f'PROVIDER=HASH, SRC="K", DSTFLD=H, DSTFLD=G, {kv}', "Option DSTFLD is given twice, naming H and G"),
                (f'PROVIDER=HASH, SRC="K", SOURCE="V", DSTFLD=H, {kv}', "Option SOURCE is given twice, naming K and V"),
                # HASH joins its sources in order: another order is another hash.
                (f'PROVIDER=HASH, SRC="K,V", SOURCE="V,K", DSTFLD=H, {kv}',
                 "Option SOURCE is given twice, naming K,V and V,K"),
                (f'PROVIDER=DS, SWAP_FIELD="V", SFLD="W", SEED=7, {kv}', "Option SFLD is given twice, naming V and W"),
                (f'PROVIDER=DDS, SFLD="V", SWAP_FIELD="W", SIZE=3, SEED=9, {kv}', "Option SWAP_FIELD is given twice"),
                (f'PROVIDER=CDS, SFLD="V", SFLD="W", CTL="2", CLASS="IDENTITY", SEED=3, {kv}', "Option SFLD is given twice"),
                # LKP searching and replacing one column; HASH_LKP may (it goes on to its data source).
                (f'PROVIDER=LKP, SEARCH="K", REPLACE="V,K", {lookup}, {kv}',
                 "UJX0448E: Column K is named in both SEARCH and REPLACE; LKP would write back the value it searched with"),
                # Text left unread after the last option.
                ('PROVIDER=CCN, FLDDEF1=(NAME=A, DT=VARCHAR, LEN=20), FLDDEF2=(NAME=B, DT=VARCHAR, LEN=20) SRC="B"',
                 "a comma is missing before SRC"),
                ("PROVIDER=CCN, FLDDEF1=(NAME=A, DT=VARCHAR, LEN=20) trailing words", "UJX3054E"),
                # The hint names the parser's column: on the first line its position.
                ("PROVIDER=CCN, FLDDEF1=(NAME=A, DT=VARCHAR_SZ, LEN=40))",
                 "position: 54\nkvzp_mask: at specification, line 1, column 54\n"),
                ("PROVIDER=CCN, FLDDEF1=(NAME=A, DT=VARCHAR_SZ, LEN=40)\n )",
                 "position: 3\nkvzp_mask: at specification, line 2, column 2\n")]:
            rc, out, err = run(["--spec", spec], "K,V,W,H,G,A,B\nk1,Secret V,Secret W,1,2,4111111111111111,x\n")
            expect(rc == 2 and out == "" and says in err and "Secret" not in err, f"{spec}: exit {rc}, {out!r}, {err}")
        rc, out, err = run(["--spec", f'PROVIDER=HASH_LKP, SEARCH="K", REPLACE="K", HASHFLD=H, {lookup}, {kv}'],
                           "K,V,W,H,G\nk1,a,b,1,2\n")
        expect(rc == 2 and "UJX0448E" not in err and "NOSUCHSOURCE" in err, f"HASH_LKP: exit {rc}, {err}")
        # The lookups' replacement columns as a set, HASH_LKP's HASHFLD (the table's sequence column) kept as
        # first given: on to the data source, nothing about the option.
        for spec in [f'PROVIDER=LKP, SEARCH="K", REPLACE="V,W", REP="w, v", {lookup}, {kv}',
                     f'PROVIDER=RAN_LKP, REPLACE="V", REPLACE="V,v", {lookup}, {kv}',
                     f'PROVIDER=HASH_LKP, SEARCH="K", REPLACE="V", HASHFLD=H, HASHFIELD=G, {lookup}, {kv}']:
            rc, out, err = run(["--spec", spec], "K,V,W,H,G\nk1,a,b,1,2\n")
            expect(rc == 2 and "UJX3079E" not in err and "NOSUCHSOURCE" in err, f"{spec}: exit {rc}, {err}")
        # The same columns again: as the option given once.
        for once, twice in [('PROVIDER=DS, SWAP_FIELD="V", SEED=7', 'PROVIDER=DS, SWAP_FIELD="V", SFLD="v", SEED=7'),
                            ('PROVIDER=DS, SWAP_FIELD="V,W", SEED=7', 'PROVIDER=DS, SWAP_FIELD="V,W", SFLD="W,V,v", SEED=7'),
                            ('PROVIDER=HASH, SRC="K", DSTFLD=H', 'PROVIDER=HASH, SRC="K", DSTFLD=H, DSTFLD="H"'),
                            ('PROVIDER=HASH, SRC="K,V", DSTFLD=H', 'PROVIDER=HASH, SRC="K,V", SRC=" k ,v", DSTFLD=H')]:
            text = "K,V,W,H,G\nk1,a,b,1,2\nk2,c,d,3,4\nk3,e,f,5,6\n"
            want = run(["--spec", f"{once}, {kv}"], text)
            expect(want[0] == 0 and run(["--spec", f"{twice}, {kv}"], text) == want, f"{twice}: {want}")
    elif case == "precision":  # DECIMAL_PKD keeps its PRECISION: an input or a result of more digits fails
        spec = ('PROVIDER=HASH, SRC="V", DSTFLD=K, SEED="1", HASHMAX={}, FLDDEF1=(NAME=V, DT=DECIMAL_PKD, PRECISION=3), '
                "FLDDEF2=(NAME=K, DT=DECIMAL_PKD, PRECISION={})")
        values = [("999", True), ("-999", True), ("000123", True), ("1234", False), ("-1000", False)]
        text = "V,K\n" + "".join(f"{v},\n" for v, _ in values)
        rc, out, err = run(["--spec", spec.format(999, 3)], text)
        expect(rc == 1, f"exit {rc}, {err}")
        rows = parse_csv(out)
        for n, (value, fits) in enumerate(values):
            cell = rows[n + 1][1]
            if fits:
                expect(not is_null(cell) and 0 <= int(cell[0]) <= 999, f"{value}: {cell}, {err}")
            else:
                expect(is_null(rows[n + 1][0]) and is_null(cell), f"{value}: {rows[n + 1]}")
                expect(f"line {n + 2}, column V: not a value of DT=DECIMAL_PKD, PRECISION=3" in err, f"{value}: {err}")
        # a HASHMAX the destination cannot hold is refused at start, as for SMALLINT
        for most, precision, refused in [(999999, 3, True), (1000, 3, True), (999, 3, False), (999999, 6, False),
                                         (2147483647, 10, False)]:
            rc, out, err = run(["--spec", spec.format(most, precision)], "V,K\n123,\n")
            if refused:
                expect(rc == 2 and out == "" and "UJX0262W" in err, f"HASHMAX={most}, PRECISION={precision}: {rc} {err}")
            else:
                expect(rc == 0 and int(parse_csv(out)[1][1][0]) <= most, f"HASHMAX={most}: {rc} {out} {err}")
    elif case == "wide_header":  # 100,000 columns, the names checked once each
        names = [f"C{i}" for i in range(100000)]
        rc, out, err = run(["--spec-file", NID_ES], ",".join(names + ["DNI"]) + "\n" + "," * 100000 + "1234567L\n")
        expect(rc in (0, 1), f"exit {rc}, stderr {err[-300:]}")
        rows = parse_csv(out)
        expect(validator("nid_es")(rows[1][100000][0]) and rows[1][100000][0] != "1234567L", "not masked")
    else:
        fail("unknown case " + case)
    print(f"{case}: ok")


# WHENINVALID=PRESERVE: an invalid value comes back as it came, told on standard
# error as kept with its value hidden, and the run does not fail; without the
# option the value fails.
KEPT = {  # provider: specification, invalid value, valid value
    "ccn": ("PROVIDER=CCN, WHENINV=PRE, FLDDEF1=(NAME=V, DT=VARCHAR_SZ, LEN=20)", "4111111111111112", "4111111111111111"),
    "nid": ("PROVIDER=NID, SWITCH=ES, VALIDATE=Y, WHENINV=PRE, FLDDEF1=(NAME=V, DT=CHAR, LEN=11)", "1234567A",
            "1234567L"),
    "eml": ("PROVIDER=EML, WHENINV=PRE, FLDDEF1=(NAME=V, DT=VARCHAR, LEN=40)", "no.at.sign", "ann@example.com"),
    # kept in the field's code page, written back as UTF-8
    "ccn_cp37": ("PROVIDER=CCN, WHENINV=PRE, FLDDEF1=(NAME=V, DT=VARCHAR_SZ, LEN=20, CP=37)", "4111111111111112",
                 "4111111111111111"),
    # the message names the value and its length
    "ccn_length": ("PROVIDER=CCN, WHENINV=PRE, FLDDEF1=(NAME=V, DT=VARCHAR_SZ, LEN=40)", "411111111111",
                   "4111111111111111"),
    "ccn_digits": ("PROVIDER=CCN, WHENINV=PRE, FLDDEF1=(NAME=V, DT=VARCHAR_SZ, LEN=40)", "41111111111a1111",
                   "4111111111111111"),
}
# What the kept message says of the value, by default and with --show-values.
KEPT_SAYS = {
    "ccn_length": ("number <value> having length 12 is invalid", "number ********1111 having length 12 is invalid"),
    "ccn_digits": ("number <value>", "number ************1111"),
}


def kept(case):
    spec, invalid, valid = KEPT[case]
    text = f"V\n{invalid}\n{valid}\n"
    rc, out, err = run(["--spec", spec], text)
    expect(rc == 0, f"exit {rc}, stderr: {err}")
    rows = parse_csv(out)
    expect(rows[1][0] == (invalid, False), f"not kept: {rows}")
    expect(not is_null(rows[2][0]) and rows[2][0][0] != valid, f"not masked: {rows}")
    expect(re.fullmatch(r"kvzp_mask: line 2, column V: kept as it came: UJX\d+[EI]: [^\n]+\n", err), err)
    expect(invalid not in err and "UNKNOWN TOKEN" not in err, err)
    if case in KEPT_SAYS:
        hidden, shown = KEPT_SAYS[case]
        expect(hidden in err, f"not {hidden!r}: {err}")
        rc, out, err = run(["--spec", spec, "--show-values"], text)
        expect(rc == 0 and shown in err and "UNKNOWN TOKEN" not in err, f"exit {rc}, not {shown!r}: {err}")
    rc, out, err = run(["--spec", spec.replace(" WHENINV=PRE,", "")], text)
    expect(rc == 1 and is_null(parse_csv(out)[1][0]) and "line 2, column V: " in err, f"exit {rc}: {out} {err}")
    expect("kept" not in err, err)
    print(f"{case}: ok")


def cli(case):
    dni = validator("nid_es")
    text = "DNI\n1234567L\n7654321J\n"
    if case == "files":  # file arguments, "-", -o, both forms of --spec-file and --spec
        with tempfile.TemporaryDirectory() as d:
            a, b, o = os.path.join(d, "a.csv"), os.path.join(d, "b.csv"), os.path.join(d, "out.csv")
            open(a, "w").write(text)
            open(b, "w").write("DNI\n0987654B\n")
            rc, out, err = run(["--spec-file", NID_ES, a, "-", b], "dni\n4567890K\n")
            expect(rc == 0, f"exit {rc}, stderr {err}")
            rows = parse_csv(out)
            expect([r[0][0] for r in rows][:1] == ["DNI"] and len(rows) == 5, f"rows: {rows}")
            expect(all(dni(r[0][0]) for r in rows[1:]), f"rows: {rows}")
            rc, out2, err = run([f"--spec-file={NID_ES}", "-o", o, a], "")
            expect(rc == 0 and out2 == "" and open(o).read() == parse_and_join(out, 3), f"exit {rc}, {err}")
            spec = open(NID_ES).read()
            rc, out3, err = run([f"--spec={spec}", "--output", o, a], "")
            expect(rc == 0 and open(o).read() == parse_and_join(out, 3), f"exit {rc}, {err}")
            rc, _, err = run(["--spec-file", NID_ES, a, os.path.join(d, "missing.csv")], "")
            expect(rc == 2 and "missing.csv" in err, f"exit {rc}, {err}")
            open(b, "w").write("ID\n1\n")
            rc, _, err = run(["--spec-file", NID_ES, a, b], "")
            expect(rc == 2 and "differ" in err, f"exit {rc}, {err}")
    elif case == "delimiter":
        for arg, sep in [(["--delimiter", ";"], ";"), (["--delimiter=tab"], "\t"), (["-d", "|"], "|")]:
            rc, out, err = run(["--spec-file", NID_ES] + arg, f"ID{sep}DNI\n1,2{sep}1234567L\n")
            expect(rc == 0, f"{arg}: exit {rc}, {err}")
            lines = out.splitlines()
            expect(lines[0] == f"ID{sep}DNI" and lines[1].startswith(f"1,2{sep}"), f"{arg}: {out!r}")
            expect(dni(lines[1].split(sep)[1]) and "1234567L" not in out, f"{arg}: {out!r}")
    elif case == "version":
        rc, out, _ = run(["--version"], "")
        expect(rc == 0 and re.fullmatch(r"kvzp_mask \d+\.\d+\n", out), f"exit {rc}, {out!r}")
    elif case == "help":  # every option, the exit codes and the environment variables
        rc, out, _ = run(["--help"], "")
        expect(rc == 0, f"exit {rc}")
        for word in ["--spec TEXT", "--spec=TEXT", "--spec-file FILE", "--spec-file=FILE", "-o FILE", "--output",
                     "--delimiter", "--batch", "DSWAP", "--threads N", "--show-values", "--version", "--help", "\"-\"",
                     "Exit codes", "  0 ", "  1 ", "  2 ", "128 + the signal", "SIGTERM 143", "SIGUSR1 138",
                     "SIGALRM 142", "SIGXFSZ",
                     "KVZPTRC ", "KVZPTRCL", "KVZPTRCNAME", "KVZPERRL",
                     "KVZPLIBL", "KVZPCACHEL", "KVZPICU ", "KVZPICUDIR", "ODBCINI, ODBCSYSINI", "--batch bounds it"]:
            expect(word in out, f"--help does not mention {word!r}")
        # What it prints must arrive: a full device or a closed standard output is a failure.
        for args in [["--help"], ["--version"]]:
            for where, stdout, preexec in [("/dev/full", open("/dev/full", "wb"), None),
                                           ("closed", None, lambda: os.close(1))]:
                p = subprocess.run([HOST] + args, stdout=stdout, stderr=subprocess.PIPE, preexec_fn=preexec)
                expect(p.returncode == 2 and p.stderr.startswith(b"kvzp_mask: cannot write the output: "),
                       f"{args[0]} on {where}: exit {p.returncode}, {p.stderr}")
    elif case == "docs":  # the commands and examples of README.md and docs/ run as the pages show them
        check_docs()
    elif case == "startup_once":  # each message once, tokens filled in
        rc, out, err = run(["--spec", "LIB=NoSuchPrv.so, FLDDEF1=(NAME=A, DT=CHAR, LEN=5)"], "A\nx\n")
        expect(rc == 2 and out == "", f"exit {rc}")
        lines = [l for l in err.splitlines() if l]
        expect("NoSuchPrv.so" in err and "UNKNOWN TOKEN" not in err, err)
        codes = [re.search(r"UJX\d+[EWI]", l).group(0) for l in lines if re.search(r"UJX\d+[EWI]", l)]
        expect(len(codes) == len(set(codes)) and codes, f"a message twice: {err}")
        # An entry recorded at start that does not fail it (a COPY text cut to its segment): told once, before
        # the rows, failing nothing, whatever the threads and batches (each thread's instance records it too).
        cut = "kvzp_mask: at start: UJX0205E: Literal longer than the field length in Operand COL_COPY specification"
        rows = "A\n" + "".join(f"Alice{i}\n" for i in range(10))
        for code, dt in [("AFF", "VARCHAR_SZ, LEN=40"), ("AFFINITY", "WVARCHAR_SZ"), ("AFF", "CHAR, LEN=12")]:
            spec = ["--spec", f'PROVIDER={code}, METHOD=HASH, SEED="K", COPY=(1,2,"abcd"), FLDDEF1=(NAME=A, DT={dt})']
            seen = set()
            # The instances start one after another: one run a setting.
            for threads in ["1", "2", "4", "8"]:
                for batch in [["--batch", "1"], ["--batch", "7"], []]:
                    rc, out, err = run(spec + ["--threads", threads] + batch, rows)
                    seen.add((rc, out, err))
                    expect(rc == 0 and err == cut + "; the run goes on\n",
                           f"{code} {dt} --threads {threads} {batch}: exit {rc}, stderr {err!r}")
            expect(len(seen) == 1, f"{code} {dt}: {len(seen)} different results")
            lines = parse_csv(next(iter(seen))[1])
            expect(all(r[0][0].startswith("ab") and not r[0][0].startswith("Al") for r in lines[1:]), f"{lines}")
    elif case == "refusal_tokens":  # a refused call shows the provider's own entry, tokens filled in
        rc, out, err = run(["--spec", 'PRO=AFF, MTD=HASH, SEED="ACME", FLDDEF1=(NAME=A, DT=TIME)'], "A\n10:00:00\n")
        expect(rc == 2, f"exit {rc}")
        expect("ODBC_TIME" in err and "UNKNOWN TOKEN" not in err, err)
    elif case == "syntax_place":  # line and column; a keyword as a name: quote it; after a value: the comma
        with tempfile.TemporaryDirectory() as d:
            f = os.path.join(d, "bad.spec")
            open(f, "w").write(syntax_hints.FILE_SPECS[0])
            rc, out, err = run(["--spec-file", f], "AGE\n1234567L\n")
            expect(rc == 2, f"exit {rc}")
            expect(f"{f}, line 2, column 15" in err, err)
            expect('quote it: "AGE"' in err, err)
            open(f, "w").write("PROVIDER=NID, SWITCH=ES,\nFLDDEF1=(NAME=\"AGE\", DT=CHAR, LEN=11)\n")
            rc, out, err = run(["--spec-file", f], "AGE\n1234567L\n")
            expect(rc == 0 and dni(parse_csv(out)[1][0][0]), f"the quoted name: exit {rc}, {err}")
            open(f, "w").write(syntax_hints.FILE_SPECS[1])
            rc, out, err = run(["--spec-file", f], "DNI\n1234567L\n")
            expect(rc == 2 and re.search(r"line 3, column \d+", err) and "keyword" not in err, err)
        # a keyword after a complete value: the comma before it is missing
        for spec, place in syntax_hints.COMMA_MISSING:
            rc, out, err = run(["--spec", spec], "DNI\n1234567L\n")
            word = "DT" if "DNI DT" in spec else "SWITCH"
            expect(rc == 2 and f"{place}: a comma is missing before {word}" in err and "quote it" not in err,
                   f"{spec!r}: exit {rc}, {err}")
        # a keyword where a value of a set is expected: no advice to quote it (quoting is refused too);
        # where a name is expected the advice stands, and the quoted word is taken
        for spec, tail in syntax_hints.ADVICE:
            rc, out, err = run(["--spec", spec], "A\nx\n")
            expect(rc == 2 and re.search(r"column \d+: (\w+ is a keyword; to use it as a name, )?" + re.escape(tail) + "\n", err), f"{spec!r}: exit {rc}, {err}")
            word = re.search(r'"(\w+)"$', tail)
            if word:  # as advised, quoted: no longer refused where it stands
                q = spec.replace("=" + word.group(1), '="' + word.group(1) + '"', 1)
                rc, out, err = run(["--spec", q], "A\nx\n")
                expect("UJX3054E" not in err, f"{q!r}: exit {rc}, {err}")
            else:
                word = tail.split()[-1]
                rc, out, err = run(["--spec", spec.replace("=" + word, '="' + word + '"', 1)], "A\nx\n")
                expect(rc == 2 and "quote it" not in err, f"{spec!r} quoted: exit {rc}, {err}")
        # a number where a quoted text is taken: named whole, and quoted as advised it is taken
        for spec, word, rows in syntax_hints.NUMBER_AS_TEXT:
            rc, out, err = run(["--spec", spec], "A\nx\n")
            expect(rc == 2 and f'column {spec.index("=" + word) + 2}: {word} is a number; to use it as a text, quote it: "{word}"\n'
                   in err, f"{spec!r}: exit {rc}, {err}")
            rc, out, err = run(["--spec", spec.replace("=" + word, f'="{word}"', 1)], rows)
            expect(rc == 0, f"{spec!r} quoted: exit {rc}, {err}")
        # a password or connection text that is a keyword (in any case) is not repeated
        lkp = syntax_hints.SECRET_LOOKUP
        for option, secret in syntax_hints.SECRETS:
            for extra in [[], ["--show-values"]]:
                rc, out, err = run(["--spec", lkp.format(option)] + extra, "CODE,TOWN\nA,x\n")
                expect(rc == 2 and "line " in err and "quote the value" in err and secret.upper() not in err.upper(),
                       f"{option!r}: exit {rc}, {err}")
        # non-ASCII text before the error (2-, 3- and 4-byte characters), and on a line before or after it: what
        # its ASCII twin gets, the column counted in characters; a comment keeps the case's own advice
        twins, env = 0, dict(os.environ, KVZPTRC="0")
        for spec, (rc0, err0), where, _, ascii_twin, (arc, aerr), results in syntax_hints.twins(HOST, env):
            expect(arc == rc0 == 2 and syntax_hints.advice(aerr) is not None, f"{ascii_twin!r}: exit {arc}, {aerr}")
            expect(where == "in a quoted value" or syntax_hints.advice(aerr) == syntax_hints.advice(err0),
                   f"{ascii_twin!r}: {aerr}\nwithout the comment: {err0}")
            for width, twin, (rc, err) in results:
                expect((rc, err) == (arc, aerr), f"{width}, {where}: {twin!r}: exit {rc}, {err}\nthe ASCII twin: {aerr}")
                twins += 1
        expect(twins >= 12 * len(syntax_hints.ascii_specs()), f"{twins} twins")
        # a byte-order mark before the text: not counted, as the parser does not count it
        for spec, got, after_mark in syntax_hints.marked(HOST, env):
            expect(after_mark == got, f"{spec!r} after a byte-order mark: {after_mark}\nwithout: {got}")
    elif case == "len_on_output":  # a masked value longer than LEN fails its cell
        spec = ["--spec", "LIB=KVZPFaultPrv.so, FLDDEF1=(NAME=V, DT=CHAR, LEN=1), FLDDEF2=(NAME=K, DT=CHAR, LEN=10)"]
        rc, out, err = run(spec, "V,K\na,k\n")
        expect(rc == 1 and is_null(parse_csv(out)[1][0]), f"exit {rc}, {out!r}")
        expect("line 2, column V" in err and "LEN" in err, err)
    elif case == "double":  # every value strtod reads, subnormals included
        spec = ["--spec", "LIB=KVZPFaultPrv.so, FLDDEF1=(NAME=V, DT=CHAR, LEN=10), FLDDEF2=(NAME=K, DT=DOUBLE)"]
        values = ["4.9e-324", "2.2250738585072014e-308", "1e-310", "-0.0", "0x1p-1074", "1.5E+300", " 2"]
        rc, out, err = run(spec, "V,K\n" + "".join(f"a,{v}\n" for v in values[:-1]))
        expect(rc == 0, f"exit {rc}, {err}")
        expect([r[1][0] for r in parse_csv(out)[1:]] == values[:-1], out)
        rc, out, err = run(spec, "V,K\na,1e999\na,12abc\n")
        expect(rc == 1 and "line 2, column K: not a value of DT=DOUBLE" in err and "line 3" in err, err)
    elif case == "timestamp":  # a TIMESTAMP is read in the form it is written, fraction included
        spec = ["--spec", "PROVIDER=AGE, YEAR=1, FLDDEF1=(NAME=T, DT=TIMESTAMP)"]
        good = [("2020-01-02 03:04:05.123456789", "2021-01-02 03:04:05.123456789"),
                ("2020-01-02 03:04:05.5", "2021-01-02 03:04:05.500000000"),
                ("2020-01-02 03:04:05", "2021-01-02 03:04:05")]
        rc, out, err = run(spec, "T\n" + "".join(f"{v}\n" for v, _ in good))
        expect(rc == 0, f"exit {rc}, {err}")
        got = [r[0][0] for r in parse_csv(out)[1:]]
        expect(got == [w for _, w in good], out)
        rc, again, err = run(spec, out)  # the output read back
        expect(rc == 0 and [r[0][0] for r in parse_csv(again)[1:]][0] == "2022-01-02 03:04:05.123456789", again)
        rc, out, err = run(spec, "T\n2020-01-02 03:04:05.\n2020-01-02 03:04:05.1234567890\n2020-01-02 03:04:05.1a\n")
        expect(rc == 1 and all(f"line {n}, column T: not a value of DT=TIMESTAMP" in err for n in (2, 3, 4)), err)
    elif case == "hidden_passwords":  # a password in the connection text never shows, --show-values or not
        def pieces(secret):
            """Every piece of three characters that a number cannot hold; the whole secret if all can."""
            found = {secret[k:k + 3] for k in range(len(secret) - 2)}
            return {piece for piece in found if not piece.isdigit()} or ({secret} if secret else set())

        build = os.path.dirname(os.path.dirname(os.path.realpath(HOST)))

        def could_hold(text, folders):
            """The text without what names the run's own files: the trace file's name, the build's and the
            temporary folders' paths (TRC_FILE=, ERR_FILE=, SP_FILE=, PATH=)."""
            for folder in sorted({build, DATA, os.path.realpath(DATA)} | set(folders)
                                 | {os.path.realpath(f) for f in folders}, key=len, reverse=True):
                text = text.replace(folder, "")
            text = re.sub(r"\b(?:TRC_FILE|ERR_FILE|SP_FILE|PATH)=[^,\n]*?:(?=[A-Z_]+=|,|$)", "", text, flags=re.M)
            return re.sub(r"KVZP\d+_\d+\.trc", "", text)

        def hidden_run(spec, env, show, secret, folders=()):
            """One run with KVZPTRC=1: exit code, stderr and the trace lines; no piece of the secret in either."""
            with tempfile.TemporaryDirectory() as d:
                p = subprocess.run([HOST, "--spec", spec] + (["--show-values"] if show else []),
                                   input=b"CODE,TOWN\nA,x\n", capture_output=True,
                                   env=dict(os.environ, KVZPTRC="1", KVZPTRCL=d, **env))
                err = p.stderr.decode()
                trace = [ln.split(",", 2)[-1] for f in os.listdir(d) if f.endswith(".trc")
                         for ln in open(os.path.join(d, f), encoding="utf-8", errors="replace")]
                lines = "".join(trace)
                searched_err, searched = could_hold(err, (d,) + tuple(folders)), could_hold(lines, (d,) + tuple(folders))
            for piece in pieces(secret):
                expect(piece not in searched_err, f"{spec}: {piece!r} shown: {err}")
                expect(piece not in searched, f"{spec}: {piece!r} in the trace: {searched[-400:]!r}")
            return p.returncode, p.stdout.decode(), err, lines

        # (CONN, what the messages show, the secret); each row once, with and without --show-values in turn,
        # traced. The Oracle test client repeats CONN in ORA-12154, cut at the data source's 1,024 bytes.
        cut = "DSN=" + "a" * 431 + ";PWD=Qx7Vb9Kw"
        wide = "DSN=" + "\u20ac" * 480 + ";PWD=Qx7Vb9Kw"
        rows = [("scott/Tig3rPW@db", "scott/*******@db", "Tig3rPW"), ("scott/Tig3rPW", "scott/*******", "Tig3rPW"),
                ("DSN=NO_SUCH_DSN;PWD=Tig3rPW", "DSN=NO_SUCH_DSN;PWD=*******", "Tig3rPW"),
                ("DSN=NO_SUCH_DSN;Password={Tig3r;PW}", "DSN=NO_SUCH_DSN;Password=**********", "Tig3r;PW"),
                ("NO_SUCH_DSN", "NO_SUCH_DSN", ""), ("dbhost:1521/ORCL", "dbhost:*********", ""),
                ("//dbhost:1521/ORCL", "//dbhost:1521/ORCL", ""),
                ("scott:Tig3rPW@dbhost", "scott:*******@dbhost", "Tig3rPW"),
                ("DSN=x;PASSWD=Tig3rPW", "DSN=x;PASSWD=*******", "Tig3rPW"),
                ("DSN=x;UID=scott/Tig3rPW", "DSN=x;UID=scott/*******", "Tig3rPW"),
                ("(DESCRIPTION=(HOST=h))/scott/Tig3rPW", "(DESCRIPTION=(HOST=h))/scott/*******", "Tig3rPW"),
                ("h:1521/s/Tig3rPW", "h:**************", "Tig3rPW"),
                ("scott=x/Tig3rPW@db", "scott=************", "Tig3rPW"),
                ("PWD='Tig3r;PW'", "PWD=**********", "Tig3r;PW"),
                ("DSN=x;scott/Tig3rPW@db", "DSN=x;scott/*******@db", "Tig3rPW"),
                ("DSN=x;scott/Tig3rPW", "DSN=x;scott/*******", "Tig3rPW"),
                ("u=scott;p/Tig3rPW@db", "u=*****;p/*******@db", "Tig3rPW"),
                ("scott:Tig3rPW;DSN=x", "scott:*************", "Tig3rPW"),
                ("DSN=x;NEWPWD=Tig3rPW", "DSN=x;NEWPWD=*******", "Tig3rPW"),
                ("DSN=x;APP_PWD=Tig3rPW", "DSN=x;APP_PWD=*******", "Tig3rPW"),
                ("DSN=x;PW=Tig3rPW", "DSN=x;PW=*******", "Tig3rPW"),
                ("DSN=x;AccessToken=Tig3rPW", "DSN=x;AccessToken=*******", "Tig3rPW"),
                ("DSN=x;ClientSecret=Tig3rPW", "DSN=x;ClientSecret=*******", "Tig3rPW"),
                ("DSN=x;PRIV_KEY_BASE64=Tig3rPW", "DSN=x;PRIV_KEY_BASE64=*******", "Tig3rPW"),
                ("Extra={a}}b;PWD=Tig3rPW}", "Extra=******************", "Tig3rPW"),
                ("Extra='O''Brien password=Tig3rPW'", "Extra=***************************", "Tig3rPW"),
                ("Extra={x} password=Tig3rPW", "Extra=********************", "Tig3rPW"),
                ("Extra='x' scott/Tig3rPW@db", "Extra=********************", "Tig3rPW"),
                ("SERVER={x} password=Tig3rPW;DSN=x", "SERVER={x} password=*******;DSN=x", "Tig3rPW"),
                ("host=h user=u password=Tig3r)Zq9", "host=h user=u password=*********", "Tig3r)Zq9"),
                ("scott/Tig3rPW@Tig3rPW", "scott/*******@*******", "Tig3rPW"),
                # A keyless password runs to the last '@' or to the end: ';', '/' and digits are in it.
                ("x;/Qx7Vb9Kw;DSN=y", "x;/**************", "Qx7Vb9Kw"), ("/Qx7Vb9Kw", "/********", "Qx7Vb9Kw"),
                ("DSN=x;/Qx7Vb9Kw", "DSN=x;/********", "Qx7Vb9Kw"),
                ("scott/pa;ss1Zq@db", "scott/********@db", "pa;ss1Zq"),
                ("DSN=x;scott/Qx7V;b9Kw@db", "DSN=x;scott/*********@db", "Qx7V;b9Kw"),
                ("oracle://scott:;Qx7Vb9Kw@h/db", "oracle:*****************@h/**", ";Qx7Vb9Kw"),
                ("(DESCRIPTION=(HOST=h))/scott/Qx7V/b9Kw", "(DESCRIPTION=(HOST=h))/scott/*********", "Qx7V/b9Kw"),
                ("scott:123456", "scott:******", "123456"), ("DSN=x;scott:123456", "DSN=x;scott:******", "123456"),
                ("scott:123456;DSN=x", "scott:************", "123456"),
                ("scott/pa=ss123@dbhost:1521/orcl", "scott/********@dbhost:1521/orcl", "pa=ss123"),
                # Digits and '/' are the password's; an opener in it hides no '@'; a keyed value with '@' after it.
                ("scott:2024/Summer!", "scott:************", "2024/Summer!"),
                ("scott:1521/x={q9@db", "scott:**********@db", "1521/x={q9"),
                ("scott:123/pa(ss@db", "scott:*********@db", "123/pa(ss"),
                ("scott/Tig3rPW@db;PWD=Qx7@Vb9Kw", "scott/" + "*" * 24, "Qx7@Vb9Kw"),
                # Oracle's quoted password (\" in the specification) is one value, '@' and ';' in it.
                ('scott/\\"P@ssw0rd\\"', "scott/**********", "P@ssw0rd"),
                ('scott/\\"Pa@ss;x9Kw\\"@orcl', "scott/************@orcl", "Pa@ss;x9Kw"),
                # A part wrapped whole in quotes or braces, as copied from a shell; white space before an
                # Oracle quote; a password inside a value hidden whole, repeated alone.
                ("'scott/Tig3rQx9@orcl'", "'scott/********@orcl'", "Tig3rQx9"),
                ('\\"scott/Tig3rQx9\\"@orcl', '"scott/*********@orcl', "Tig3rQx9"),
                ("{scott/Tig3rQx9}@orcl", "{scott/*********@orcl", "Tig3rQx9"),
                ("'scott/Tig'3rQx9@orcl", "'scott/*********@orcl", "Tig3rQx9"),
                ("DSN=x;'sys/Tig3rQx9@orcl as sysdba'", "DSN=x;'sys/********@orcl as sysdba'", "Tig3rQx9"),
                ("DSN={'scott/Tig3rQx9@orcl'}", "DSN={'scott/********@orcl'}", "Tig3rQx9"),
                ('DSN=KVZPNONE;UID=scott/ \\"Pa;ss9Kw\\"@orcl', "DSN=KVZPNONE;UID=scott/" + "*" * 16, "Pa;ss9Kw"),
                ('DSN=x;Extra=\\"scott/Tig3rQx9\\"@orcl', "DSN=x;Extra=" + "*" * 21, "Tig3rQx9"),
                # Read both ways in doubt: an '@' that a '(' opening no group follows is the password's; a user
                # in quotes that holds a '/' and that no separator follows. A harmless path shows whole.
                ("scott/P@(ssw0rd9Kw", "scott/************", "P@(ssw0rd9Kw"),
                ("DSN=KVZPNONE;UID=scott/P@(ssw0rd9Kw", "DSN=KVZPNONE;UID=scott/************", "P@(ssw0rd9Kw"),
                ('DSN=KVZPNONE;\\"sc/\\"x/\\"P@ss;Tig3rQx9\\"', 'DSN=KVZPNONE;"sc/*****************"', "P@ss;Tig3rQx9"),
                ("DSN=x;Database=/data/my towns (2).db", "DSN=x;Database=/data/my towns (2).db", ""),
                # A harmless key's value that starts with '/' is read for passwords too: a service's last part,
                # an Oracle quote (';' in it), a password key after white space, '@(' in a user's password.
                ("DSN=KVZPNONE;DBQ=//dbhost:1521/ORCL/Tig3rQx9", "DSN=KVZPNONE;DBQ=//dbhost:1521/ORCL/********",
                 "Tig3rQx9"),
                ('DSN=KVZPNONE;Database=/\\"Tig3rQx9\\"', "DSN=KVZPNONE;Database=/" + "*" * 10, "Tig3rQx9"),
                ("DSN=KVZPNONE;HOST=/tmp password=Tig3rQx9 dbname=towns",
                 "DSN=KVZPNONE;HOST=/tmp password=" + "*" * 21, "Tig3rQx9"),
                ('DSN=KVZPNONE;Database=/\\"Tig3;rQx9\\"@orcl;PORT=1', "DSN=KVZPNONE;Database=/" + "*" * 23,
                 "Tig3;rQx9"),
                ("DSN=KVZPNONE;UID=scott/Tig@(3rQx9@orcl", "DSN=KVZPNONE;UID=scott/" + "*" * 15, "Tig@(3rQx9"),
                ("DSN=KVZPNONE;DBQ=/data/town's.db;SERVER=/srv", "DSN=KVZPNONE;DBQ=/data/town's.db;SERVER=/srv", ""),
                ("DSN=x;Database=/towns.db", "DSN=x;Database=/towns.db", ""),
                # A secret of two characters; one across the cut of the repeat; a repeat longer than 1,024 bytes.
                ("DSN=x;UID=u;PWD=Zq", "DSN=x;UID=u;PWD=**", "=Zq"),
                (cut, cut[:-8] + "*" * 8, "Qx7Vb9Kw"), (wide, wide[:-8] + "*" * 8, "Qx7Vb9Kw")]
        for n, (conn, shown, secret) in enumerate(rows):
            spec = (f'PROVIDER=LKP, SEARCH="CODE", REPLACE="TOWN", ID=TOWNS, LIB=ORACLE, CONN="{conn}", '
                    "FLDDEF1=(NAME=CODE, DT=VARCHAR_SZ, LEN=8), FLDDEF2=(NAME=TOWN, DT=VARCHAR_SZ, LEN=30)")
            rc, out, err, lines = hidden_run(spec, {}, n % 2 == 1, secret)
            expect(rc == 2 and out == "", f"{conn}: exit {rc}, {out!r}")
            expect(f"Lookup data source {shown} table TOWNS failed" in err, f"{conn}: {err}")
            expect(shown in lines and "ORA-12154: TNS:could not resolve" in lines, f"{conn}: trace {lines[-300:]!r}")
        # A client message that repeats a secret of CONN or PASS (unixODBC names the data source's driver
        # file), in the messages and in every trace line; the Oracle rows above repeat CONN in ORA-12154.
        for n, (conn, password, driver, secret) in enumerate(
                [("scott/Tig3rPW", "", "/nonexistent/Tig3rPW/x.so", "Tig3rPW"),
                 ("DSN=x;PWD=Tig3rPW", "", "/nonexistent/Tig3rPW.so", "Tig3rPW"),
                 ("x;scott:Tig3rPW@db", "", "/nonexistent/Tig3rPW.so", "Tig3rPW"),
                 ("DSN=x;AccessToken={Tig3r;PW}", "", "/nonexistent/Tig3r;PW.so", "Tig3r;PW"),
                 ("NOSUCHDRV", "Tig3rPW", "/nonexistent/Tig3rPW.so", "Tig3rPW"),
                 ("NOSUCHDRV", '"Tig3r PW"', "/nonexistent/d/Tig3r PW", "Tig3r PW"),
                 ("x;/Qx7Vb9Kw", "", "/nonexistent/Qx7Vb9Kw.so", "Qx7Vb9Kw"),
                 ("scott/pa;ss1Zq@db", "", "/nonexistent/pa;ss1Zq.so", "pa;ss1Zq"),
                 ("scott/Tig3rPW@db;PWD=Qx7@Vb9Kw", "", "/nonexistent/Qx7@Vb9Kw.so", "Qx7@Vb9Kw"),
                 ("scott:1521/Qx7Vb9Kw", "", "/nonexistent/1521/Qx7Vb9Kw.so", "1521/Qx7Vb9Kw"),
                 ("'scott/Tig3rQx9@orcl'", "", "/nonexistent/Tig3rQx9.so", "Tig3rQx9"),
                 ("scott/P@(ssw0rd9Kw", "", "/nonexistent/P@(ssw0rd9Kw.so", "P@(ssw0rd9Kw"),
                 # A password in a harmless key's value from '/' (unixODBC takes names of 32 characters at most).
                 ("DSN=x;DBQ=//h:1521/ORCL/Tig3rQx9", "", "/nonexistent/Tig3rQx9.so", "Tig3rQx9"),
                 ('DSN=x;Database=/\\"Tig3rQx9\\"', "", "/nonexistent/Tig3rQx9.so", "Tig3rQx9"),
                 ("HOST=/tmp password=Tig3rQx9 db=x", "", "/nonexistent/Tig3rQx9.so", "Tig3rQx9"),
                 ('Database=/\\"Tig3;rQx9\\"@o;PORT=1', "", "/nonexistent/Tig3;rQx9.so", "Tig3;rQx9"),
                 ("DSN=x;UID=scott/Tig@(3rQx9@orcl", "", "/nonexistent/Tig@(3rQx9.so", "Tig@(3rQx9")]):
            spec = (f'PROVIDER=LKP, SEARCH="CODE", REPLACE="TOWN", ID=TOWNS, LIB=RDQLUW, CONN="{conn}", '
                    + (f"PASS={password}, " if password else "")
                    + "FLDDEF1=(NAME=CODE, DT=VARCHAR_SZ, LEN=8), FLDDEF2=(NAME=TOWN, DT=VARCHAR_SZ, LEN=30)")
            with tempfile.TemporaryDirectory() as d:
                with open(os.path.join(d, "odbc.ini"), "w") as f:
                    name = conn.replace('\\"', '"')  # the data source's name as CONN reads (\" is a quote)
                    f.write(f"[{name}]\nDriver={driver}\n")
                open(os.path.join(d, "odbcinst.ini"), "w").close()
                env = {"ODBCSYSINI": d, "ODBCINI": os.path.join(d, "odbc.ini")}
                rc, out, err, lines = hidden_run(spec, env, n % 2 == 1, secret, (d,))
            expect(rc == 2 and out == "" and "Can't open lib" in err, f"{conn}: exit {rc}, {err}")
            expect("RDQ_LDS" in lines and "Can't open lib" in lines, f"{conn}: trace {lines[-400:]!r}")
    elif case == "hidden_values":  # provider messages show no clear value unless asked
        rc, out, err = run(["--spec-file", NID_ES], "DNI\nX12Y-secret\n")
        expect(rc == 1 and "line 2, column DNI: UJX" in err, f"exit {rc}, {err}")
        expect("secret" not in err and "<value>" in err, err)
        rc, out, err = run(["--spec-file", NID_ES, "--show-values"], "DNI\nX12Y-secret\n")
        expect(rc == 1 and "X12Y-secret" in err, err)
        rc, out, err = run(["--spec", "PROVIDER=AGE, YEAR=-1, FLDDEF1=(NAME=D, DT=VARCHAR, LEN=20)"], "D\n12/31/1999x\n")
        expect("12/31" not in err and "1999" not in err, err)
    elif case == "hidden_tokens":  # every provider message about a value: hidden by default, shown on request
        eml = "E\na@" + "d" * 300 + ".com\n"
        nid = [(f"PROVIDER=NID, SWITCH={c}, FLDDEF1=(NAME=NUMBER, DT=CHAR, LEN=20)", "NUMBER\nSECRET12345\n",
                ["SECRET"], ["SECRET12345"]) for c in ["ES", "FR", "IT", "CA", "US", "UK"]]
        cases = nid + [  # spec, input, never shown by default, shown with --show-values
            ('PROVIDER=AGE, YEAR=1, SRCDF="%YYYY-%MM-%DD", FLDDEF1=(NAME=B, DT=DATETIME_SZ, LEN=12)',
             "B\n1985-02-30\n", ["1985", "02-30"], ["1985-02-30"]),
            ("PROVIDER=AGE, YEAR=-2500, FLDDEF1=(NAME=B, DT=DATE)", "B\n2001-02-03\n", ["2001", "0499", "03/02"],
             ["-0499"]),  # the aged value
            ("PROVIDER=CCN, FLDDEF1=(NAME=C, DT=VARCHAR, LEN=20)", "C\n4111x11111111111\n41111111\n", ["4111", "1111"],
             ["****1111"]),  # the provider shows at most the last four digits
            ("PROVIDER=EML, METHOD=REP, FLDDEF1=(NAME=E, DT=VARCHAR, LEN=400)", eml, ["ddddd"], []),
            ('PROVIDER=HASH, SRC="A", DSTFLD=H, SEED=#S, FLDDEF1=(NAME=A, DT=CHAR, LEN=20), '
             "FLDDEF2=(NAME=S, DT=CHAR, LEN=20), FLDDEF3=(NAME=H, DT=INTEGER)", "A,S,H\nAlice,77x9secret,\n",
             ["secret", "Alice"], []),
            ('PROVIDER=HASH, SRC="D", DSTFLD=H, SRCDF="%YYYY-%MM-%DD", FLDDEF1=(NAME=D, DT=DATETIME_SZ, LEN=20), '
             "FLDDEF2=(NAME=H, DT=INTEGER)", "D,H\n1985-02-30,\n", ["1985"], ["1985-02-30"]),
            ('PROVIDER=HASH, SRC="D", DSTFLD=H, FLDDEF1=(NAME=D, DT=DATE), FLDDEF2=(NAME=H, DT=INTEGER)',
             "D,H\n1985-02-30,\n", ["1985"], ["30/02/1985"]),
            ('PROVIDER=HASH, SRC="D", DSTFLD=H, FLDDEF1=(NAME=D, DT=TIMESTAMP), FLDDEF2=(NAME=H, DT=INTEGER)',
             "D,H\n1985-02-30 10:11:12,\n", ["1985", "10:11"], ["30/02/1985 10:11:12"]),
        ]
        with tempfile.TemporaryDirectory() as d:
            env = None
            if "KVZP_SQLITE_ODBC_DRIVER" in os.environ:
                env, _ = lookup_env(d)
                cases.append(('PROVIDER=LKP, SEARCH="CODE", REPLACE="TOWN", ID=TOWNS, LIB=RDQLUW, CONN=KVZPLOOKUP, '
                              "FLDDEF1=(NAME=CODE, DT=VARCHAR_SZ, LEN=8), FLDDEF2=(NAME=TOWN, DT=VARCHAR_SZ, LEN=30)",
                              "CODE,TOWN\nNOSUCH,Secretville\n", ["NOSUCH", "Secretville"], []))
            else:
                print("lkp: skipped, no SQLite ODBC driver")
            for spec, text, hidden, shown in cases:
                rc, _, err = run(["--spec", spec], text, env)
                expect(rc == 1 and "line 2" in err, f"{spec}: exit {rc}, {err}")
                for secret in hidden:
                    expect(secret not in err, f"{spec}: {secret!r} shown: {err}")
                expect(not shown or "<value>" in err, f"{spec}: no <value>: {err}")
                rc, _, err = run(["--spec", spec, "--show-values"], text, env)
                expect(rc == 1 and "<value>" not in err, f"{spec} --show-values: exit {rc}, {err}")
                expect("UNKNOWN TOKEN" not in err, f"{spec} --show-values: a token missing: {err}")
                for value in shown:
                    expect(value in err, f"{spec} --show-values: {value!r} not shown: {err}")
    elif case == "threads_order":  # many batches on several threads: rows keep their order
        rows = [f"{n:07d}{'TRWAGMYFPDXBNJZSQVHLCKE'[n % 23]}" for n in range(1000, 9000)]
        text = "DNI\n" + "".join(r + "\n" for r in rows)
        rc, one, err = run(["--spec-file", NID_ES, "--batch", "100000"], text)
        expect(rc == 0, f"exit {rc}, {err}")
        rc, many, err = run(["--spec-file", NID_ES, "--batch", "7"], text)
        expect(rc == 0 and many == one, "batches on several threads change the output")
        # Rows, messages and the exit code whatever the threads and the batch size, with failing values,
        # malformed lines and a refused row spread over the input (a worker takes several batches at once).
        bad = {5: "1234567X", 8: "1234567L,extra", 13: "", 700: "12345", 1001: '"a\x00b"', 2999: "ABCDEFGHI"}
        text = "DNI\n" + "".join(bad.get(i, rows[i]) + "\n" for i in range(3000))
        seen = {}
        for threads in ["1", "4"]:
            for batch in [["--batch", "1"], ["--batch", "7"], ["--batch", "999"], []]:
                seen[(threads, tuple(batch))] = run(["--spec-file", NID_ES, "--threads", threads] + batch, text)
        first = seen[("1", ())]
        expect(first[0] == 1 and first[2].count("\n") == 4, f"exit {first[0]}, {first[2]}")
        for setting, got in seen.items():
            expect(got == first, f"--threads {setting[0]} {' '.join(setting[1])}: exit {got[0]}, {got[2]}")
    elif case == "threads_same":  # the default threads and --threads 4 give what one instance gives
        emails = "E\n" + "".join(f"user{i}@example{i % 7}.com\n" for i in range(3000))
        cards = "CARD\n" + "".join(f"4{i:014d}{luhn_digit('4' + f'{i:014d}')}\n" for i in range(3000))
        same = lambda out: out
        jobs = [(n, ["--spec-file", os.path.join(DATA, n + ".spec")], open(os.path.join(DATA, n + ".csv")).read(), same)
                for n in ["hash", "aff", "eml", "age", "ccn", "nid_es", "nid_uk", "nid_fr", "nid_it", "nid_ca",
                          "nid_us", "dswap", "ddswap", "cdswap", "lkp"]]
        # Random draws differ from run to run: the sequence numbers must not.
        jobs += [("eml rep", ["--spec", "PROVIDER=EML, METHOD=REP, FLDDEF1=(NAME=E, DT=VARCHAR, LEN=80)"], emails, same),
                 ("eml ran", ["--spec", "PROVIDER=EML, METHOD=RAN, FLDDEF1=(NAME=E, DT=VARCHAR, LEN=80)"], emails,
                  lambda out: re.sub(r"@.*", "", out)),
                 ("ccn 4C2R", ["--spec", "PROVIDER=CCN, PATTERN=4C2R, FLDDEF1=(NAME=CARD, DT=VARCHAR, LEN=20)"], cards,
                  lambda out: re.sub(r"(?m)^(\d{4})\d\d(\d+)\d$", r"\1\2", out))]  # random digits, check digit
        with tempfile.TemporaryDirectory() as d:
            env = None
            for name, spec, text, kept in jobs:
                if name == "lkp":
                    if "KVZP_SQLITE_ODBC_DRIVER" not in os.environ:
                        print("lkp: skipped, no SQLite ODBC driver")
                        continue
                    env, _ = lookup_env(d)
                lines = text.splitlines(keepends=True)
                if len(lines) < 1000:  # many batches of the sample's rows
                    text = lines[0] + "".join(lines[1:]) * (2000 // len(lines))
                rc, one, err = run(spec + ["--threads", "1", "--batch", "7"], text, env)
                expect(rc == 0 and len(one.splitlines()) > 1000, f"{name}: exit {rc}, {err[:300]}")
                for threads in [[], ["--threads", "4"]]:
                    rc, many, err = run(spec + threads + ["--batch", "7"], text, env)
                    expect(rc == 0 and kept(many) == kept(one), f"{name} {threads}: not what one instance gives")
                print(f"{name}: {len(one.splitlines()) - 1} rows alike")
    elif case == "threads_count":  # instances: the CPUs the process may use (at most 4), --threads, or one
        def spec(text):
            return ["--spec", text.replace("{V}", "FLDDEF1=(NAME=V, DT=VARCHAR_SZ, LEN=40)")]
        cases = [  # arguments, CPUs, instances
            (["--spec-file", NID_ES], {0}, 1), (["--spec-file", NID_ES], {0, 1}, 2),
            (["--spec-file", NID_ES, "--threads", "3"], {0}, 3), (["--spec-file", NID_ES, "--threads", "1"], None, 1),
            (spec("PROVIDER=EML, METHOD=HASH, {V}") + ["--threads", "4"], None, 4),
            (spec("PROVIDER=AFF, METHOD=HASH, {V}") + ["--threads", "4"], None, 4),
            # the result depends on more than the value: one instance whatever --threads says
            (spec("PROVIDER=EML, METHOD=REP, {V}") + ["--threads", "4"], None, 1),
            (spec("PROVIDER=EML, METHOD=RAN, {V}") + ["--threads", "4"], None, 1),
            (spec("PROVIDER=AFF, METHOD=HASH, SEED=RANDOM, {V}") + ["--threads", "4"], None, 1),
            (spec('PROVIDER=HASH, SRC="V", DSTFLD=H, SEED=RANDOM, {V}, FLDDEF2=(NAME=H, DT=INTEGER)') + ["--threads", "4"],
             None, 1),
            (spec("PROVIDER=CCN, PATTERN=4C2R, {V}") + ["--threads", "4"], None, 1),
            (spec("PROVIDER=NID, SWITCH=ES, METHOD=RAN, {V}") + ["--threads", "4"], None, 1),
            (spec("PROVIDER=NID, SWITCH=US, FORMAT=(US=9X), {V}") + ["--threads", "4"], None, 1),  # area masked
            (spec("PROVIDER=NID, SWITCH=US, FORMAT=(US=3C6X), {V}") + ["--threads", "4"], None, 4),
        ]
        if len(os.sched_getaffinity(0)) >= 5:
            cases.append((["--spec-file", NID_ES], None, 4))
        for args, cpus, want in cases:
            with tempfile.TemporaryDirectory() as d:
                p = subprocess.run([HOST] + args, input=b"DNI,V,H\n1234567L,4111111111111111@x.example,\n",
                                   capture_output=True, env=dict(os.environ, KVZPTRC="1", KVZPTRCL=d),
                                   preexec_fn=(lambda c=cpus: os.sched_setaffinity(0, c)) if cpus else None)
                expect(p.returncode in (0, 1), f"{args} on {cpus}: exit {p.returncode}, {p.stderr[:300]}")
                trace = "".join(open(os.path.join(d, f), encoding="utf-8-sig").read() for f in os.listdir(d))
                starts = len(re.findall(r"Provider_InitI,.*Entering", trace))
                expect(starts == want, f"{args} on CPUs {cpus}: {starts} instances, not {want}")
    elif case == "output_is_input":  # refused before anything is read or written, also through links
        with tempfile.TemporaryDirectory() as d:
            a = os.path.join(d, "a.csv")
            open(a, "w").write(text)
            os.link(a, os.path.join(d, "hard.csv"))
            os.symlink(a, os.path.join(d, "soft.csv"))
            for output, inputs, stdin in [(a, [a], ""), (a, [os.path.join(d, "hard.csv")], ""),
                                          (os.path.join(d, "soft.csv"), [a], ""), (a, ["-"], a)]:
                with open(stdin or os.devnull) as f:
                    p = subprocess.run([HOST, "--spec-file", NID_ES, "-o", output] + inputs, stdin=f,
                                       capture_output=True, env=dict(os.environ, KVZPTRC="0"))
                err = p.stderr.decode()
                expect(p.returncode == 2 and "is the input" in err, f"-o {output} {inputs}: exit {p.returncode}, {err}")
                expect(open(a).read() == text, f"-o {output} {inputs}: the input changed")
                expect(sorted(os.listdir(d)) == ["a.csv", "hard.csv", "soft.csv"], f"left: {os.listdir(d)}")
    elif case == "output_replaced":  # -o F: F is replaced only by a run that succeeded (exit 0 or 1)
        with tempfile.TemporaryDirectory() as d:
            a, o = os.path.join(d, "a.csv"), os.path.join(d, "out.csv")
            open(a, "w").write(text)
            open(o, "w").write("kept\n")
            os.chmod(o, 0o640)
            rc, _, err = run(["--spec-file", NID_ES, "-o", o, a, os.path.join(d, "missing.csv")], "")
            expect(rc == 2 and open(o).read() == "kept\n", f"exit {rc}: the output changed: {open(o).read()!r}")
            expect(sorted(os.listdir(d)) == ["a.csv", "out.csv"], f"left behind: {os.listdir(d)}")
            rc, _, err = run(["--spec-file", NID_ES, "-o", o, "-"], "DNI\n1234567L\nbad\n")
            rows = parse_csv(open(o).read())
            expect(rc == 1 and len(rows) == 3 and dni(rows[1][0][0]) and is_null(rows[2][0]), f"exit {rc}, {rows}")
            expect(os.stat(o).st_mode & 0o7777 == 0o640, f"mode {os.stat(o).st_mode:o}")
            mask = os.umask(0)
            os.umask(mask)
            n = os.path.join(d, "new.csv")
            rc, _, err = run(["--spec-file", NID_ES, "-o", n, a], "")
            expect(rc == 0 and os.stat(n).st_mode & 0o7777 == 0o666 & ~mask, f"exit {rc}, mode {os.stat(n).st_mode:o}")
            expect(sorted(os.listdir(d)) == ["a.csv", "new.csv", "out.csv"], f"left behind: {os.listdir(d)}")
            rc, _, err = run(["--spec-file", NID_ES, "-o", "/dev/null", a], "")  # not a regular file: written directly
            expect(rc == 0 and os.path.exists("/dev/null") and not os.path.isfile("/dev/null"), f"exit {rc}, {err}")
    elif case == "stopped":  # SIGTERM or SIGINT: exit 128 + the signal; with -o, no output and F as it was
        for sig, output in [(signal.SIGTERM, True), (signal.SIGINT, True), (signal.SIGINT, False)]:
            with tempfile.TemporaryDirectory() as d:
                o = os.path.join(d, "out.csv")
                open(o, "w").write("kept\n")
                p = started(["--spec-file", NID_ES, "--batch", "1"] + (["-o", o] if output else []))
                p.stdin.write(b"DNI\nbad\n" + b"1234567L\n" * 100)
                p.stdin.flush()  # standard input stays open: the run waits for more
                line = p.stderr.readline().decode()  # the first row was masked: the run is under way
                expect("line 2" in line, f"{sig.name}: {line}")
                p.send_signal(sig)
                err = p.communicate(timeout=60)[1].decode()
                expect(p.returncode == 128 + sig, f"{sig.name}: exit {p.returncode}, stderr {err}")
                expect(f"stopped by {sig.name}" in err, f"{sig.name}: {err}")
                expect(open(o).read() == "kept\n" and os.listdir(d) == ["out.csv"], f"{sig.name}: {os.listdir(d)}")
    elif case == "swap_whole_file":  # a swap moves values across the whole input by default
        spec = ["--spec-file", os.path.join(DATA, "dswap.spec")]
        text = "FIRST_NAME,YEARS,TOWN\n" + "".join(f"N{i},{i % 90},T{i}\n" for i in range(3000))
        rc, out, err = run(spec, text)
        expect(rc == 0, f"exit {rc}, {err}")
        dst = parse_csv(out)[1:]
        expect(sorted(r[0][0] for r in dst) == sorted(f"N{i}" for i in range(3000)), "FIRST_NAME values lost")
        moved = [i for i, r in enumerate(dst) if int(r[0][0][1:]) // 1000 != i // 1000]
        expect(len(moved) > 1000, f"only {len(moved)} values left their block of 1000 rows")
        rc, out, err = run(spec + ["--batch", "1000"], text)  # --batch still limits it
        dst = parse_csv(out)[1:]
        expect(rc == 0 and all(int(r[0][0][1:]) // 1000 == i // 1000 for i, r in enumerate(dst)), "--batch ignored")
    else:
        fail("unknown case " + case)
    print(f"{case}: ok")


def luhn_digit(digits):
    total = 0
    for i, c in enumerate(reversed(digits)):
        d = int(c) * (2 if i % 2 == 0 else 1)
        total += d - 9 if d > 9 else d
    return str((10 - total % 10) % 10)


SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(DATA)))  # the tree of examples/data
BUILD = os.path.dirname(os.path.dirname(os.path.abspath(HOST)))    # the tree of bin/kvzp_mask


def blocks(page):
    """The indented blocks of a Markdown page: (first line number, text)."""
    found, current, first = [], [], 0
    for n, line in enumerate(open(os.path.join(SOURCE, page), encoding="utf-8"), 1):
        if line.startswith("    ") or (current and line.strip() == ""):
            if not current:
                first = n
            current.append(line[4:] if line.startswith("    ") else "\n")
        else:
            if current:
                found.append((first, "".join(current).rstrip("\n") + "\n"))
            current = []
    if current:
        found.append((first, "".join(current).rstrip("\n") + "\n"))
    return found


def shell(command):
    """A page's command as it stands, run from the top of the tree with this build's tree for build/."""
    command = command.replace("build/", BUILD + "/")
    p = subprocess.run(["bash", "-c", command], cwd=SOURCE, capture_output=True, env=dict(os.environ, KVZPTRC="0"))
    return p.returncode, p.stdout.decode(), p.stderr.decode()


def check_docs():
    # README: the sample, and what it prints
    readme = blocks("README.md")
    at = [k for k, (_, b) in enumerate(readme) if b.startswith("build/bin/kvzp_mask --spec-file examples/data/nid_es")]
    expect(len(at) == 1, "README: no nid_es command")
    rc, out, err = shell(readme[at[0]][1])
    expect(rc == 0 and out == readme[at[0] + 1][1], f"README nid_es: exit {rc}, {out!r} {err}")
    # the specification language page: the example run, the provider examples, the keyword rule, the id look-up
    page = blocks("docs/specification-language.md")
    heredoc = [b for _, b in page if b.startswith("build/bin/kvzp_mask --spec")]
    expect(len(heredoc) == 1, "no example run")
    rc, out, err = shell(heredoc[0])
    rows = parse_csv(out)
    expect(rc == 0 and rows[0][0][0] == "CARD" and validator("ccn")(rows[1][0][0].strip()) and
           rows[1][0][0].strip() != "4111111111111111", f"example run: exit {rc}, {out!r} {err}")
    examples = [b for _, b in page if re.match(r"PROVIDER=(HASH|AFF|EML|AGE|CCN|NID)\b", b) and "accepted" not in b]
    expect(len(examples) >= 6, f"provider examples: {len(examples)}")
    for spec in examples:
        names = re.findall(r"NAME=(\w+)", spec)
        rc, out, err = run(["--spec", spec], ",".join(names) + "\n")
        expect(rc == 0 and out == ",".join(names) + "\n", f"{spec!r}: exit {rc}, {err}")
    for line in [b for _, b in page if b.startswith("PROVIDER=AGE, YEAR=1")][0].splitlines():
        spec, said = re.split(r"\s{2,}", line.strip())
        rc, out, err = run(["--spec", spec], '"AGE"\n1970-01-15\n')
        if said == "accepted":
            expect(rc == 0, f"{spec}: exit {rc}, {err}")
        else:
            expect(rc == 2 and "UJX3054E" in err and "position: 37" in err, f"{spec}: exit {rc}, {err}")
    lookup = [b for _, b in page if b.startswith("grep -A3 '<retCode>")]
    expect(len(lookup) == 1, "no id look-up")
    rc, out, err = shell(lookup[0])
    expect(rc == 0 and "<msgPrefix>UJX</msgPrefix>" in out and "<msgNumber>0188</msgNumber>" in out and
           "<msgSuffix>E</msgSuffix>" in out, f"id look-up: exit {rc}, {out} {err}")
    # what ends a specification, as its table says
    flddef = "FLDDEF1=(NAME=CARD, DT=CHAR, LEN=20)"
    ends = [("PROVIDER=CCN, FLDDEF1=(...) trailing words", 2, "position: 52"),
            ("PROVIDER=CCN, FLDDEF1=(...) METHOD=RANDOM", 2, "a comma is missing before METHOD"),
            ("PROVIDER=CCN, FLDDEF1=(...) // note", 0, None),
            ("PROVIDER=CCN, FLDDEF1=(...); METHOD=RANDOM", 2, "The separator is invalid"),
            ("PROVIDER=CCN, FLDDEF1=(...),", 2, "The Service Provider is invalid"),
            ("PROVIDER=CCN FLDDEF1=(...)", 2, "a comma is missing before FLDDEF1"),
            ("PROVIDER=CCN, FLDDEF1=(...) /* not closed", 0, None)]
    text = open(os.path.join(SOURCE, "docs/specification-language.md"), encoding="utf-8").read()
    for row, code, says in ends:
        expect(f"| `{row}`" in text or f"| `{row.split(' /*')[0]}" in text, f"not in the table: {row}")
        rc, out, err = run(["--spec", row.replace("FLDDEF1=(...)", flddef)], "CARD\n4111111111111111\n")
        expect(rc == code and (says is None or says in err), f"{row}: exit {rc}, {err}")
    expect("position: 14" in run(["--spec", "PROVIDER=CCN " + flddef], "CARD\n")[2], "position 14")
    # values the page quotes: {spec, input, exit, what stdout or stderr holds, what the page says}
    aff = 'PROVIDER=AFF, METHOD=HASH, SEED="{}", FLDDEF1=(NAME=V, DT=CHAR, LEN=40)'
    hashmax = "PROVIDER=HASH, DSTFLD=K, HASHMAX={}, FLDDEF1=(NAME=A, DT=CHAR, LEN=10), FLDDEF2=(NAME=K, DT=LONG_LONG)"
    two = "FLDDEF1=(NAME=A, DT=CHAR, LEN=20), FLDDEF2=(NAME=B, DT=CHAR, LEN=20)"
    for spec, rows, code, shows, says in [
            (aff.format("A"), "V\nAbc.def@x\n", 0, "Atm.upx@f", '`Atm.upx@f` with `"A"`'),
            (aff.format("B"), "V\nAbc.def@x\n", 0, "Atm.xup@f", '`Atm.xup@f` with `"B"`'),
            ("PROVIDER=AGE, MONTH=-13, DAY=+400, FLDDEF1=(NAME=D, DT=DATE)", "D\n0001-01-28\n", 0, "0001-01-31",
             "`MONTH=-13, DAY=+400` goes to\nDecember 28 of year -1, and 400 days on is 0001-01-31"),
            (hashmax.format(2147483648), "A,K\nx,\n", 2,
             "UJX2965E: Failed to convert parameter value 2147483648 to integer format",
             "`UJX2965E: Failed to convert parameter value 2147483648 to integer format`"),
            (hashmax.format(-2147483648), "A,K\nx,\n", 0, "x,", "`-2147483648` for 2147483648"),
            ("PROVIDER=AGE, YEAR=1, FLDDEF1=(NAME=A, DT=GRAPHIC)", "A\nx\n", 2, "DT does not take GRAPHIC",
             "`DT does not take GRAPHIC`"),
            ('PROVIDER=AFF, METHOD=HASH, SEED="ACME", FLDDEF1=(NAME=CUSTOMER, DT=WVARCHAR_SZ, LEN=40)',
             "CUSTOMER\n佐藤\nÑúñez\nMüller\n", 0, "CUSTOMER\n佐藤\nÑúñuo\nDüxopm\n",
             "`佐藤` gives `佐藤`, `Ñúñez` gives `Ñúñuo` and `Müller` gives `Düxopm`"),
            # a column-naming option given again: other columns refused, the same columns as given once
            ('PROVIDER=CCN, SRC="A", SOURCE="B", ' + two, "A,B\n4111111111111111,x\n", 2,
             "kvzp_mask: UJX3079E: Option SOURCE is given twice, naming A and B; an option that names columns is given "
             "once\n", "with the message 7164 `UJX3079E: Option SOURCE\nis given twice, naming A and B; an option that "
             "names columns is given\nonce`"),
            ('PROVIDER=HASH, SRC="A,B", SRC="B,A", DSTFLD=K, ' + two + ", FLDDEF3=(NAME=K, DT=INTEGER)", "A,B,K\nx,y,\n",
             2, "UJX3079E: Option SRC is given twice, naming A,B and B,A", '(`SRC="A,B", SRC="B,A"` and `SRC="A", '
             'SRC="A,A"` are refused)'),
            ('PROVIDER=HASH, SRC="A", SRC="A,A", DSTFLD=K, ' + two + ", FLDDEF3=(NAME=K, DT=INTEGER)", "A,B,K\nx,y,\n",
             2, "UJX3079E: Option SRC is given twice, naming A and A,A", '`SRC="A", SRC="A,A"` are refused'),
            ('PROVIDER=DS, SWAP_FIELD="A,B", SFLD="B,a", SEED=7, ' + two, "A,B\nx,y\n", 0, "A,B\n", "`SWAP_FIELD`")]:
        rc, out, err = run(["--spec", spec], rows)
        expect(rc == code and shows in out + err and says in text, f"{spec!r}: exit {rc}, {out!r} {err}")
    check_lookup_docs(text)


def check_lookup_docs(spec_page):
    """What the pages say of SQLite's long VARCHAR and of a NULL or empty key in SEARCH and REPLACE."""
    if "KVZP_SQLITE_ODBC_DRIVER" not in os.environ:
        print("lookup docs: skipped, no SQLite ODBC driver")
        return
    lookups = open(os.path.join(SOURCE, "docs/lookups.md"), encoding="utf-8").read()
    expect("`CHAR(n)` or `NVARCHAR(n)` over 255, as a long character type" in lookups, "lookups.md: VARCHAR over 255")
    with tempfile.TemporaryDirectory() as d:
        env, _ = lookup_env(d)
        db = sqlite3.connect(os.path.join(d, "lookup.db"))
        for table, column in [("V255", "VARCHAR(255)"), ("V256", "VARCHAR(256)"), ("C256", "CHAR(256)"),
                              ("N256", "NVARCHAR(256)")]:
            db.execute(f"CREATE TABLE {table} (CODE VARCHAR(8), TOWN {column})")
            db.execute(f"INSERT INTO {table} VALUES ('K1', ?)", ("y" * 32767,))
        db.execute("CREATE TABLE FIRST_NAMES (SEQ INTEGER, FIRST_NAME VARCHAR(20))")
        db.execute("INSERT INTO FIRST_NAMES VALUES (1,'Ann'), (2,'Ben'), (3,'Cleo'), (4,'Dev'), (5,'Eva')")
        db.commit()
        db.close()
        for table, code in [("V255", 0), ("V256", 2), ("C256", 2), ("N256", 2)]:
            rc, out, err = run(["--spec", f'PROVIDER=LKP, SEARCH="CODE", REPLACE="TOWN", ID={table}, LIB=RDQLUW, '
                                "CONN=KVZPLOOKUP, FLDDEF1=(NAME=CODE, DT=VARCHAR_SZ, LEN=8), "
                                "FLDDEF2=(NAME=TOWN, DT=VARCHAR_SZ, LEN=32767)"], "CODE,TOWN\nK1,a\n", env)
            expect(rc == code and (out == "CODE,TOWN\nK1," + "y" * 32767 + "\n" if code == 0 else "6170" in err),
                   f"{table}: exit {rc}, {err}")
        same = ('PROVIDER={}, SEARCH="FIRST_NAME", REPLACE="FIRST_NAME", {}, ID=FIRST_NAMES, '
                "LIB=RDQLUW, CONN=KVZPLOOKUP, FLDDEF1=(NAME=FIRST_NAME, DT=VARCHAR_SZ, LEN=20), "
                "FLDDEF2=(NAME=CUSTOMER_ID, DT=VARCHAR_SZ, LEN=10)")
        keep = 'PRESERVENULL="FIRST_NAME", PRESERVEZEROLENGTH="FIRST_NAME"'
        kept = 'FIRST_NAME,CUSTOMER_ID\nAnn,1\n,2\n"",3\n'
        for provider, options, shows in [
                ("HASH_LKP", "HASHFLD=SEQ, " + keep, None),
                ("LKP", keep, "UJX0448E"),
                ("LKP", "WHENNOTFOUND=PRESERVE", "UJX0448E"),
                ("HASH_LKP", "HASHFLD=SEQ, WHENNOTFOUND=PRESERVE", kept),
                ("HASH_LKP", "HASHFLD=SEQ, WHENNULL=2, WHENZEROLEN=3, " + keep, kept),
                ("HASH_LKP", "HASHFLD=SEQ, WHENNULL=2, WHENZEROLEN=3", "FIRST_NAME,CUSTOMER_ID\nAnn,1\nBen,2\nCleo,3\n")]:
            spec = same.format(provider, options)
            rc, out, err = run(["--spec", spec], 'FIRST_NAME,CUSTOMER_ID\nAnn,1\n,2\n"",3\n', env)
            if shows == "UJX0448E":  # LKP refuses one column both searched and replaced
                expect(rc == 2 and out == "" and "UJX0448E" in err, f"{spec}: exit {rc}, {err}")
            elif shows is None:
                expect(rc == 1 and "line 3: UJX0439E" in err and "line 4: UJX0439E" in err and
                       "No row of the lookup table matches the search values" in err, f"{spec}: exit {rc}, {err}")
            else:
                expect(rc == 0 and out == shows, f"{spec}: exit {rc}, {out!r} {err}")
    expect("a NULL or empty key finds no row\nfirst, and its cell fails with 6030" in spec_page, "the preserve options")


def parse_and_join(out, n):
    return "".join(l + "\n" for l in out.splitlines()[:n])


if __name__ == "__main__":
    {"sample": sample, "bad": bad, "failclosed": failclosed, "kept": kept, "cli": cli}[sys.argv[3]](sys.argv[4])
