"""The benchmark's jobs done in Python, over the rows that mask_rows.py wrote;
prints "job rows_per_second errors" lines.

  mask_python.py ROWS_DIR [JOB ...]

Each job does the work its specification asks of the library (bench/specs,
else examples/data), with the same checks:
- a masked value is repeatable: its draw comes from one keyed BLAKE2b digest
  of the value (no generator seeded per value);
- a value the library refuses is refused here too (python3-stdnum's checks
  for the identifiers the library validates, VALIDATE=Y) and counted as an
  error, as mask_bench counts the library's error entries;
- hash folds the joined text as the library's own fold does (h * 5 + byte),
  hash_sha256 folds an HMAC-SHA256 digest keyed by the seed, as the hash
  module does;
- the lookups query the same SQLite table (lookup.db) with sqlite3: a plain
  and a hash lookup cache the rows found, a random lookup reads the table
  once before the rows are timed, as the library's instance does at start.
"""
import datetime
import hashlib
import hmac
import os
import random
import sqlite3
import string
import struct
import sys
import time

from stdnum import luhn
from stdnum.ca import sin
from stdnum.es import dni, nie
from stdnum.fr import nir
from stdnum.it import codicefiscale
from stdnum.us import ssn

KEY = b"2718"
BATCH = 10000
UPPER, LOWER, DIGITS = string.ascii_uppercase, string.ascii_lowercase, string.digits


class Refused(Exception):
    """A value the job does not mask (counted as a cell error)."""


def digest(value, size=16):
    return hashlib.blake2b(value.encode(), key=KEY, digest_size=size).digest()


def draw(value):
    """A repeatable number of 128 bits for the value."""
    return int.from_bytes(digest(value), "little")


def digits(n, count):
    return f"{n % 10 ** count:0{count}d}"


def fold(data, seed, maximum):
    """h = seed; h = h * 5 + byte (32 bits); h mod maximum + 1."""
    h = seed
    for b in data:
        h = (h * 5 + b) & 0xFFFFFFFF
    return h % maximum + 1


def joined(first, last):
    """The two sources upper-cased and joined by "|"; None when both are
    empty or blank (the library then writes a fixed value)."""
    if not first.strip(" ") and not last.strip(" "):
        return None
    return f"{first.upper()}|{last.upper()}".encode()


def mask_hash(first, last):
    text = joined(first, last)
    return -4 if text is None else fold(text, 2718, 999999)


HMAC_KEY = struct.pack("<i", 2718)  # the seed as the hash module's key


def mask_hash_sha256(first, last):
    text = joined(first, last)
    return -4 if text is None else fold(hmac.digest(HMAC_KEY, text, "sha256"), 0, 999999)


def mask_aff(value):
    d = digest(value, 64)
    out = []
    for k, c in enumerate(value):
        b = d[k % 64] ^ (k >> 6)
        if c.isdigit():
            out.append(DIGITS[b % 10])
        elif c.isupper():
            out.append(UPPER[b % 26])
        elif c.islower():
            out.append(LOWER[b % 26])
        else:
            out.append(c)
    return "".join(out)


def mask_eml(value):
    local, at, domain = value.partition("@")
    if not at or not local or not domain or "@" in domain or "." not in domain:
        raise Refused(value)
    h = digest(local, 32).hex()
    d = digest(domain, 4).hex()
    return f"{h[:len(local)]}@{d}.com"


def mask_age(value):
    d = datetime.date.fromisoformat(value)
    try:
        d = d.replace(year=d.year - 2)
    except ValueError:
        d = d.replace(year=d.year - 2, day=28)
    return (d + datetime.timedelta(days=15)).isoformat()


# Issuer prefixes of the rows and their card lengths.
CCN_ISSUERS = {"4": (13, 16, 19), "5": (16,), "34": (15,), "37": (15,), "6011": (16,)}


def mask_ccn(value):
    lengths = CCN_ISSUERS.get(value[0]) or CCN_ISSUERS.get(value[:2]) or CCN_ISSUERS.get(value[:4])
    if lengths is None or len(value) not in lengths or not luhn.is_valid(value):
        raise Refused(value)
    body = value[:6] + digits(draw(value), len(value) - 7)
    return body + luhn.calc_check_digit(body)


def mask_es(value):
    if not (nie.is_valid(value) if value[0] == "X" else dni.is_valid("0" + value)):
        raise Refused(value)
    n = digits(draw(value), 7)
    return n + dni.calc_check_digit("0" + n)


UK_REFUSED = {"BG", "GB", "KN", "NK", "NT", "TN", "ZZ"}


def mask_uk(value):
    if (len(value) != 9 or value[0] in "DFIQUV" or value[1] in "DFIOQUV" or value[:2] in UK_REFUSED
            or not value[2:8].isdigit() or value[2:8] == "000000" or value[8] not in "ABCD"):
        raise Refused(value)
    n = draw(value) % 999999 + 1
    return f"{value[:2]}{n:06d}{value[8]}"


def mask_fr(value):
    if not nir.is_valid(value):
        raise Refused(value)
    body = value[:7] + digits(draw(value), 6)
    return body + nir.calc_check_digits(body)


def mask_it(value):
    if not codicefiscale.is_valid(value):
        raise Refused(value)
    d = digest(value, 6)
    body = "".join(UPPER[b % 26] for b in d) + value[6:15]
    return body + codicefiscale.calc_check_digit(body)


