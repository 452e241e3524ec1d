#!/usr/bin/python3
"""Lookup numbers through two kvzp_mask builds and both data sources.

  keys    LKP with WHENNOTFOUND=PRESERVE: keys of every key type (plain,
          padded, exponent and long-fraction texts, texts that are no
          number) against stored integers, reals and texts in every column
          declaration, and the texts that are no number with OPERATOR=OR
          and another key. Each found row is checked against exact
          fractions. Prints the counts
          (right, wrong, changed, right -> wrong) and writes results.tsv.
  values  LKP and HASH_LKP: every stored value into every field type.
          A number field's result is checked against the stored value's
          exact number (a real by its binary value; a text or bytes in a
          number column is no number). Prints the counts (right, wrong,
          changed, right -> wrong) and writes changed.tsv.

  /usr/bin/python3 bench/lookup_numbers.py keys|values OLD_KVZP_MASK NEW_KVZP_MASK OUTDIR

EXTRA (environment) is added to each specification (", CACHE=NO").
KVZP_SQLITE_ODBC_DRIVER names the SQLite ODBC driver. Not a CI test: a
before-and-after tool for changes to how lookups read numbers.
"""
import collections
import csv
import io
import math
import os
import re
import sqlite3
import struct
import subprocess
import sys
from decimal import Decimal, InvalidOperation
from fractions import Fraction

DRIVER = os.environ.get("KVZP_SQLITE_ODBC_DRIVER", "/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so")
EXTRA = os.environ.get("EXTRA", "")
SOURCES = ("ODBC", "ORACLE")


def odbc_source(out, name):
    """A new, empty OUTDIR/NAME named by OUTDIR's ODBC set-up as the data
    source LK; answers its path and the environment that reads the set-up."""
    os.makedirs(out, exist_ok=True)
    db = os.path.join(out, name)
    if os.path.exists(db):
        os.remove(db)
    with open(os.path.join(out, "odbcinst.ini"), "w") as f:
        f.write(f"[S]\nDriver={DRIVER}\n")
    with open(os.path.join(out, "odbc.ini"), "w") as f:
        f.write(f"[LK]\nDriver=S\nDatabase={db}\nNoCreat=1\n")
    return db, dict(os.environ, ODBCSYSINI=out, ODBCINI=os.path.join(out, "odbc.ini"), KVZPTRC="0")


def database(out, name, columns, values, extra=""):
    """Creates OUTDIR/NAME with a table T_<column> per declaration holding
    each value (K the key, D the row's name); answers the database path and
    the environment that names it as the ODBC data source LK."""
    db, env = odbc_source(out, name)
    con = sqlite3.connect(db)
    for column, declared in columns.items():
        con.execute(f"CREATE TABLE T_{column} (K {declared}, D VARCHAR(8), SEQ INTEGER)")
        for i, v in enumerate(values):
            con.execute(f"INSERT INTO T_{column} VALUES ({v}, 'r{i}', {i + 1})")
    con.commit()
    return db, env, con


def connection(source, db):
    if source == "ODBC":
        return "LIB=RDQLUW, CONN=LK"
    return f'LIB=ORACLE, CONN="{db}", USER=scott, PASS=tiger'


def escaped(text):
    """A text for a line of a .tsv file: its tabs, line ends and other
    white space written as escapes."""
    return text.encode("unicode_escape").decode("ascii")


def run(binary, spec, inputs, env, header=("K", "D"), result=1):
    """Column `result` of each output row, or "ERR <message>" for a row
    kvzp_mask reports (by the line its record starts on: a CR, an LF or a
    CR LF inside a quoted key ends a line too)."""
    data = io.StringIO()
    # CR LF ends a record, so that a key holding a CR alone is quoted too.
    w = csv.writer(data, lineterminator="\r\n")
    w.writerow(header)
    starts = {}
    line = 2
    for i, row in enumerate(inputs):
        starts[line] = i
        w.writerow(list(row))
        line += 1 + str(row[0]).replace("\r\n", "\n").replace("\r", "\n").count("\n")
    p = subprocess.run([binary, "--spec", spec, "--threads", "1"], input=data.getvalue().encode(),
                       capture_output=True, env=env)
    rows = list(csv.reader(io.StringIO(p.stdout.decode(errors="replace"))))[1:]
    errors = {}
    for text in p.stderr.decode(errors="replace").splitlines():
        if "line " in text:
            try:
                at = int(text.split("line ")[1].split()[0].strip(":,"))
            except ValueError:
                continue
            if at in starts:
                errors.setdefault(starts[at], text.split(": ", 2)[-1][:70])
    return [("ERR " + errors[i]) if i in errors else (rows[i][result] if i < len(rows) else "MISSING")
            for i in range(len(inputs))]


