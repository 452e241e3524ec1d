#!/usr/bin/python3
"""Column-naming options given again, through two kvzp_mask builds.

  /usr/bin/python3 bench/repeated_options.py OLD_KVZP_MASK NEW_KVZP_MASK OUTDIR

For every provider and every option that names columns (SRC/SOURCE,
REPLACE/REP, DSTFLD, SWAP_FIELD/SFLD, HASH_LKP's keys and its HASHFLD;
the lookups' REPLACE also at the fewest fields, a list naming a column
twice given once), a specification
with the option given once, and given again: the same list in the same or
another order, with a name written twice, in another case, with blanks, a
swap column quoted, in either spelling, and with other columns. Each runs
through both builds over the same rows (the lookups over a SQLite table
through ODBC; RAN_LKP reads one row). A run is right when it gives what the
provider's reading says: the output of the option given once (from the
same build) when the lists name the same columns as the provider reads
them (a set, or in order for HASH's SRC, HASH_LKP's keys and DSTFLD; the
option given once taken), a refusal (exit 2,
UJX3079E) when they name others, and HASHFLD's first occurrence kept.
Prints the counts (accepted before and after, identical, changed, right
to wrong) and writes changed.tsv. KVZP_SQLITE_ODBC_DRIVER names the SQLite
ODBC driver. Not a CI test.
"""
import os
import sqlite3
import subprocess
import sys

from lookup_numbers import odbc_source


def environment(out):
    db, env = odbc_source(out, "lookup.db")
    con = sqlite3.connect(db)
    con.execute("CREATE TABLE T (K VARCHAR(8), D VARCHAR(20), S VARCHAR(8), SEQ INTEGER)")
    for i in range(1, 21):
        con.execute("INSERT INTO T VALUES (?, ?, ?, ?)", (f"k{i}", f"Town{i}", f"s{i}", i))
    con.commit()
    con.close()
    return env


LOOKUP = "ID=T, LIB=RDQLUW, CONN=LK"
TEXT = "DT=VARCHAR_SZ, LEN=24"
KDS = (f"FLDDEF1=(NAME=K, {TEXT}), FLDDEF2=(NAME=D, {TEXT}), FLDDEF3=(NAME=S, {TEXT}), "
       f"FLDDEF4=(NAME=SEQ, {TEXT})")
KDS_ROWS = "K,D,S,SEQ\n" + "".join(f"k{i},old{i},x{i},{i}\n" for i in (1, 7, 13, 20))
# The fewest fields a REPLACE list naming a column twice needs: the key and
# each column once.
KD = f"FLDDEF1=(NAME=K, {TEXT}), FLDDEF2=(NAME=D, {TEXT})"
KD_ROWS = "K,D\n" + "".join(f"k{i},old{i}\n" for i in (1, 7, 13, 20))
KDS3 = f"FLDDEF1=(NAME=K, {TEXT}), FLDDEF2=(NAME=D, {TEXT}), FLDDEF3=(NAME=S, {TEXT})"
KDS3_ROWS = "K,D,S\n" + "".join(f"k{i},old{i},x{i}\n" for i in (1, 7, 13, 20))
ABC = f"FLDDEF1=(NAME=A, DT=CHAR, LEN=24), FLDDEF2=(NAME=B, DT=CHAR, LEN=24), FLDDEF3=(NAME=C, DT=CHAR, LEN=24)"
SWAP_ROWS = "A,B,C\n" + "".join(f"a{i},b{i},c{i % 3}\n" for i in range(9))


def one_column(provider, head, value, other):
    fields = (f"FLDDEF1=(NAME=A, {TEXT}), FLDDEF2=(NAME=B, {TEXT})" if provider != "AGE" else
              "FLDDEF1=(NAME=A, DT=DATE), FLDDEF2=(NAME=B, DT=DATE)")
    return head, fields, f"A,B\n{value},{other}\n{value},{value}\n"


# (family, head, fields, rows, option spellings, lists as given once, another column, how the provider reads it)
FAMILIES = []
for provider, head, value, other in [
        ("CCN", "PROVIDER=CCN", "4111111111111111", "5500000000000004"),
        ("AFF", 'PROVIDER=AFF, METHOD=HASH, SEED="K"', "Anna Smith", "Bob"),
        ("EML", 'PROVIDER=EML, METHOD=HASH, HASHDOMAIN=UNREG, SEED="7"', "jane@example.com", "bob@example.com"),
        ("AGE", "PROVIDER=AGE, YEAR=-2", "1970-01-15", "1980-02-29"),
        ("NID", "PROVIDER=NID, SWITCH=ES", "12345678Z", "1234567L")]:
    h, f, r = one_column(provider, head, value, other)
    FAMILIES.append((provider, h, f, r, ("SRC", "SOURCE"), [["A"]], "B", "set"))
