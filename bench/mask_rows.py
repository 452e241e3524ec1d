"""Writes the benchmark's input rows: one file per job, one row a line, columns
separated by ",". Only valid identifiers and card numbers: each is checked
(python3-stdnum, and the national insurance number's own rules) before it is
written, so the providers refuse none. Also writes lookup.db, the SQLite
table TOWNS (CODE, TOWN, SEQ) of LOOKUP_ROWS rows that the lookup jobs read.

  mask_rows.py DIR [ROWS]
"""
import datetime
import os
import sqlite3
import sys

from stdnum import luhn
from stdnum.ca import sin
from stdnum.es import dni
from stdnum.fr import nir
from stdnum.it import codicefiscale
from stdnum.us import ssn

UK_PREFIXES = ["AB", "CE", "JG", "NY", "PR", "SW", "HT", "EH"]
IT_SURNAMES = ["RSS", "BNC", "VRD", "FRR", "GLL", "CST", "MNT", "LNG"]
IT_MONTHS = "ABCDEHLMPRST"


def rows(job, i):
    if job in ("hash", "hash_sha256"):
        return [f"First{i % 5000}", f"Last{i % 7919}"]
    if job == "aff":
        return [f"Customer {i:06d} Ltd"]
    if job == "eml":
        return [f"user{i}.name@example{i % 100}.com"]
    if job == "age":
        return [(datetime.date(1950, 1, 1) + datetime.timedelta(days=(i * 37) % 25000)).isoformat()]
    if job == "ccn":
        body = "4" + f"{(i * 7919 + 12345) % 10**14:014d}"
        return [body + luhn.calc_check_digit(body)]
    if job == "nid_es":
        n = f"{(i * 7919 + 12345) % 10**7:07d}"  # seven digits and the letter
        return [n + dni.calc_check_digit("0" + n)]
    if job == "nid_uk":
        # Six digits, never all zero.
        return [f"{UK_PREFIXES[i % 8]}{1 + (i * 13) % 999999:06d}{'ABCD'[i % 4]}"]
    if job == "nid_fr":
        body = f"{1 + i % 2}{i % 100:02d}{1 + i % 12:02d}75115{1 + i % 999:03d}"
        return [body + nir.calc_check_digits(body)]
    if job == "nid_it":
        day = 1 + i % 28 + (40 if i % 2 else 0)
        body = f"{IT_SURNAMES[i % 8]}MRA{50 + i % 50:02d}{IT_MONTHS[i % 12]}{day:02d}A562"
        return [body + codicefiscale.calc_check_digit(body)]
    if job == "nid_ca":
        # No group of three digits may be 000: such a row takes the next
        # candidate instead.
        j = i
        while True:
            body = f"{1 + j % 7}{(j * 7919) % 10**7:07d}"
            value = body + luhn.calc_check_digit(body)
            if "000" not in (value[0:3], value[3:6], value[6:9]):
                return [value]
            j += 1
    if job == "nid_us":
        return [f"{1 + i % 665:03d}-{1 + i % 99:02d}-{1 + i % 9999:04d}"]
    if job == "dswap":
        return [f"First{i}", str(20 + i % 60), f"Town{i % 500}"]
    if job == "ddswap":
        return [f"E{i:06d}", str(30000 + (i * 7919) % 50000)]
    if job == "cdswap":
        return [f"item{i}", "xyz"[i % 3], str(i % 100)]
    if job == "lkp":
        # Codes of the table, one in ten rows unknown (kept as it was).
        code = f"C{1 + (i * 7919) % LOOKUP_ROWS:05d}" if i % 10 else f"X{i:05d}"
        return [code, f"Town{i % 100}", f"note{i % 7}"]
    if job in ("hash_lkp", "ran_lkp"):
        return [f"Customer{i % 20000}", f"Town{i % 100}"]
    raise ValueError(job)


def uk_valid(v):
    """Two prefix letters, six digits not all zero, a suffix A-D."""
    return (len(v) == 9 and v[0] not in "DFIQUV" and v[1] not in "DFIOQUV" and v[:2] not in UK_REFUSED
            and v[2:8].isdigit() and v[2:8] != "000000" and v[8] in "ABCD")


UK_REFUSED = {"BG", "GB", "KN", "NK", "NT", "TN", "ZZ"}

VALID = {
    "ccn": luhn.is_valid,
    "nid_es": lambda v: dni.is_valid("0" + v),
    "nid_uk": uk_valid,
    "nid_fr": nir.is_valid,
    "nid_it": codicefiscale.is_valid,
    "nid_ca": sin.is_valid,
    "nid_us": ssn.is_valid,
}

LOOKUP_ROWS = 10000

JOBS = ["hash", "hash_sha256", "aff", "eml", "age", "ccn", "nid_es", "nid_uk", "nid_fr", "nid_it", "nid_ca", "nid_us", "dswap", "ddswap", "cdswap",
        "lkp", "hash_lkp", "ran_lkp"]


def write_lookup_table(path):
    """TOWNS: CODE C00001.., TOWN, SEQ 1..LOOKUP_ROWS (the hash lookup's sequence)."""
    if os.path.exists(path):
        os.remove(path)
    db = sqlite3.connect(path)
    db.execute("CREATE TABLE TOWNS (CODE VARCHAR(8), TOWN VARCHAR(30), SEQ INTEGER)")
    db.executemany("INSERT INTO TOWNS VALUES (?, ?, ?)",
                   ((f"C{k:05d}", f"Town number {k}", k) for k in range(1, LOOKUP_ROWS + 1)))
    db.execute("CREATE INDEX TOWNS_CODE ON TOWNS (CODE)")
    db.execute("CREATE INDEX TOWNS_SEQ ON TOWNS (SEQ)")
    db.commit()
    db.close()


def main():
    out = sys.argv[1]
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 100000
    os.makedirs(out, exist_ok=True)
    for job in JOBS:
        with open(os.path.join(out, job + ".rows"), "w") as f:
            check = VALID.get(job)
            for i in range(count):
                row = rows(job, i)
                if check is not None and not check(row[0]):
                    sys.exit(f"{job}: row {i} is not valid: {row[0]}")
                f.write(",".join(row) + "\n")
    write_lookup_table(os.path.join(out, "lookup.db"))


if __name__ == "__main__":
    main()