STORED = ["0", "1", "12", "-1", "123456790", "123456792", "4503599627370496", "9007199254740992",
          "9007199254740993", "9223372036854775807", "-9223372036854775808", "9223372036854775808",
          "18446744073709551616", "10000000000000000000", "12.5", "0.1", "0.30000000000000004",
          "1e300", "4503599627370496.5", "150000000000000000", "'Inf'", "'12abc'", "'7'"]
KEY_COLUMNS = {"INTEGER": "INTEGER", "NUMERIC": "NUMERIC", "REAL": "REAL", "UNTYPED": "", "NUMBER": "NUMBER",
               "DOUBLE": "DOUBLE PRECISION", "VARCHAR": "VARCHAR(40)", "BIGINT": "BIGINT", "FLOAT8": "FLOAT8",
               "DECIMAL": "DECIMAL(30,2)", "MONEY": "MONEY", "STRING": "STRING", "FLOATC": "FLOAT",
               "BDOUBLE": "BINARY_DOUBLE", "BFLOAT": "BINARY_FLOAT"}
# Oracle's own types, read through the Oracle source only.
ORACLE_ONLY = ("NUMBER", "BDOUBLE", "BFLOAT")
# The columns each source reads as doubles (BINARY_FLOAT: floats). A
# text key that is no number finds no row of them and never fails.
FLOATING = {"ODBC": ("REAL", "DOUBLE", "FLOAT8", "FLOATC"), "ORACLE": ("BDOUBLE", "BFLOAT")}
NUMBERS = ["0", "1", "12", "-1", "123456790", "123456792", "4503599627370496", "9007199254740992",
           "9007199254740993", "9223372036854775807", "-9223372036854775808", "9223372036854775808",
           "9223372036854775809", "18446744073709551615", "18446744073709551616", "10000000000000000000",
           "12.5", "0.1", "0.30000000000000004", "1e300", "4503599627370496.5", "1.00000000000000000001",
           "1.5e17", "150000000000000000", "7", "-0", "1e19", "1.2E+01"]
KEY_TYPES = ["VARCHAR_SZ, LEN=40", "CHAR, LEN=40", "WVARCHAR_SZ, LEN=40", "LONG_LONG", "U_LONG_LONG",
             "DOUBLE", "FLOAT", "DECIMAL_PKD, PRECISION=31"]


# White space a database skips around a number, and exponents of any size.
SPACES = ["\t", "\n", "\v", "\f", "\r", "\r\n"]
EXPONENTS = ["1e-99999999999999999999", "12e-2147483649", "0.5e-999999999999", "0e99999999999", "1e99999999999",
             "-0.0e-99999", "12e0000000000000000000", "1200000000000000000000e-20"]
SPACED = ["1.00000000000000000001", "12.000000000000000000001", "0.5e-99999", "4503599627370496.5",
          "18446744073709551615", "0.1", "12", "9007199254740993", "1e19"]
# Texts that are no number (no form SQLite reads as one), each also with
# white space around it: the database's and other white space.
NO_NUMBERS = ["12abc", "NaN", "Infinity", "-Infinity", "inf", "0x0C", "e12", "12d", "1,2", "+-12", "1e", ".",
              "\uff11\uff12", "12\u00a0", "\u00a012", "12\u3000", "1 2"]
NO_NUMBER_SPACES = [" ", "\t", "\n", "\v", "\f", "\r", "\r\n", "\u00a0", "\u3000"]
# The forms SQLite reads as numbers (white space around them aside).
NUMBER_FORM = re.compile(r"[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?", re.ASCII)


def key_texts():
    texts = []
    for n in NUMBERS:
        texts += [n, " " + n, n + ".0" if "e" not in n.lower() and "." not in n else n + "0"]
        texts.append("%.17e" % float(n))
    for n in SPACED:
        for space in SPACES:
            texts += [space + n, n + space]
    texts += EXPONENTS + ["\t" + e for e in EXPONENTS[:3]]
    for n in NO_NUMBERS:
        texts.append(n)
        for space in NO_NUMBER_SPACES:
            texts += [space + n, n + space, space + n + space]
    return list(dict.fromkeys(texts))