FAMILIES += [
    ("HASH", 'PROVIDER=HASH, SEED="1", HASHMAX=999999, DSTFLD=C', ABC, "A,B,C\nAnn,Lee,\nZoë,Øre,\n",
     ("SRC", "SOURCE"), [["A"], ["A", "B"]], "C", "order"),
    ("HASH DSTFLD", 'PROVIDER=HASH, SEED="1", HASHMAX=999999, SRC="A"', ABC, "A,B,C\nAnn,Lee,\nZoë,Øre,\n",
     ("DSTFLD", "DSTFLD"), [["C"]], "B", "order"),
    ("LKP", f'PROVIDER=LKP, SEARCH="K", {LOOKUP}', KDS, KDS_ROWS, ("REPLACE", "REP"), [["D"], ["D", "S"]], "SEQ",
     "set"),
    ("HASH_LKP", f'PROVIDER=HASH_LKP, SEARCH="K", HASHFLD=SEQ, SEED="42", {LOOKUP}', KDS, KDS_ROWS,
     ("REPLACE", "REP"), [["D"], ["D", "S"]], "K", "set"),
    ("HASH_LKP HASHFLD", f'PROVIDER=HASH_LKP, SEARCH="K", REPLACE="D", SEED="42", {LOOKUP}', KDS, KDS_ROWS,
     ("HASHFLD", "HASHFIELD"), [["SEQ"]], "S", "first"),
    ("RAN_LKP", f"PROVIDER=RAN_LKP, LIMIT=1, {LOOKUP}", KDS, KDS_ROWS, ("REPLACE", "REP"), [["D"], ["D", "S"]], "K",
     "set"),
    ("LKP fewest fields", f'PROVIDER=LKP, SEARCH="K", {LOOKUP}', KD, KD_ROWS, ("REPLACE", "REP"),
     [["D"], ["D", "D"]], "K", "set"),
    ("LKP three fields", f'PROVIDER=LKP, SEARCH="K", {LOOKUP}', KDS3, KDS3_ROWS, ("REPLACE", "REP"),
     [["D", "S"], ["D", "D", "S"], ["D", "S", "D", "S"]], "K", "set"),
    ("HASH_LKP fewest fields", f'PROVIDER=HASH_LKP, SEARCH="K", HASHFLD=SEQ, SEED="42", {LOOKUP}', KD, KD_ROWS,
     ("REPLACE", "REP"), [["D"], ["D", "D"]], "K", "set"),
    ("HASH_LKP three fields", f'PROVIDER=HASH_LKP, SEARCH="K", HASHFLD=SEQ, SEED="42", {LOOKUP}', KDS3, KDS3_ROWS,
     ("REPLACE", "REP"), [["D", "S"], ["S", "D", "D"], ["D", "S", "D", "S"]], "K", "set"),
    ("RAN_LKP three fields", f"PROVIDER=RAN_LKP, LIMIT=1, {LOOKUP}", KDS3, KDS3_ROWS, ("REPLACE", "REP"),
     [["D", "S", "D", "S"]], "K", "set"),
    ("HASH_LKP keys", f'PROVIDER=HASH_LKP, REPLACE="D", HASHFLD=SEQ, SEED="42", {LOOKUP}', KDS, KDS_ROWS,
     ("SRC", "SOURCE"), [["K"], ["K", "S"]], "SEQ", "order"),
    ("HASH_LKP keys, SEARCH", f'PROVIDER=HASH_LKP, REPLACE="D", HASHFLD=SEQ, SEED="42", {LOOKUP}', KDS, KDS_ROWS,
     ("SEARCH", "SRC"), [["K"], ["K", "S"]], "SEQ", "order"),
    ("DS", "PROVIDER=DS, SEED=7", ABC, SWAP_ROWS, ("SWAP_FIELD", "SFLD"), [["A"], ["A", "B"]], "C", "set"),
    ("DDS", "PROVIDER=DDS, SIZE=3, SEED=9", ABC, SWAP_ROWS, ("SWAP_FIELD", "SFLD"), [["A"], ["A", "B"]], "C", "set"),
    ("CDS", 'PROVIDER=CDS, CTL="3", CLASS="IDENTITY", SEED=3', ABC, SWAP_ROWS, ("SWAP_FIELD", "SFLD"),
     [["A"], ["A", "B"]], "C", "set"),
]


