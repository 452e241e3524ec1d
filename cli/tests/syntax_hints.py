"""kvzp_mask's hint after a syntax error: the cases of mask_check.py's syntax_place, and their twins with
non-ASCII text before the error (and around it).

A twin puts a text of three characters into a case: ASCII ("abc") and of each UTF-8 width (2, 3 and 4
bytes). Every twin of a case has as many characters before the error as its ASCII twin, so it must get the
ASCII twin's hint, column and all.
"""
import re
import subprocess
from concurrent.futures import ThreadPoolExecutor

# Text files with a syntax error, and the lines that follow the hint (the line and column there; the advice).
FILE_SPECS = ["PROVIDER=NID, SWITCH=ES,\nFLDDEF1=(NAME=AGE, DT=CHAR, LEN=11)\n",
              "PROVIDER=NID, SWITCH=ES,\n\nFLDDEF1=(NAME=DNI, DT=CHAR, LEN=11),, X\n"]

# A keyword after a complete value: the comma before it is missing.
COMMA_MISSING = [("PROVIDER=NID SWITCH=ES, FLDDEF1=(NAME=DNI, DT=CHAR, LEN=11)", "line 1, column 14"),
                 ("PROVIDER=NID, SWITCH=ES, FLDDEF1=(NAME=DNI DT=CHAR, LEN=11)", "line 1, column 44"),
                 ("PROVIDER=NID\n  SWITCH=ES, FLDDEF1=(NAME=DNI, DT=CHAR, LEN=11)", "line 2, column 3")]

# A keyword where a value of a set is expected: no advice to quote it (quoting is refused too); where a name is
# expected the advice stands, and the quoted word is taken.
ADVICE = [("PROVIDER=AFF, METHOD=HASH, FLDDEF1=(NAME=A, DT=GRAPHIC, LEN=5)", "DT does not take GRAPHIC"),
          ("PROVIDER=AFF, METHOD=SEED, FLDDEF1=(NAME=A, DT=CHAR, LEN=5)", "METHOD does not take SEED"),
          ("PROVIDER=AGE, YEAR=DAY, FLDDEF1=(NAME=A, DT=DATE)", "YEAR does not take DAY"),
          ("PROVIDER=DATE, FLDDEF1=(NAME=A, DT=CHAR, LEN=5)", "PROVIDER does not take DATE"),
          ("PROVIDER=AFF, METHOD=HASH, FLDDEF1=(NAME=A, DT=CHAR, LEN=MAX)", "LEN does not take MAX"),
          ("PROVIDER=EML, USERPREFIX=user, FLDDEF1=(NAME=A, DT=CHAR, LEN=5)",
           "USERPREFIX does not take user"),
          ("PROVIDER=AFF, METHOD=HASH, FLDDEF1=(NAME=Date, DT=CHAR, LEN=5)", 'quote it: "Date"'),
          ('PROVIDER=HASH, DSTFLD=Date, FLDDEF1=(NAME=A, DT=CHAR, LEN=5), FLDDEF2=(NAME="DATE", DT=INTEGER)',
           'quote it: "Date"'),
          ('PROVIDER=HASH, SEED="abc", FLDDEF1=(NAME=DATE, DT=CHAR, LEN=8)', 'quote it: "DATE"'),
          ("LIB=KVZPFaultPrv.so, MODE=DATE, FLDDEF1=(NAME=A, DT=CHAR, LEN=5)", 'quote it: "DATE"'),
          # every option whose grammar takes a quoted name, list or text, in each of its forms
          ] + [(f"PROVIDER={p}, {o}, FLDDEF1=(NAME=A, DT={dt})", 'quote it: "DATE"') for p, o, dt in [
              ("EML", "SRC=DATE", "CHAR, LEN=5"), ("CCN", "SOURCE=DATE", "CHAR, LEN=5"),
              ("LKP", 'SEARCH=DATE, REPLACE="B", ID=T', "CHAR, LEN=5"),
              ("LKP", 'SRCH=DATE, REPLACE="B", ID=T', "CHAR, LEN=5"),
              ("LKP", 'SEARCH="A", REPLACE=DATE, ID=T', "CHAR, LEN=5"),
              ("LKP", 'SEARCH="A", REP=DATE, ID=T', "CHAR, LEN=5"),
              ("LKP", 'SEARCH="A", REPLACE="B", ID=T, TMPDIR=DATE', "CHAR, LEN=5"),
              ("LKP", 'SEARCH="A", REPLACE="B", ID=T, PRESERVENULL=DATE', "CHAR, LEN=5"),
              ("AFF", "METHOD=HASH, SEED=DATE", "CHAR, LEN=5"), ("EML", "METHOD=HASH, SEED=DATE", "CHAR, LEN=5"),
              ("HASH", 'DSTFLD="B", SEP=DATE', "CHAR, LEN=5"), ("EML", "PARTS=DATE", "CHAR, LEN=5"),
              ("AGE", "SRCDF=DATE", "DATE"), ("AGE", "DSTDF=DATE", "DATE"),
              ("DS", "SWAP_FIELD=DATE", "CHAR, LEN=5"), ("DS", "SFLD=DATE", "CHAR, LEN=5")]] + [
          # a quoted value that must be a number takes no keyword; a number is named whole
          ('PROVIDER=HASH, DSTFLD="B", SEED=DATE, FLDDEF1=(NAME=A, DT=CHAR, LEN=5)', "SEED does not take DATE"),
          ('PROVIDER=HASH, DSTFLD="B", SEED=1.5, FLDDEF1=(NAME=A, DT=CHAR, LEN=5)', "SEED does not take 1.5"),
          ("PROVIDER=AGE, YEAR=-2.25, FLDDEF1=(NAME=A, DT=DATE)", "YEAR does not take -2.25"),
          ("PROVIDER=AFF, METHOD=HASH, FLDDEF1=(NAME=A, DT=CHAR, LEN=1.5)", "LEN does not take 1.5")]