def key_number(text, key_type):
    """The exact number a key of the type holds, or None."""
    t = text.strip(" \t\n\v\f\r")
    if NUMBER_FORM.fullmatch(t) is None:
        return None  # Python's decimals take more forms (NaN, full-width digits, a trailing U+00A0)
    try:
        d = Decimal(t)
    except InvalidOperation:
        # An exponent beyond Python's decimals: zero, or beyond every value.
        m = re.fullmatch(r"[+-]?(\d+\.?\d*|\.\d+)[eE][+-]?\d+", t)
        if m is None or key_type in ("DOUBLE", "FLOAT"):
            return None
        return Fraction(0) if float(m.group(1)) == 0 else BEYOND
    if not d.is_finite():
        return None
    if d.is_zero():
        return Fraction(0)
    x = float(t)
    if key_type not in ("DOUBLE", "FLOAT") and abs(d.adjusted()) > 400:
        return BEYOND  # beyond every double and every stored value
    if key_type == "DOUBLE":
        return Fraction(x) if math.isfinite(x) else None
    if key_type == "FLOAT":
        try:
            return Fraction(struct.unpack("f", struct.pack("f", x))[0])
        except OverflowError:
            return None
    return Fraction(d)


class Beyond:
    """A number no stored value is (an exponent of a size far beyond them)."""

    def __eq__(self, other):
        return False

    __hash__ = None


BEYOND = Beyond()


def keys(old_bin, new_bin, out):
    db, env, con = database(out, "keys.db", KEY_COLUMNS, STORED)
    held = {}  # column: [(the exact number stored or None for a text, row)]
    for column in KEY_COLUMNS:
        held[column] = [(Fraction(k) if isinstance(k, (int, float)) else None, d)
                        for k, d in con.execute(f"SELECT K, D FROM T_{column} ORDER BY rowid")]
    texts = key_texts()
    results = []
    for source in SOURCES:
        for column in KEY_COLUMNS:
            if source == "ODBC" and column in ORACLE_ONLY:
                continue
            # The columns a number key is compared with as a number.
            numbers = column in ("INTEGER", "NUMERIC", "REAL", "NUMBER", "DOUBLE", "BIGINT", "FLOAT8", "DECIMAL",
                                 "FLOATC", "BDOUBLE", "BFLOAT")
            numbers = numbers or (source == "ODBC" and column in ("MONEY", "STRING"))
            for key_type in KEY_TYPES:
                spec = (f'PROVIDER=LKP, SEARCH="K", REPLACE="D", WHENNOTFOUND=PRESERVE{EXTRA}, ID=T_{column}, '
                        f"{connection(source, db)}, FLDDEF1=(NAME=K, DT={key_type}), "
                        f"FLDDEF2=(NAME=D, DT=VARCHAR_SZ, LEN=8)")
                inputs = [(t, "old") for t in texts]
                old = run(old_bin, spec, inputs, env)
                new = run(new_bin, spec, inputs, env)
                text_key = key_type.startswith(("VARCHAR", "CHAR", "WVARCHAR"))
                for i, t in enumerate(texts):
                    number = key_number(t, key_type.split(",")[0])
                    expect = None
                    if number is not None and (numbers or (column == "UNTYPED" and source == "ODBC" and not text_key)):
                        expect = {d for x, d in held[column] if x is not None and x == number}
                    # A text key that is no number finds no row of a
                    # floating column, and never fails its row.
                    no_number = text_key and number is None and column in FLOATING[source]
                    if no_number:
                        expect = set()
                    elif column == "BFLOAT":
                        expect = None  # SQLite keeps doubles there that no BINARY_FLOAT holds: not judged

                    def right(r):
                        if expect is None or (r.startswith("ERR") and not no_number):
                            return None
                        return (r == "old" and not expect) or r in expect

                    results.append((source, column, key_type, t, old[i], new[i], right(old[i]), right(new[i])))
            # With OPERATOR=OR a text key that is no number leaves the row to
            # the other key (SEQ 3, the row r2) against a floating column;
            # against an INTEGER column it is compared, not judged.
            if column not in FLOATING[source] + ("INTEGER",):
                continue
            nothing = [t for t in texts if key_number(t, "VARCHAR_SZ") is None]
            for key_type in KEY_TYPES[:3]:
                spec = (f'PROVIDER=LKP, SEARCH="K,SEQ", OPERATOR=OR, REPLACE="D", WHENNOTFOUND=PRESERVE{EXTRA}, '
                        f"ID=T_{column}, {connection(source, db)}, FLDDEF1=(NAME=K, DT={key_type}), "
                        f"FLDDEF2=(NAME=SEQ, DT=VARCHAR_SZ, LEN=4), FLDDEF3=(NAME=D, DT=VARCHAR_SZ, LEN=8)")
                inputs = [(t, "3", "old") for t in nothing]
                old = run(old_bin, spec, inputs, env, ("K", "SEQ", "D"), 2)
                new = run(new_bin, spec, inputs, env, ("K", "SEQ", "D"), 2)
                judged = column in FLOATING[source]
                for i, t in enumerate(nothing):
                    results.append((source, column, key_type + ", OPERATOR=OR", t, old[i], new[i],
                                    old[i] == "r2" if judged else None, new[i] == "r2" if judged else None))
    with open(os.path.join(out, "results.tsv"), "w") as f:
        f.write("source\tcolumn\tkey_type\tkey\told\tnew\told_right\tnew_right\n")
        for r in results:
            f.write("\t".join(escaped(str(x)) for x in r) + "\n")
    c = collections.Counter()
    for _, _, _, _, o, n, ro, rn in results:
        if "not a value of DT" in n:  # kvzp_mask's CSV reader refuses the key for its type
            c["refused by the CSV reader"] += 1
            continue
        c["reach the lookup"] += 1
        c["identical" if o == n else "changed"] += 1
        c["old right" if ro else "old wrong" if ro is False else "old unjudged"] += 1
        c["new right" if rn else "new wrong" if rn is False else "new unjudged"] += 1
        if o.startswith("ERR"):
            c["old failed"] += 1
        if n.startswith("ERR"):
            c["new failed"] += 1
        if ro and not rn:
            c["RIGHT -> WRONG"] += 1
    for k in sorted(c):
        print(f"{k}: {c[k]}")


