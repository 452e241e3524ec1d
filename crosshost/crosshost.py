#!/usr/bin/python3
"""Runs the table of cases in cases.tsv through the four hosts (the C
interface, kvzp_mask, the Java binding, the Oracle functions) and requires
that they agree with each other and with the same case without a code page.

  crosshost.py --build BUILD [--drivers BUILD2] [--out FILE] [--hosts c,cli,java,oracle]
               [--java JAVA --jar KVZP_JAR --driver-jar DRIVER_JAR]
               [--odbc-driver SO | --no-odbc] [--timeout SECONDS]

BUILD is a build tree (bin/, lib/, and the drivers kvzp_xhost_c and
kvzp_xhost_oracle in bin/); --drivers takes the drivers from another tree
(they find their libraries in BUILD's lib/), for a build older than them. --out writes every host's normalized result per
case, row and field to FILE (sorted, one line each; a drawn lookup value
as membership), for comparing two builds with diff. --odbc-driver (the
SQLite ODBC driver) adds the lookups through ODBC to those through the
Oracle source; without it the run fails unless --no-odbc says so. A host
named in --hosts (all four by default) that cannot run fails the run.
Besides the four hosts, the results name the C interface's runs with a
destination of exactly the value's bytes (c.exact) and one byte fewer
(c.short), and the Oracle functions called from a database in US7ASCII,
WE8ISO8859P1 and WE8MSWIN1252 (oracle1, oracle31, oracle178; oracle is
AL32UTF8): VrennMaskStr1, or VrennMaskNStr1 with the value in AL16UTF16
where the case's first field is wide. Exit 0 when every host agrees, 1 with the disagreeing cases printed.

Each host runs in one process over every case (kvzp_mask: one run a case,
its specification), the hosts side by side. --timeout is the time the
whole run has (the test's own limit; 300 seconds unless given, 0 for no
limit): a process still running when it is nearly up is stopped and the
run fails, naming the host and how long the process ran, before the test
itself is stopped.
"""
import argparse
import codecs
import concurrent.futures
import ctypes
import ctypes.util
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
TYPES = {"CHAR": 1, "VARCHAR": 2, "VARCHAR_SZ": 3, "WCHAR": 4, "WVARCHAR": 5, "WVARCHAR_SZ": 6, "DATETIME_SZ": 17,
         "DATETIME_WSZ": 18, "DATETIME_CHAR": 25, "DATETIME_VARCHAR": 26, "DATETIME_WCHAR": 27,
         "DATETIME_WVARCHAR": 28}
FIXED = {"CHAR", "WCHAR", "DATETIME_CHAR", "DATETIME_WCHAR"}
WIDE = {"WCHAR", "WVARCHAR", "WVARCHAR_SZ", "DATETIME_WSZ", "DATETIME_WCHAR", "DATETIME_WVARCHAR"}
DATE_OF = {"CHAR": "DATETIME_CHAR", "VARCHAR": "DATETIME_VARCHAR", "VARCHAR_SZ": "DATETIME_SZ",
           "WCHAR": "DATETIME_WCHAR", "WVARCHAR": "DATETIME_WVARCHAR", "WVARCHAR_SZ": "DATETIME_WSZ"}
# A case's dimensions unless its last column names others: the field types
# {T}, the code pages ({CP} the first field's, {CP2} the second's: "-+37" a
# search field without CP and a replacement in 37) and the lookup sources.
DIMS = "T=CHAR,VARCHAR_SZ CP=-,37,1252 SRC=ora,odbc"
# The pages without a Python codec are converted as the library converts
# them, by ICU ("icu_" and the converter's name).
CODEC = {None: "utf-8", 37: "cp037", 500: "cp500", 1140: "cp1140", 1208: "utf-8", 1252: "cp1252",
         930: "icu_ibm-930", 939: "icu_ibm-939", 5054: "icu_ibm-5054", 65000: "icu_windows-65000",
         1212: "icu_SCSU", 1213: "icu_SCSU", 1214: "icu_BOCU-1", 1215: "icu_BOCU-1"}
# The Oracle functions' callers: the host name and the database's
# character set (its id and the codec of its text).
ORACLE_SETS = {"oracle": (873, "utf-8"), "oracle1": (1, "ascii"), "oracle31": (31, "latin-1"),
               "oracle178": (178, "cp1252")}