def quoted(key, names):
    """The option as written; DSTFLD and HASHFLD take a name unquoted."""
    text = ",".join(names)
    if key in ("DSTFLD", "HASHFLD", "HASHFIELD") and len(names) == 1 and names[0].isalnum():
        return f"{key}={text}"
    return f'{key}="{text}"'


def variants(keys, names, other, reading):
    """(label, the options as written, the option given once they should mask as, or None for a refusal)."""
    k1, k2 = keys
    first = reading == "first"  # any second occurrence is left unread
    as_set = reading == "set" or first
    once = [quoted(k1, names)]
    out = [("same", [quoted(k1, names), quoted(k2, names)], once),
           ("same, one spelling", [quoted(k1, names), quoted(k1, names)], once),
           ("lower case", [quoted(k1, names), quoted(k2, [n.lower() for n in names])], once),
           ("blanks", [quoted(k1, names), f'{k2}="' + ",".join(f" {n} " for n in names) + '"'], once)]
    if len(names) > 1:
        out.append(("another order", [quoted(k1, names), quoted(k2, names[::-1])], once if as_set else None))
        out.append(("another order, that one first", [quoted(k2, names[::-1]), quoted(k1, names)],
                    [quoted(k2, names[::-1])] if as_set else None))
    out.append(("a name twice", [quoted(k1, names), quoted(k2, names + [names[0].lower()])], once if as_set else None))
    out.append(("a name twice in the first", [quoted(k1, names + names[:1]), quoted(k2, names)],
                [quoted(k1, names + names[:1])] if as_set else None))
    out.append(("other columns", [quoted(k1, names), quoted(k2, [other])], once if first else None))
    out.append(("more columns", [quoted(k1, names), quoted(k2, names + [other])], once if first else None))
    if k1 == "SWAP_FIELD":
        out.append(("quoted", [quoted(k1, names), f'{k2}="' + ",".join(f'\\"{n.lower()}\\"' for n in names) + '"'],
                    once))
    return out


def run(binary, spec, rows, env):
    p = subprocess.run([binary, "--spec", spec, "--threads", "1"], input=rows.encode(), capture_output=True, env=env)
    return p.returncode, p.stdout.decode(errors="replace"), p.stderr.decode(errors="replace")


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    old, new, out = sys.argv[1:]
    env = environment(out)
    counts = dict(cases=0, accepted_before=0, accepted_after=0, identical=0, changed=0, right_before=0,
                  right_after=0, right_to_wrong=0, wrong_to_right=0)
    changed = []
    for family, head, fields, rows, keys, lists, other, reading in FAMILIES:
        for names in lists:
            once = f"{head}, {quoted(keys[0], names)}, {fields}"
            want = {b: run(b, once, rows, env) for b in (old, new)}
            cases = [("once", once, None)]
            for label, options, reference in variants(keys, names, other, reading):
                ref = f"{head}, {', '.join(reference)}, {fields}" if reference is not None else None
                cases.append((label, f"{head}, {', '.join(options)}, {fields}", ref))
            for label, spec, ref in cases:
                counts["cases"] += 1
                got = {b: run(b, spec, rows, env) for b in (old, new)}
                right = {}
                for b in (old, new):
                    rc, o, e = got[b]
                    if label == "once":
                        right[b] = rc != 2
                    elif ref is not None:
                        # As the option given once, which is taken (but HASHFLD="SEQ,SEQ": no column).
                        right[b] = (rc != 2 or reading == "first") and \
                            got[b] == (want[b] if ref == once else run(b, ref, rows, env))
                    else:
                        right[b] = rc == 2 and "UJX3079E" in e and o == ""
                    counts["accepted_before" if b == old else "accepted_after"] += rc != 2
                counts["right_before"] += right[old]
                counts["right_after"] += right[new]
                if got[old] == got[new]:
                    counts["identical"] += 1
                else:
                    counts["changed"] += 1
                    changed.append((family, label, spec, got[old][0], got[new][0], right[old], right[new]))
                if right[old] and not right[new]:
                    counts["right_to_wrong"] += 1
                    print(f"RIGHT TO WRONG: {family} {label}: {spec}\n  old {got[old]}\n  new {got[new]}")
                if right[new] and not right[old]:
                    counts["wrong_to_right"] += 1
                if not right[new]:
                    print(f"WRONG AFTER: {family} {label}: {spec}\n  {got[new]}")
    with open(os.path.join(out, "changed.tsv"), "w") as f:
        f.write("family\tcase\tspec\told exit\tnew exit\told right\tnew right\n")
        for c in changed:
            f.write("\t".join(str(x) for x in c) + "\n")
    for k, v in counts.items():
        print(f"{k}: {v}")


if __name__ == "__main__":
    main()