# A number where a quoted text is taken: named whole, and quoted as advised it is taken (the rows to mask then).
NUMBER_AS_TEXT = [("PROVIDER=AFF, METHOD=HASH, SEED=1.5, FLDDEF1=(NAME=A, DT=CHAR, LEN=20)", "1.5", "A\nx\n"),
                  ("PROVIDER=EML, METHOD=HASH, SEED=-2.25, FLDDEF1=(NAME=A, DT=CHAR, LEN=20)", "-2.25", "A\nx@y.z\n"),
                  ('PROVIDER=HASH, DSTFLD=7, FLDDEF1=(NAME=A, DT=CHAR, LEN=20), FLDDEF2=(NAME="7", DT=INTEGER)',
                   "7", "A,7\nx,1\n")]

# A password or connection text that is a keyword (in any case) is not repeated.
SECRET_LOOKUP = ('PROVIDER=LKP, SEARCH="CODE", REPLACE="TOWN", ID=TOWNS, LIB=ORACLE, {}, '
                 "FLDDEF1=(NAME=CODE, DT=VARCHAR_SZ, LEN=8), FLDDEF2=(NAME=TOWN, DT=VARCHAR_SZ, LEN=30)")
SECRETS = [("PASS=Oracle", "Oracle"), ("pass = Hash", "Hash"), ("PASS=\n  Memory", "Memory"),
           ('CONN="scott", PASS=Pivot', "Pivot"), ("CONN=Domain", "Domain"), ("USER=scott, PASS=Date", "Date")]

# Three characters of each width, and their ASCII twin; and three of malformed UTF-8, as the parser counts them:
# a malformed byte is one character (U+FFFD), the 3-byte forms of a high and a low surrogate one, a high one
# alone one (the bytes go to kvzp_mask as os.fsencode gives them).
ASCII = "abc"
TEXTS = [("2-byte", "\u00e9\u00e8\u00ea"), ("3-byte", "\u65e5\u672c\u8a9e"),
         ("4-byte", "\U0001F600\U00010348\U0001F680"),
         ("malformed", "\udcff\udced\udca0\udc80\udced\udcb0\udc80\udced\udca0\udc80")]