# The lookup tables: (SEQ, V, D) rows, D declared VARCHAR(30) unless given.
# KANJI's value takes 113 bytes in ISO-2022-JP-1 (5054), more than 4 a UTF-16
# unit; LONGS holds values longer than D's declared size (SQLite keeps them);
# SCSU's values hold a zero byte in SCSU (1212, 1213).
TABLES = {"TOWNS": [(1, "AB1", "Zürich"), (2, "CF3", "Genève")],
          "PLACES": [(1, "PL7", "Łódź"), (2, "AB1", "Zürich")],
          "KEYS": [(1, "Zü1", "Genève"), (2, "ÉA2", "Zürich")],
          "KANJI": [(1, "K2", "漢丂" * 10)],
          "LONGS": [(1, "L9", "Zürich-AB"), (2, "L33", "Genève 0123456789abcdefghijklmnop"),
                    (3, "L300", ("Zürich " * 43)[:300])],
          "SCSU": [(1, "S1", "A一B"), (2, "S2", "\U00014000" * 50)],
          "NUMS": [(1, 12, "twelve"), (2, 0, "zero"), (3, 4503599627370496, "two52"), (4, 1.0, "one")],
          "REALS": [(1, 12.0, "twelve"), (2, "12abc", "text")]}
DECLARED = {"LONGS": 8, "SCSU": 60}
# V is VARCHAR(8) unless given: NUMS holds numbers (integers and a real),
# REALS a real and a text in a floating column (to the Oracle source).
KEY_DECLARED = {"NUMS": "NUMBER", "REALS": "BINARY_DOUBLE"}
# A drawn value (RAN_LKP, the mark random) is one of its table's.
DRAWN = {t: {d for _, _, d in rows} for t, rows in TABLES.items()}
# The swaps: the Oracle functions refuse them at start.
SWAPS = {"DS", "DDS", "CDS"}


# When the run must have ended (time.monotonic()), and its whole time:
# every process of a host gets the time left.
DEADLINE = [None, None]


def time_left(what):
    """Seconds left for a process of `what`; exits when none are."""
    if DEADLINE[0] is None:
        return None
    left = DEADLINE[0] - time.monotonic()
    if left <= 0:
        sys.exit(f"{what}: not started: the run's {DEADLINE[1]} seconds are up")
    return left


def icu_converter():
    """ICU's ucnv_convert(to, from, target, capacity, source, length, error)
    from the ICU the library links (its names carry ICU's version)."""
    name = ctypes.util.find_library("icuuc")
    if not name:
        sys.exit("no ICU (libicuuc) for the code pages Python has no codec for")
    lib = ctypes.CDLL(name)
    version = name.rsplit(".so.", 1)[-1].split(".")[0]
    convert = getattr(lib, f"ucnv_convert_{version}", None) or lib.ucnv_convert
    convert.restype = ctypes.c_int32
    convert.argtypes = [ctypes.c_char_p, ctypes.c_char_p, ctypes.c_char_p, ctypes.c_int32, ctypes.c_char_p,
                        ctypes.c_int32, ctypes.POINTER(ctypes.c_int)]
    return convert


def icu_codec(name):
    """A codec of ICU's converter `name`. A character the page cannot hold is
    one that does not come back (ICU writes its substitute)."""
    convert = []

    def run(data, frm, to):
        if not convert:
            convert.append(icu_converter())
        room = 8 * len(data) + 16
        out = ctypes.create_string_buffer(room)
        err = ctypes.c_int(0)
        n = convert[0](to.encode(), frm.encode(), out, room, data, len(data), ctypes.byref(err))
        # An ICU error is above 0 (warnings are below).
        return out.raw[:n] if err.value <= 0 else None

    def encode(text, errors="strict"):
        out = run(text.encode("utf-8"), "utf-8", name)
        back = run(out, name, "utf-8") if out is not None else None
        if out is None or (errors == "strict" and back != text.encode("utf-8")):
            raise UnicodeEncodeError(name, text, 0, len(text), "not in the code page")
        return out, len(text)

    def decode(data, errors="strict"):
        data = bytes(data)
        out = run(data, name, "utf-8")
        if out is None or run(out, "utf-8", name) != data:
            if errors == "strict":
                raise UnicodeDecodeError(name, data, 0, len(data), "not text of the code page")
            # Ill-formed (a cut value) reads byte by byte, as the "xhost" handler reads.
            return "".join(chr(b) for b in data), len(data)
        return out.decode("utf-8"), len(data)

    return codecs.CodecInfo(encode, decode, name="icu_" + name)


