"""kvzp_mask's CSV reader against Python's csv module (default dialect) on
generated inputs: line ends CR, LF and CR LF, quotes in every position,
fields of many lines, quoted fields left open, inputs without a last line end.

  csv_differential.py CSV_DUMP

CSV_DUMP (tests/csv_dump.cpp) prints the records the reader finds. A record
the reader calls malformed must be one Python's strict mode refuses (text
after a closing quote); a quoted field left open must take the rest of the
input, as in Python. Each input is read with several buffer sizes, so that
records and line ends fall across reads.
"""
import csv
import io
import os
import random
import subprocess
import sys
import tempfile

DUMP = sys.argv[1]
csv.field_size_limit(1 << 30)
BLOCKS = [1, 2, 3, 7, 64, 0]  # 0: the default


def python_records(text):
    """(fields, lines taken) of each record Python reads."""
    reader = csv.reader(io.StringIO(text, newline=""))
    out, before = [], 0
    for fields in reader:
        out.append((fields, reader.line_num - before))
        before = reader.line_num
    return out


def strict_refuses(raw):
    try:
        list(csv.reader(io.StringIO(raw, newline=""), strict=True))
    except csv.Error:
        return True
    return False


def compare(cases):
    """cases: (label, text) pairs, each read by the reader with every buffer size."""
    with tempfile.TemporaryDirectory() as d:
        paths = []
        for k, (_, text) in enumerate(cases):
            paths.append(os.path.join(d, f"{k}.csv"))
            with open(paths[-1], "wb") as f:
                f.write(text.encode())
        for block in BLOCKS:
            p = subprocess.run([DUMP, str(block)] + paths, capture_output=True)
            if p.returncode != 0:
                sys.exit(f"csv_dump {block} exited {p.returncode}: {p.stderr!r}")
            out = p.stdout.decode().split("end\n")
            for (label, text), got in zip(cases, out):
                check(text, f"{label}, block {block}", got.splitlines())


def check(text, label, got):
    want = python_records(text)
    if len(got) != len(want):
        fail(label, text, f"{len(got)} records, Python reads {len(want)}:\n{got}\n{want}")
    for k, (line, (fields, lines)) in enumerate(zip(got, want)):
        parts = line.split(" ")
        kind = parts[1] if len(parts) > 1 else ""
        if kind in ("open", "malformed"):
            raw = bytes.fromhex(parts[2]).decode()
            if kind == "open" and k != len(want) - 1:
                fail(label, text, f"record {k} open but not the last")
            if not strict_refuses(raw):
                fail(label, text, f"record {k} {raw!r} called {kind}; Python reads it")
            if python_records(raw)[0][0] != fields:
                fail(label, text, f"record {k} {raw!r} is not Python's {fields}")
            continue
        mine = [bytes.fromhex(f[1:]).decode() for f in parts[1:]]
        if mine != fields or int(parts[0]) != lines:
            fail(label, text, f"record {k}: {mine} in {parts[0]} lines, Python {fields} in {lines}")


def fail(label, text, why):
    sys.exit(f"{label}: {text[:300]!r}...: {why}")


def fixed_cases():
    long_field = "\n".join(f"Roe {i},ssn 123-45-{i:04d}" for i in range(1001))
    return [
        "A,B\nx,y\n",
        "CUST,CITY\rAlice Secret,Paris\rBob Hidden,Rome\r",
        "CUST,CITY\r\nAlice,Paris\r\nBob,Rome",
        'V,ID\n"ab\r\ncd",1\n"ab\ncd",2\n"ab\rcd",3\n',
        f'NOTE,ID\n"{long_field}",7\nok,8\n',
        f'NOTE,ID\r\n"{long_field}",7\r\n"{long_field.replace(chr(10), chr(13))}",8\r',
        'V,ID\nok,1\n"open,2\nok,3\nok,4\n',
        'V,ID\nok,1\nok,"open\r\nok,3\r\n',
        'V\n"',
        'V\n""""\n"a""b"\n"ab"c\n5 inch"\nx"y"z\n',
        "\n\r\n\r\r\n\n",
        'a,b\n\n,\n"",""\n,"x"\n',
        '"a"\r"b"\n"c"\r\n"d"',
        '"a\r\n\r\n",b\n"\n",c\r"\r",d',
        'é,"ü\nß"\n',
    ]


TOKENS = ["a", "b", "xy", ",", ",", '"', '"', '""', "\n", "\r", "\r\n", " ", "é"]


def random_cases(rng, count):
    for _ in range(count):
        yield "".join(rng.choice(TOKENS) for _ in range(rng.randint(0, 40)))
    for _ in range(count):  # closed quoted fields around line ends and quotes
        rows = []
        for _ in range(rng.randint(1, 8)):
            fields = []
            for _ in range(rng.randint(1, 4)):
                v = "".join(rng.choice(["a", "b", ",", '""', "\n", "\r", "\r\n", " "]) for _ in range(rng.randint(0, 6)))
                fields.append(f'"{v}"' if rng.random() < 0.6 else v.replace('"', "").replace(",", "")
                              .replace("\r", "").replace("\n", ""))
            rows.append(",".join(fields))
        end = rng.choice(["\n", "\r", "\r\n"])
        yield end.join(rows) + rng.choice(["", end])


def main():
    fixed = fixed_cases()
    cases = [(f"case {i}", text) for i, text in enumerate(fixed)]
    cases += [(f"random {i}", text) for i, text in enumerate(random_cases(random.Random(59), 1000))]
    compare(cases)
    print(f"{len(fixed)} fixed and {len(cases) - len(fixed)} random inputs read as Python's csv reads them")


if __name__ == "__main__":
    main()