def ascii_specs():
    """Every ASCII case of the hint, its text only."""
    return (FILE_SPECS + [s for s, _ in COMMA_MISSING] + [s for s, _ in ADVICE] + [s for s, _, _ in NUMBER_AS_TEXT]
            + [SECRET_LOOKUP.format(o) for o, _ in SECRETS])


def hint(host, spec, env):
    """The exit code and what kvzp_mask prints for a specification with a syntax error."""
    p = subprocess.run([host, "--spec", spec], input=b"A\nx\n", capture_output=True, env=env)
    return p.returncode, p.stderr.decode("utf-8", "replace")


def place(err):
    """(line, column) of the hint, None when there is none."""
    m = re.search(r"^kvzp_mask: at specification, line (\d+), column (\d+)", err, re.M)
    return (int(m.group(1)), int(m.group(2))) if m else None


def placements(spec, line, column):
    """Where a text goes around the error at (line, column): (name, whether before the error on its line, a
    function of the text giving the spec). Before it: at the start of the error's line in a comment, in a comment
    after the last comma before the error's option, at the end of the last quoted value before the error on its
    line. Elsewhere: in a comment on a line of its own before, in a comment at the end."""
    lines = spec.split("\n")
    before = lines[line - 1][:column - 1]

    def at(offset, text):
        head = sum(len(t) + 1 for t in lines[:line - 1]) + offset
        return spec[:head] + text + spec[head:]

    found = [("comment at the line's start", True, lambda t: at(0, f"/*{t}*/ "))]
    comma = before.rfind(",")
    if comma >= 0 and "=" in before[comma:]:
        found.append(("comment after the comma", True, lambda t: at(comma + 1, f" /*{t}*/")))
    quote = before.rfind('"')
    if quote > 0 and before[:quote].count('"') % 2 == 1:
        found.append(("in a quoted value", True, lambda t: at(quote, t)))
    found.append(("comment on a line before", False, lambda t: f"/*{t}*/\n" + spec))
    found.append(("comment at the end", False, lambda t: spec + f" /*{t}*/"))
    return found


def twins(host, env):
    """For every ASCII case and placement: (case, its result, placement, before the error, ASCII twin, its
    result, [(width, twin, result)]), all through the one host, four runs at a time."""
    with ThreadPoolExecutor(4) as pool:
        specs = ascii_specs()
        originals = list(pool.map(lambda s: hint(host, s, env), specs))
        shapes = [(spec, got, name, first, make) for spec, got in zip(specs, originals) if place(got[1])
                  for name, first, make in placements(spec, *place(got[1]))]
        texts = [ASCII] + [t for _, t in TEXTS]
        runs = list(pool.map(lambda s: hint(host, s, env), [make(t) for *_, make in shapes for t in texts]))
    out = []
    for k, (spec, got, name, first, make) in enumerate(shapes):
        each = runs[k * len(texts):(k + 1) * len(texts)]
        out.append((spec, got, name, first, make(ASCII), each[0],
                    [(w, make(t), r) for (w, t), r in zip(TEXTS, each[1:])]))
    return out


def marked(host, env):
    """For every ASCII case: (case, its result, its result after a byte-order mark), which the parser does not
    count."""
    with ThreadPoolExecutor(4) as pool:
        specs = ascii_specs()
        plain = list(pool.map(lambda s: hint(host, s, env), specs))
        after_mark = list(pool.map(lambda s: hint(host, "\ufeff" + s, env), specs))
    return list(zip(specs, plain, after_mark))


def advice(err):
    """The hint after its place."""
    m = re.search(r"^kvzp_mask: at specification, line \d+, column \d+(.*)$", err, re.M)
    return m.group(1) if m else None