VALUES = ["0", "1", "-1", "12.5", "0.1", "0.30000000000000004", "9007199254740993", "9223372036854775807",
          "9223372036854775808", "18446744073709551616", "1e300", "1e999", "-1e999", "1.5e17", "123456792",
          "'Inf'", "'-Inf'", "'NaN'", "'12abc'", "'0x10'", "''", "' 12'", "'12.50'", "NULL", "'abc'",
          "1e-300", "5e-324", "1e40", "1.0889035741470031e40", "'+-12'", "X''", "X'3132'",
          "1.2345678901234568e38", "3.4028234663852886e38", "1000000000000000.5", "4503599627370496.5"]
VALUE_COLUMNS = {"INTEGER": "INTEGER", "NUMERIC": "NUMERIC", "REAL": "REAL", "UNTYPED": "", "NUMBER": "NUMBER",
                 "DOUBLE": "DOUBLE PRECISION", "VARCHAR": "VARCHAR(40)", "FLOATC": "FLOAT", "BIGINT": "BIGINT",
                 "FLOAT8": "FLOAT8", "MONEY": "MONEY", "STRING": "STRING", "JSON": "JSON"}
FIELDS = ["VARCHAR_SZ, LEN=60", "WVARCHAR_SZ, LEN=60", "CHAR, LEN=60", "WCHAR, LEN=60", "LONG_LONG", "U_LONG_LONG",
          "INTEGER", "SMALLINT", "DOUBLE", "FLOAT", "DECIMAL_PKD, PRECISION=31"]
RANGES = {"LONG_LONG": (-2 ** 63, 2 ** 63 - 1), "U_LONG_LONG": (0, 2 ** 64 - 1), "INTEGER": (-2 ** 31, 2 ** 31 - 1),
          "SMALLINT": (-2 ** 15, 2 ** 15 - 1), "DECIMAL_PKD": (0, 10 ** 31 - 1)}
NUMBER_COLUMNS = ("INTEGER", "NUMERIC", "REAL", "NUMBER", "DOUBLE", "FLOATC", "BIGINT", "FLOAT8", "MONEY")