# Python looks a codec up by its name in lower case, "-" read as "_".
ICU_CODECS = {c.lower().replace("-", "_"): icu_codec(c[4:]) for c in CODEC.values() if c.startswith("icu_")}
codecs.register(lambda name: ICU_CODECS.get(name.replace("-", "_")))


# A byte the code page leaves undefined reads as the character of that
# number, as the hosts' converters read it (a garbled value then compares
# equal across hosts).
codecs.register_error("xhost", lambda e: (chr(e.object[e.start]), e.start + 1))


def make_db(tmp, odbc_driver):
    """The tables in a SQLite file, and (with an ODBC driver) the ODBC
    data source KVZPXHOST over it: the sources' texts and environment."""
    path = os.path.join(tmp, "towns.db")
    db = sqlite3.connect(path)
    for table, rows in TABLES.items():
        db.execute(f"CREATE TABLE {table} (SEQ INTEGER, V {KEY_DECLARED.get(table, 'VARCHAR(8)')}, "
                   f"D VARCHAR({DECLARED.get(table, 30)}))")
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
    """One case at one field type and code pages ("-", "37" or "-+37"). A
    reference variant (ref) is the case without code page and with each
    {L:n} length four times n: what the case gives where no length limits."""

    def __init__(self, case, ftype, pages, ref=False):
        self.case, self.ftype, self.ref = case, ftype, ref
        first, _, second = pages.partition("+")
        p1 = None if ref or first == "-" else int(first)
        p2 = p1 if not second or ref else (None if second == "-" else int(second))
        self.page = p1 or p2  # a code page in the variant at all
        self.plain_id = f"{case['name']}/{ftype}/cpnone"
        self.id = f"{case['name']}/{ftype}/" + ("ref" if ref else f"cp{pages.replace('-', 'none')}")
        self.limits = {}
        spec = (case["spec"].replace("{T}", ftype).replace("{DT}", DATE_OF[ftype])
                .replace("{CP}", f", CP={p1}" if p1 else "").replace("{CP2}", f", CP={p2}" if p2 else ""))
        self.fields = []  # name, type name, written, code page
        for m in re.finditer(r"FLDDEF\d+=\(NAME=(\w+), DT=(\w+)([^)]*)\)", spec):
            name, rest = m.group(1), m.group(3)
            lm = re.search(r"LEN=\{L:(\d+)\}", rest)
            if lm:
                # The LEN the variant's field has (the reference's is 4n).
                self.limits[name] = int(lm.group(1)) * (4 if ref else 1)
            cp = re.search(r"CP=(\d+)", rest)
            self.fields.append((name, m.group(2), name in case["out"], int(cp.group(1)) if cp else None))
        self.spec = re.sub(r"\{L:(\d+)\}", lambda m: str(int(m.group(1)) * (4 if ref else 1)), spec)
        self.pages = {n: p for n, _, _, p in self.fields}
        self.types = {n: t for n, t, _, _ in self.fields}
        # Rows padded with NULLs to one cell a field.
        self.rows = [row + [None] * (len(self.fields) - len(row)) for row in case["rows"]]
        table = re.search(r"\bID=(\w+)", spec)
        self.drawn = DRAWN.get(table.group(1), set()) if table else set()

    def jobs(self, encode, prefix=""):
        """The job lines, each cell given by encode(text, field type, page) (None: NULL); the
        results of the case come back under prefix + its id."""
        lines = [f"C\t{prefix}{self.id}\t{self.spec}"]
        lines += [f"F\t{n}\t{TYPES[t]}\t{p or 0}\t{1 if w else 0}" for n, t, w, p in self.fields]
        for row in self.rows:
            lines.append("R\t" + "\t".join("-" if v is None else encode(v, t, p)
                                           for v, (_, t, _, p) in zip(row, self.fields)))
        return lines + ["E"]

    def row_held(self, r, codec=None):
        """Every value of row r held by its field's page (and by codec)."""
        for v, (_, t, _, p) in zip(self.rows[r], self.fields):
            if v is not None and (not holds(v, None if t in WIDE else p) or (codec and not encodes(v, codec))):
                return False
        return True


def holds(text, page):
    try:
        text.encode(CODEC[page])
        return True
    except UnicodeEncodeError:
        return False