def mask_ca(value):
    if not sin.is_valid(value) or "000" in (value[0:3], value[3:6], value[6:9]):
        raise Refused(value)
    n = draw(value)
    while True:
        body = value[0] + digits(n, 7)
        out = body + luhn.calc_check_digit(body)
        if "000" not in (out[0:3], out[3:6], out[6:9]):
            return out
        n //= 10


def mask_us(value):
    if not ssn.is_valid(value):
        raise Refused(value)
    n = draw(value)
    return f"{value[:3]}-{value[4:6]}-{n % 9999 + 1:04d}"


def swap_rows(rows, columns, r):
    """Moves the values of the columns between the rows, as one permutation."""
    order = list(range(len(rows)))
    r.shuffle(order)
    return [[rows[order[k]][c] if c in columns else v for c, v in enumerate(row)] for k, row in enumerate(rows)]


def mask_dswap(batch):
    return swap_rows(batch, (0, 2), random.Random(7))


def mask_ddswap(batch):
    r, out = random.Random(9), []
    for w in range(0, len(batch), 3):
        out += swap_rows(batch[w:w + 3], (1,), r)
    return out


def mask_cdswap(batch):
    r, classes, out = random.Random(3), {}, list(batch)
    for k, row in enumerate(batch):
        classes.setdefault(row[1], []).append(k)
    for members in classes.values():
        moved = swap_rows([batch[k] for k in members], (0, 2), r)
        for k, row in zip(members, moved):
            out[k] = row
    return out


class Lookups:
    """The lookup jobs over lookup.db; a new object per pass, as the library
    starts a new instance (and row cache) per pass."""

    def __init__(self, directory):
        self.db = sqlite3.connect(os.path.join(directory, "lookup.db"))
        self.cache, self.seqCache = {}, {}
        self.maxSeq = self.db.execute("SELECT MAX(SEQ) FROM TOWNS").fetchone()[0]
        self.towns = None
        self.r = random.Random()

    def start_random(self):
        self.towns = [t for (t,) in self.db.execute("SELECT TOWN FROM TOWNS")]

    def lkp(self, row):
        """TOWN for CODE; an unknown code keeps the row's town (not cached, as the library caches rows found)."""
        code = row[0]
        if not code:
            return row
        town = self.cache.get(code)
        if town is None:
            found = self.db.execute("SELECT TOWN FROM TOWNS WHERE CODE = ?", (code,)).fetchone()
            if found is None:
                return row
            town = self.cache[code] = found[0]
        return [code, town, row[2]]

    def hash_lkp(self, row):
        value = row[0]
        if not value or not value.strip(" "):
            raise Refused(value)
        seq = fold(value.encode(), 2718, self.maxSeq)
        town = self.seqCache.get(seq)
        if town is None:
            found = self.db.execute("SELECT TOWN FROM TOWNS WHERE SEQ = ?", (seq,)).fetchone()
            if found is None:
                raise Refused(value)
            town = self.seqCache[seq] = found[0]
        return [value, town]

    def ran_lkp(self, row):
        return [row[0], self.towns[self.r.getrandbits(30) % len(self.towns)]]


BATCH_JOBS = {"dswap": mask_dswap, "ddswap": mask_ddswap, "cdswap": mask_cdswap}

JOBS = {
    "hash": lambda row: mask_hash(row[0], row[1]),
    "hash_sha256": lambda row: mask_hash_sha256(row[0], row[1]),
    "aff": lambda row: mask_aff(row[0]),
    "eml": lambda row: mask_eml(row[0]),
    "age": lambda row: mask_age(row[0]),
    "ccn": lambda row: mask_ccn(row[0]),
    "nid_es": lambda row: mask_es(row[0]),
    "nid_uk": lambda row: mask_uk(row[0]),
    "nid_fr": lambda row: mask_fr(row[0]),
    "nid_it": lambda row: mask_it(row[0]),
    "nid_ca": lambda row: mask_ca(row[0]),
    "nid_us": lambda row: mask_us(row[0]),
}

LOOKUP_JOBS = ("lkp", "hash_lkp", "ran_lkp")


def run(job, rows, directory):
    """Seconds for one pass over the rows, and the number of refused values."""
    errors = 0
    if job in BATCH_JOBS:
        start = time.perf_counter()
        for b in range(0, len(rows), BATCH):
            BATCH_JOBS[job](rows[b:b + BATCH])
        return time.perf_counter() - start, 0
    if job in LOOKUP_JOBS:
        lookups = Lookups(directory)
        if job == "ran_lkp":
            lookups.start_random()
        mask = getattr(lookups, job)
    else:
        mask = JOBS[job]
    start = time.perf_counter()
    for b in range(0, len(rows), BATCH):  # batches of 10,000 as the benchmark
        out = []
        for row in rows[b:b + BATCH]:
            try:
                out.append(mask(row))
            except (Refused, ValueError):
                out.append(None)
                errors += 1
    return time.perf_counter() - start, errors


def main():
    directory = sys.argv[1]
    for job in sys.argv[2:] or list(JOBS) + list(BATCH_JOBS) + list(LOOKUP_JOBS):
        with open(os.path.join(directory, job + ".rows")) as f:
            rows = [line.rstrip("\n").split(",") for line in f]
        elapsed, errors = run(job, rows, directory)
        print(job, f"{len(rows) / elapsed:.0f}", errors, flush=True)


if __name__ == "__main__":
    main()