def stored_number(kind, value, column):
    """What a number field must take of a stored value: its exact number
    (a Fraction), "NULL", "FAIL" (no number) or None (not judged)."""
    if kind == "null":
        return "NULL"
    if kind in ("integer", "real"):
        return Fraction(value) if math.isfinite(value) else "FAIL"
    if kind == "blob":
        return "FAIL"
    try:
        d = Decimal(value)
    except InvalidOperation:
        return "FAIL" if column in NUMBER_COLUMNS or value.strip() == "" else None
    if value != value.strip() or not d.is_finite():
        return None  # blanks around a text's number, or a text SQLite kept where numbers are declared
    return "FAIL" if column in NUMBER_COLUMNS else Fraction(d)


def value_right(expect, field, result):
    """Whether a number field's result is right (None: not judged)."""
    if expect is None or field not in RANGES and field not in ("DOUBLE", "FLOAT"):
        return None
    if expect == "NULL":
        return result == ""
    if expect == "FAIL":
        return result.startswith("ERR")
    if field in RANGES:
        low, high = RANGES[field]
        held = expect.denominator == 1 and low <= expect <= high
        return result == str(expect.numerator) if held else result.startswith("ERR")
    nearest = float(expect)
    if field == "FLOAT":
        try:
            nearest = struct.unpack("f", struct.pack("f", nearest))[0]
        except OverflowError:
            nearest = math.inf
    if math.isinf(nearest) or (nearest == 0 and expect != 0):
        return result.startswith("ERR")
    try:
        got = float(result)
        if field == "FLOAT":  # shown with a float's digits
            got = struct.unpack("f", struct.pack("f", got))[0]
        return got == nearest
    except (ValueError, OverflowError):
        return False


def values(old_bin, new_bin, out):
    db, env, con = database(out, "values.db", VALUE_COLUMNS, VALUES)
    stored = {column: [stored_number(kind, value, column) for kind, value in
                       con.execute(f"SELECT typeof(K), K FROM T_{column} ORDER BY rowid")]
              for column in VALUE_COLUMNS}
    # Each row is found by its name (D) and gives its value (K).
    lines, total, changed, judged = [], 0, collections.Counter(), collections.Counter()
    for method in ("LKP", "HASH_LKP"):
        for source in SOURCES:
            for column in VALUE_COLUMNS:
                for field in FIELDS:
                    head = 'SEARCH="D", REPLACE="K"' + (", HASHFLD=SEQ" if method == "HASH_LKP" else "")
                    spec = (f"PROVIDER={method}, {head}{EXTRA}, ID=T_{column}, {connection(source, db)}, "
                            f"FLDDEF1=(NAME=D, DT=VARCHAR_SZ, LEN=8), FLDDEF2=(NAME=K, DT={field})")
                    inputs = [(f"r{i}", "0") for i in range(len(VALUES))]
                    old = run(old_bin, spec, inputs, env, ("D", "K"))
                    new = run(new_bin, spec, inputs, env, ("D", "K"))
                    for i, v in enumerate(VALUES):
                        total += 1
                        kind = field.split(",")[0]
                        # HASH_LKP lands on the row its hash picks: compared, not judged.
                        expect = stored[column][i] if method == "LKP" else None
                        ro = value_right(expect, kind, old[i])
                        rn = value_right(expect, kind, new[i])
                        for tag, r in (("old", ro), ("new", rn)):
                            judged[f"{tag} right" if r else f"{tag} wrong" if r is False else f"{tag} unjudged"] += 1
                        if ro and not rn:
                            judged["RIGHT -> WRONG"] += 1
                        if old[i] != new[i]:
                            changed[(method, source, column, kind)] += 1
                            lines.append("\t".join(escaped(str(x)) for x in (method, source, column, field, v, old[i], new[i], ro, rn)))
    with open(os.path.join(out, "changed.tsv"), "w") as f:
        f.write("method\tsource\tcolumn\tfield\tstored\told\tnew\told_right\tnew_right\n" +
                "".join(l + "\n" for l in lines))
    print(f"{total} results, {sum(changed.values())} changed")
    for k in sorted(judged):
        print(f"{k}: {judged[k]}")
    for k, v in sorted(changed.items()):
        print(" ".join(k), v)


if __name__ == "__main__":
    if len(sys.argv) != 5 or sys.argv[1] not in ("keys", "values"):
        sys.exit(__doc__)
    (keys if sys.argv[1] == "keys" else values)(*sys.argv[2:5])