def encodes(text, codec):
    try:
        text.encode(codec)
        return True
    except UnicodeEncodeError:
        return False


def form_codec(ftype, page):
    """The codec of a field's bytes in the C interface."""
    return "utf-16-le" if ftype in WIDE else CODEC[page]


def page_cell(v, ftype, page):
    return "=" + v.encode(form_codec(ftype, page)).hex() if holds(v, None if ftype in WIDE else page) else "!"


def caller_cell(codec):
    """A value as the Oracle caller in that character set holds it; a wide
    field's in AL16UTF16 (an NVARCHAR2, VrennMaskNStr1)."""
    def cell(v, ftype, page):
        if ftype in WIDE:
            return "=" + v.encode("utf-16-be").hex()
        return "=" + v.encode(codec).hex() if encodes(v, codec) else "!"
    return cell


def national(v):
    """The Oracle functions take the variant's value as an NVARCHAR2 (its
    first field is wide): VrennMaskNStr1, the value and result in AL16UTF16."""
    return v.fields[0][1] in WIDE


def utf8_cell(v, ftype, page):
    return "=" + v.encode().hex()


# The C interface's terminated values whose bytes written count the
# terminator: (host, id, row, field).
COUNTED_TERMINATOR = set()


def read_results(text, decode=None, host_of=None):
    """{(id, row, field): (kind, value)}: kind OK, NULL or ERR (value: the code and message), or
    BAD (a driver's finding: a value cut, written on failure, unterminated). With host_of,
    {host: results}, the host from the line's id."""
    out = {}
    for line in text.splitlines():
        ident, row, field, result = line.split("\t", 3)
        host = None
        if host_of:
            host, ident = host_of(ident)
            out.setdefault(host, {})
            target = out[host]
        else:
            target = out
        kind, _, rest = result.partition(" ")
        if kind == "OK":
            rest, _, counted = rest.partition(" ")
            if counted:
                COUNTED_TERMINATOR.add((host if host_of else None, ident, int(row), field))
            raw = bytes.fromhex(rest)
            value = decode(host, ident, field, raw) if decode else raw.decode("utf-8", "backslashreplace")
            target[(ident, int(row), field)] = ("OK", value)
        else:
            target[(ident, int(row), field)] = (kind, rest)
    return out


def run_driver(command, lines, env, tmp, name, refused=()):
    path = os.path.join(tmp, name + ".jobs")
    with open(path, "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")
    start = time.monotonic()
    try:
        p = subprocess.run(command + [path], capture_output=True, env=env, timeout=time_left(name))
    except subprocess.TimeoutExpired:
        sys.exit(f"{name}: stopped after {time.monotonic() - start:.0f} seconds: the run's "
                 f"{DEADLINE[1]} seconds are up")
    if p.returncode != 0:
        sys.exit(f"{name}: exit {p.returncode}: {p.stderr.decode(errors='replace')[-2000:]}")
    for text in refused:
        if text in p.stderr.decode(errors="replace"):
            sys.exit(f"{name}: {text}: {p.stderr.decode(errors='replace')[-2000:]}")
    return p.stdout.decode("utf-8", "replace")


def host_c(variants, build, drivers, env, tmp):
    """The C interface, with its runs at exact and short destinations."""
    fields = {v.id: {n: (t, p) for n, t, _, p in v.fields} for v in variants}

    def decode(host, ident, field, raw):
        ftype, page = fields[ident][field]
        return raw.decode("utf-8" if ftype in WIDE else CODEC[page], "xhost")

    def host_of(ident):
        return {"=": ("c.exact", ident[1:]), "<": ("c.short", ident[1:])}.get(ident[0], ("c", ident))

    lines = []
    for v in variants:
        lines += v.jobs(page_cell)
    out = {"c": {}, "c.exact": {}, "c.short": {}}
    out.update(read_results(run_driver([os.path.join(drivers, "bin", "kvzp_xhost_c")], lines, env, tmp, "c"),
                            decode, host_of))
    return out


def oracle_runs(case):
    """Whether the Oracle functions can run the case: not a swap (refused
    at start), and no row feeding a field the provider writes other than
    the first (a function call has one value, the first field's)."""
    provider = re.search(r"\bPROVIDER=(\w+)", case["spec"]).group(1)
    feeds = any(c is not None for row in case["rows"] for c, n in zip(row[1:], case["names"][1:])
                if n in case["out"])
    return provider not in SWAPS and not feeds


