#!/usr/bin/python3
"""Lookup numbers through two kvzp_mask builds and both data sources.

  keys    LKP with WHENNOTFOUND=PRESERVE: keys of every key type (plain,
          padded, exponent and long-fraction texts) against stored
          integers, reals and texts in every column declaration. Each
          found row is checked against exact fractions. Prints the counts
          (right, wrong, changed, right -> wrong) and writes results.tsv.
  values  LKP and HASH_LKP: every stored value into every field type.
          Prints the counts of what changed between the builds and writes
          changed.tsv.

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
import sqlite3
import struct
import subprocess
import sys
from decimal import Decimal, InvalidOperation
from fractions import Fraction

DRIVER = os.environ.get("KVZP_SQLITE_ODBC_DRIVER", "/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so")
EXTRA = os.environ.get("EXTRA", "")
SOURCES = ("ODBC", "ORACLE")


def database(out, name, columns, values, extra=""):
    """Creates OUTDIR/NAME with a table T_<column> per declaration holding
    each value (K the key, D the row's name); answers the database path and
    the environment that names it as the ODBC data source LK."""
    os.makedirs(out, exist_ok=True)
    db = os.path.join(out, name)
    if os.path.exists(db):
        os.remove(db)
    with open(os.path.join(out, "odbcinst.ini"), "w") as f:
        f.write(f"[S]\nDriver={DRIVER}\n")
    with open(os.path.join(out, "odbc.ini"), "w") as f:
        f.write(f"[LK]\nDriver=S\nDatabase={db}\nNoCreat=1\n")
    con = sqlite3.connect(db)
    for column, declared in columns.items():
        con.execute(f"CREATE TABLE T_{column} (K {declared}, D VARCHAR(8), SEQ INTEGER)")
        for i, v in enumerate(values):
            con.execute(f"INSERT INTO T_{column} VALUES ({v}, 'r{i}', {i + 1})")
    con.commit()
    env = dict(os.environ, ODBCSYSINI=out, ODBCINI=os.path.join(out, "odbc.ini"), KVZPTRC="0")
    return db, env, con


def connection(source, db):
    if source == "ODBC":
        return "LIB=RDQLUW, CONN=LK"
    return f'LIB=ORACLE, CONN="{db}", USER=scott, PASS=tiger'


def run(binary, spec, inputs, env, header=("K", "D")):
    """The second column of each output row, or "ERR <message>" for a row
    kvzp_mask reports."""
    data = io.StringIO()
    w = csv.writer(data, lineterminator="\n")
    w.writerow(header)
    for k, d in inputs:
        w.writerow([k, d])
    p = subprocess.run([binary, "--spec", spec, "--threads", "1"], input=data.getvalue().encode(),
                       capture_output=True, env=env)
    rows = list(csv.reader(io.StringIO(p.stdout.decode(errors="replace"))))[1:]
    errors = {}
    for line in p.stderr.decode(errors="replace").splitlines():
        if "line " in line:
            try:
                errors.setdefault(int(line.split("line ")[1].split()[0].strip(":,")), line.split(": ", 2)[-1][:70])
            except ValueError:
                pass
    return [("ERR " + errors[i + 2]) if (i + 2) in errors else (rows[i][1] if i < len(rows) else "MISSING")
            for i in range(len(inputs))]


STORED = ["0", "1", "12", "-1", "123456790", "123456792", "4503599627370496", "9007199254740992",
          "9007199254740993", "9223372036854775807", "-9223372036854775808", "9223372036854775808",
          "18446744073709551616", "10000000000000000000", "12.5", "0.1", "0.30000000000000004",
          "1e300", "4503599627370496.5", "150000000000000000", "'Inf'", "'12abc'", "'7'"]
KEY_COLUMNS = {"INTEGER": "INTEGER", "NUMERIC": "NUMERIC", "REAL": "REAL", "UNTYPED": "", "NUMBER": "NUMBER",
               "DOUBLE": "DOUBLE PRECISION", "VARCHAR": "VARCHAR(40)", "BIGINT": "BIGINT", "FLOAT8": "FLOAT8",
               "DECIMAL": "DECIMAL(30,2)", "MONEY": "MONEY", "STRING": "STRING"}
NUMBERS = ["0", "1", "12", "-1", "123456790", "123456792", "4503599627370496", "9007199254740992",
           "9007199254740993", "9223372036854775807", "-9223372036854775808", "9223372036854775808",
           "9223372036854775809", "18446744073709551615", "18446744073709551616", "10000000000000000000",
           "12.5", "0.1", "0.30000000000000004", "1e300", "4503599627370496.5", "1.00000000000000000001",
           "1.5e17", "150000000000000000", "7", "-0", "1e19", "1.2E+01"]
KEY_TYPES = ["VARCHAR_SZ, LEN=40", "CHAR, LEN=40", "WVARCHAR_SZ, LEN=40", "LONG_LONG", "U_LONG_LONG",
             "DOUBLE", "FLOAT", "DECIMAL_PKD, PRECISION=31"]


def key_texts():
    texts = []
    for n in NUMBERS:
        texts += [n, " " + n, n + ".0" if "e" not in n.lower() and "." not in n else n + "0"]
        texts.append("%.17e" % float(n))
    return list(dict.fromkeys(texts))


def key_number(text, key_type):
    """The exact number a key of the type holds, or None."""
    t = text.strip()
    try:
        d = Decimal(t)
    except InvalidOperation:
        return None
    if not d.is_finite():
        return None
    x = float(t)
    if key_type == "DOUBLE":
        return Fraction(x) if math.isfinite(x) else None
    if key_type == "FLOAT":
        try:
            return Fraction(struct.unpack("f", struct.pack("f", x))[0])
        except OverflowError:
            return None
    return Fraction(d)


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
            if source == "ODBC" and column == "NUMBER":
                continue
            # The columns a number key is compared with as a number.
            numbers = column in ("INTEGER", "NUMERIC", "REAL", "NUMBER", "DOUBLE", "BIGINT", "FLOAT8", "DECIMAL")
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

                    def right(r):
                        if expect is None or r.startswith("ERR"):
                            return None
                        return (r == "old" and not expect) or r in expect

                    results.append((source, column, key_type, t, old[i], new[i], right(old[i]), right(new[i])))
    with open(os.path.join(out, "results.tsv"), "w") as f:
        f.write("source\tcolumn\tkey_type\tkey\told\tnew\told_right\tnew_right\n")
        for r in results:
            f.write("\t".join(map(str, r)) + "\n")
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
          "'Inf'", "'-Inf'", "'NaN'", "'12abc'", "'0x10'", "''", "' 12'", "'12.50'", "NULL", "'abc'"]
VALUE_COLUMNS = {"INTEGER": "INTEGER", "NUMERIC": "NUMERIC", "REAL": "REAL", "UNTYPED": "", "NUMBER": "NUMBER",
                 "DOUBLE": "DOUBLE PRECISION", "VARCHAR": "VARCHAR(40)", "FLOATC": "FLOAT", "BIGINT": "BIGINT",
                 "FLOAT8": "FLOAT8", "MONEY": "MONEY", "STRING": "STRING", "JSON": "JSON"}
FIELDS = ["VARCHAR_SZ, LEN=60", "WVARCHAR_SZ, LEN=60", "CHAR, LEN=60", "LONG_LONG", "U_LONG_LONG", "INTEGER",
          "SMALLINT", "DOUBLE", "FLOAT", "DECIMAL_PKD, PRECISION=31"]


def values(old_bin, new_bin, out):
    db, env, _ = database(out, "values.db", VALUE_COLUMNS, VALUES)
    # Each row is found by its name (D) and gives its value (K).
    lines, total, changed = [], 0, collections.Counter()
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
                        if old[i] != new[i]:
                            changed[(method, source, column, field.split(",")[0])] += 1
                            lines.append(f"{method}\t{source}\t{column}\t{field}\t{v}\t{old[i]}\t{new[i]}")
    with open(os.path.join(out, "changed.tsv"), "w") as f:
        f.write("method\tsource\tcolumn\tfield\tstored\told\tnew\n" + "".join(l + "\n" for l in lines))
    print(f"{total} results, {sum(changed.values())} changed")
    for k, v in sorted(changed.items()):
        print(" ".join(k), v)


if __name__ == "__main__":
    if len(sys.argv) != 5 or sys.argv[1] not in ("keys", "values"):
        sys.exit(__doc__)
    (keys if sys.argv[1] == "keys" else values)(*sys.argv[2:5])