def host_oracle(variants, build, drivers, env, tmp):
    """The Oracle functions, once a caller's character set, in one process."""
    driver = [os.path.join(drivers, "bin", "kvzp_xhost_oracle"), os.path.join(build, "lib")]
    by_id = {v.id: v for v in variants}
    lines = []
    for host, (csid, codec) in ORACLE_SETS.items():
        lines.append(f"S\t{csid}")
        for v in variants:
            if oracle_runs(v.case):
                lines += v.jobs(caller_cell(codec), host + "|")
    out = {host: {} for host in ORACLE_SETS}
    out.update(read_results(run_driver(driver, lines, env, tmp, "oracle"),
                            lambda host, ident, field, raw: raw.decode(
                                "utf-16-be" if national(by_id[ident]) else ORACLE_SETS[host][1], "xhost"),
                            lambda ident: tuple(ident.split("|", 1))))
    return out


def host_java(variants, args, env, tmp):
    """The Java binding, one JVM."""
    command = [args.java, "-XX:-UsePerfData", "-Xcheck:jni", "-cp", f"{args.jar}:{args.driver_jar}", "CrossHostJava"]
    env = dict(env, **dict(item.split("=", 1) for item in args.java_env))
    lines = []
    for v in variants:
        lines += v.jobs(utf8_cell)
    return read_results(run_driver(command, lines, env, tmp, "java", ("FATAL ERROR in native method",
                                                                      "WARNING in native method")))


def csv_quote(v):
    return "" if v is None else '"' + v.replace('"', '""') + '"'


def cli_variant(v, build, env, tmp, number):
    """kvzp_mask over the variant's rows as a CSV file."""
    out = {}
    names = [n for n, _, _, _ in v.fields]
    text = ",".join(names) + "\n" + "".join(",".join(csv_quote(c) for c in row) + "\n" for row in v.rows)
    spec = os.path.join(tmp, f"cli{number}.spec")
    with open(spec, "w", encoding="utf-8") as f:
        f.write(v.spec)
    start = time.monotonic()
    try:
        p = subprocess.run([os.path.join(build, "bin", "kvzp_mask"), "--spec-file", spec], input=text.encode(),
                           capture_output=True, env=env, timeout=time_left(f"cli {v.id}"))
    except subprocess.TimeoutExpired:
        sys.exit(f"cli {v.id}: stopped after {time.monotonic() - start:.0f} seconds: the run's {DEADLINE[1]} "
                 "seconds are up")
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
        for k, (name, _, written, _) in enumerate(v.fields):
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
    # One kvzp_mask a variant: most of each run is waiting, not working.
    with concurrent.futures.ThreadPoolExecutor(6) as pool:
        for part in pool.map(lambda a: cli_variant(a[1], build, env, tmp, a[0]), enumerate(variants)):
            out.update(part)
    return out


def error_code(host, text):
    """The code of an error as far as the host tells it: (the catalogue
    message's UJXnnnn, the number), None where it does not say."""
    m = re.search(r"\bUJX(\d{4})[A-Z]\b", text)
    ujx = m.group(1) if m else None
    number = None
    m = re.search(r"KVZP0000: Error (-?\d+):", text)
    if m:
        number = int(m.group(1))
    elif host.startswith("c") or host == "java":
        first = text.split(" ", 1)[0]
        if re.fullmatch(r"-?\d+", first) and int(first) not in (0, -1):
            number = int(first)
    return (ujx, number)


def normal(v, host, field, result):
    """What is compared: the kind and, for a value, the text (a fixed-length
    value without its padding; a drawn value as membership), for an error
    its code."""
    kind, value = result
    if kind == "ERR":
        return ("ERR", error_code(host, value))
    if kind != "OK":
        return (kind, value if kind == "BAD" else "")
    if v.types[field] in FIXED:
        value = value.rstrip(" \0")
    if v.case["mark"] == "random":
        value = "<a table value>" if value in v.drawn else value
    return ("OK", value)


ANY = ("ERR", (None, None))


def same(a, b):
    """Two normal results agree: equal kinds and values; error codes equal
    where both tell them."""
    if a[0] != b[0]:
        return False
    if a[0] != "ERR":
        return a == b
    return all(x is None or y is None or x == y for x, y in zip(a[1], b[1]))


def form_length(value, ftype, page):
    """The length LEN counts: bytes in the field's page, UTF-16 units wide."""
    if ftype in WIDE:
        return len(value.encode("utf-16-le")) // 2
    return len(value.encode(CODEC[page], "replace"))


# The hosts whose room for a result is the field's LEN; the C interface's
# is the caller's destination (c.exact, c.short), the Java binding's the
# Field's size.
LEN_HOSTS = {"cli", "oracle"}


def expected(v, r, field, ref, plain, codec=None, limited=True):
    """What a variant must give: the reference's result, or a failure when the
    page (or the caller's character set, codec) cannot hold a value of the row
    or the result, or (limited) the result is longer than its field's LEN in
    the field's form (then with the code the case gives without code page,
    plain)."""
    if not v.row_held(r, codec):
        return ANY
    kind, value = ref
    if kind != "OK":
        return ref
    ftype, page = v.types[field], v.pages[field]
    # A drawn value: every value of the table takes the same length.
    for text in (v.drawn if value == "<a table value>" else [value]):
        if not holds(text, None if ftype in WIDE else page) or (codec and not encodes(text, codec)):
            return ANY
        if limited and field in v.limits and form_length(text, ftype, page) > v.limits[field]:
            return plain if plain is not None and plain[0] == "ERR" else ANY
    return ref


def show(result):
    kind, value = result
    return f"{kind} {value!r}" if kind == "OK" else f"{kind} {value}"


def load_cases():
    cases = []
    with open(os.path.join(HERE, "cases.tsv"), encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            if line.startswith("#") or not line.strip():
                continue
            items = line.rstrip("\n").split("\t")
            if len(items) not in (6, 7):
                sys.exit(f"cases.tsv:{number}: {len(items)} columns")
            name, skip, spec, out, mark, rows = items[:6]
            dims = dict(d.split("=", 1) for d in (DIMS + " " + (items[6] if len(items) == 7 else "")).split())
            case = dict(name=name, skip=[s for s in skip.split(",") if s != "-"], spec=spec, out=out.split(","),
                        mark=mark, rows=json.loads(rows), dims={k: x.split(",") for k, x in dims.items()},
                        names=re.findall(r"FLDDEF\d+=\(NAME=(\w+)", spec))
            # A host is left out of a case only for the reasons the code names.
            if ("oracle" in case["skip"]) == oracle_runs(case) or set(case["skip"]) - {"oracle"}:
                sys.exit(f"cases.tsv:{number}: {name}: the hosts left out ({skip}) are not those that cannot "
                         f"run the case (the Oracle functions: not a swap, no value fed to a written field)")
            cases.append(case)
    return cases


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", required=True)
    ap.add_argument("--drivers", help="the build tree of the drivers (default: --build)")
    ap.add_argument("--out")
    ap.add_argument("--hosts", default="c,cli,java,oracle")
    ap.add_argument("--java")
    ap.add_argument("--jar")
    ap.add_argument("--driver-jar")
    ap.add_argument("--odbc-driver", default=os.environ.get("KVZP_SQLITE_ODBC_DRIVER"),
                    help="the SQLite ODBC driver (the lookups run through ODBC too)")
    ap.add_argument("--no-odbc", action="store_true", help="the lookups run through the Oracle source only")
    ap.add_argument("--java-env", action="append", default=[], help="KEY=VALUE for the JVM only")
    ap.add_argument("--timeout", type=float, default=300, help="the seconds the whole run has (0: no limit)")
    args = ap.parse_args()
    if args.timeout:
        # A few seconds stay for stopping a process and saying which it was.
        DEADLINE[:] = [time.monotonic() + max(args.timeout - 15, args.timeout / 2), f"{args.timeout:g}"]
    build = os.path.abspath(args.build)
    drivers = os.path.abspath(args.drivers or args.build)
    hosts = args.hosts.split(",")
    # What a configuration builds runs: nothing is left out with a line.
    if "java" in hosts and not (args.java and args.jar and args.driver_jar):
        sys.exit("java: no --java, --jar and --driver-jar (leave java out of --hosts where it is not built)")
    if not args.odbc_driver and not args.no_odbc:
        sys.exit("no SQLite ODBC driver (--odbc-driver; --no-odbc where there is none)")
    lib = os.path.join(build, "lib")
    env = dict(os.environ, KVZPTRC="0", KVZPLIBL=lib, KVZPERRL=lib,
               LD_LIBRARY_PATH=lib + (":" + os.environ["LD_LIBRARY_PATH"] if os.environ.get("LD_LIBRARY_PATH") else ""))
    cases = load_cases()

    with tempfile.TemporaryDirectory() as tmp:
        sources, odbc_env = make_db(tmp, None if args.no_odbc else args.odbc_driver)
        env.update(odbc_env)
        # What the hosts leave in a temporary directory (a stopped process's
        # spill file) goes with this one.
        env["TMPDIR"] = tmp
        expanded = []
        for c in cases:
            if "{SRC}" not in c["spec"]:
                expanded.append(c)
                continue
            for name in c["dims"]["SRC"]:
                if name in sources:
                    expanded.append(dict(c, name=f"{c['name']}.{name}", spec=c["spec"].replace("{SRC}", sources[name])))
        variants = []
        for c in expanded:
            for t in c["dims"]["T"]:
                variants += [Variant(c, t, p) for p in c["dims"]["CP"]]
                if "{L:" in c["spec"]:
                    variants.append(Variant(c, t, "-", ref=True))
        run = {"c": lambda: host_c(variants, build, drivers, env, tmp),
               "oracle": lambda: host_oracle(variants, build, drivers, env, tmp),
               "java": lambda: {"java": host_java(variants, args, env, tmp)},
               "cli": lambda: {"cli": host_cli(variants, build, env, tmp)}}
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

        results = {}
        with concurrent.futures.ThreadPoolExecutor(len(hosts)) as pool:
            running = {host: pool.submit(timed, host) for host in hosts}
            for job in running.values():
                results.update(job.result())
        print("seconds a host: " + ", ".join(f"{h} {took[h]:.1f}" for h in hosts))

    by_id = {v.id: v for v in variants}
    if args.out:
        lines = []
        for host, got in results.items():
            for (ident, row, field), r in got.items():
                kind, value = r
                # A drawn value as membership (another by its length), so that two runs compare.
                if kind == "OK" and by_id[ident].case["mark"] == "random":
                    value = normal(by_id[ident], host, field, r)[1]
                    value = value if value == "<a table value>" else f"<no table value of {len(value)} characters>"
                value = value if kind == "OK" else " ".join(value.split())
                if kind == "BAD" and by_id[ident].case["mark"] == "random":
                    value = value.rsplit(":", 1)[0]
                z = " +z" if (host, ident, row, field) in COUNTED_TERMINATOR else ""
                lines.append(f"{ident}\t{row}\t{field}\t{host}\t{kind} {value!r}{z}\n" if kind == "OK" else
                             f"{ident}\t{row}\t{field}\t{host}\t{kind} {value}\n")
        with open(args.out, "w", encoding="utf-8") as f:
            f.writelines(sorted(lines))

    failures, cells = [], 0
    main_hosts = [h for h in ("c", "cli", "java", "oracle") if h in results]
    callers = [h for h in ORACLE_SETS if h != "oracle" and h in results]
    buffers = [h for h in ("c.exact", "c.short") if h in results]
    for v in variants:
        ref_id = v.id.rsplit("/", 1)[0] + "/ref" if v.limits else v.plain_id
        for r in range(len(v.rows)):
            for field, _, written, _ in v.fields:
                if not written:
                    continue
                cells += 1
                key = (v.id, r, field)
                got, why = {}, []

                def reference(host, ident):
                    """A host's normal result of another variant of the case; None (and a
                    failure) when missing."""
                    if (ident, r, field) not in results[host]:
                        why.append(f"{host}: no result for {ident}")
                        return None
                    return normal(by_id[ident], host, field, results[host][(ident, r, field)])

                for host in main_hosts + callers:
                    if host.startswith("oracle") and not oracle_runs(v.case):
                        continue
                    if key not in results[host]:
                        why.append(f"{host}: no result")
                        continue
                    got[host] = normal(v, host, field, results[host][key])
                    # VrennMaskStr1 returns a VARCHAR2: it may refuse a wide destination, with a
                    # message, rather than give its text in the caller's set. (A wide value goes
                    # through VrennMaskNStr1, which must mask it.)
                    if (host.startswith("oracle") and got[host][0] == "ERR" and v.types[field] in WIDE
                            and not national(v) and len(results[host][key][1].split(" ", 1)) == 2):
                        del got[host]
                        continue
                    # An error is a code (or kvzp_mask's exit) and a message.
                    if results[host][key][0] == "ERR" and len(results[host][key][1].strip().split(" ", 1)) < 2:
                        why.append(f"{host}: an error without a message")
                    if host in callers:
                        # A caller in another character set: what AL32UTF8 gives, or a failure
                        # where the set cannot hold a value of the row or the result. LEN counts
                        # the field's form, the same for every caller: the AL32UTF8 result has it.
                        if "oracle" in got:
                            codec = None if national(v) else ORACLE_SETS[host][1]
                            want = expected(v, r, field, got["oracle"], got["oracle"], codec, limited=False)
                            if not same(got[host], want):
                                why.append(f"{host}: {show(got[host])}, in AL32UTF8 {show(got['oracle'])}")
                        continue
                    unheld = not v.row_held(r)
                    if (v.page or v.limits) and not v.ref and (v.case["mark"] != "unheld" or unheld):
                        ref = reference(host, ref_id)
                        plain = reference(host, v.plain_id) if v.page else None
                        if ref is not None:
                            want = expected(v, r, field, ref, plain, limited=host in LEN_HOSTS)
                            if not same(got[host], want):
                                why.append(f"{host}: {show(got[host])}, expected {show(want)} "
                                           f"(without a code page{' and LEN' if v.limits else ''}: {show(ref)})")
                # Where LEN limits, the hosts that it limits agree, and the others.
                agreeing = [h for h in got if h not in callers]
                if any(not same(got[a], got[b]) for a in agreeing for b in agreeing
                       if a < b and (not v.limits or (a in LEN_HOSTS) == (b in LEN_HOSTS))):
                    why.append("the hosts disagree")
                if v.case["mark"] == "random":
                    for host, g in got.items():
                        if g[0] == "OK" and g[1] != "<a table value>":
                            why.append(f"{host}: {g[1]!r} is no value of the table")
                # The C interface with a destination of exactly the value's bytes (and its
                # terminator) writes the value; with one byte fewer it fails the cell with
                # the code it has without code page, and writes nothing.
                if "c" in got and results["c"][key][0] == "OK":
                    for host in buffers:
                        if key not in results[host]:
                            why.append(f"{host}: no result")
                            continue
                        got[host] = normal(v, host, field, results[host][key])
                        if host == "c.exact":
                            want = got["c"]
                        else:
                            # Without code page the short run is there where the value was written.
                            plain_ok = results["c"].get((v.plain_id, r, field), ("",))[0] == "OK"
                            plain = reference(host, v.plain_id) if v.page and plain_ok else None
                            want = plain if plain is not None and plain[0] == "ERR" else ANY
                        if not same(got[host], want):
                            why.append(f"{host}: {show(got[host])}, expected {show(want)}")
                # A terminated value's bytes written count as without code page.
                if v.page and got.get("c", ("",))[0] == "OK":
                    plain = results["c"].get((v.plain_id, r, field), ("",))
                    with_z = [("c", i, r, field) in COUNTED_TERMINATOR for i in (v.id, v.plain_id)]
                    if plain[0] == "OK" and with_z[0] != with_z[1]:
                        why.append("c: the bytes written " + ("count" if with_z[0] else "do not count") +
                                   " the terminator; without a code page they " + ("do not" if with_z[0] else "do"))
                if why:
                    lines = [f"{v.id} row {r} {v.rows[r]} field {field}:"] + [f"    {w}" for w in why]
                    lines += [f"    {h:9} {show(results[h][key])}" for h in got if key in results[h]]
                    failures.append("\n".join(lines))
    # A case that masks nothing without a code page checks nothing; a case
    # marked refused must mask nothing anywhere: every host refuses it.
    for v in variants:
        if v.case["mark"] == "refused":
            for host in main_hosts + callers:
                for k, r in results[host].items():
                    if k[0] == v.id and r[0] != "ERR":
                        failures.append(f"{v.id} row {k[1]} field {k[2]}: {host} gives {r[0]}, the case is refused")
            continue
        if v.page is None and (v.ref or not v.limits):
            for host in main_hosts:
                if host.startswith("oracle") and not oracle_runs(v.case):
                    continue
                if not any(k[0] == v.id and r[0] == "OK" for k, r in results[host].items()):
                    failures.append(f"{v.id}: {host} masks no value of the case")
    for f in failures:
        print(f)
    print(f"{cells} cells over {len(variants)} cases and {len(results)} hosts ({', '.join(results)}): "
          f"{len(failures)} disagree")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
