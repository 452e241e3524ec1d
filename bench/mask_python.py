"""The benchmark's jobs done in Python with hashlib, random and python3-stdnum,
over the rows that mask_rows.py wrote; prints "job rows_per_second" lines.

  mask_python.py ROWS_DIR [JOB ...]
"""
import datetime
import hashlib
import os
import random
import string
import sys
import time

from stdnum import luhn
from stdnum.ca import sin
from stdnum.es import dni, nie
from stdnum.fr import nir
from stdnum.it import codicefiscale
from stdnum.us import ssn

SEED = b"2718"


def rng(value):
    return random.Random(hashlib.sha256(SEED + value.encode()).digest())


def digits(r, n):
    return "".join(r.choice(string.digits) for _ in range(n))


def mask_hash(first, last):
    key = "|".join((first.upper(), last.upper()))
    return str(int.from_bytes(hashlib.sha256(SEED + key.encode()).digest()[:8], "big") % 1000000)


def mask_aff(value):
    r = rng(value)
    out = []
    for c in value:
        if c.isdigit():
            out.append(r.choice(string.digits))
        elif c.isupper():
            out.append(r.choice(string.ascii_uppercase))
        elif c.islower():
            out.append(r.choice(string.ascii_lowercase))
        else:
            out.append(c)
    return "".join(out)


def mask_eml(value):
    local, _, domain = value.partition("@")
    h = hashlib.sha256(SEED + local.encode()).hexdigest()
    d = hashlib.sha256(SEED + domain.encode()).hexdigest()
    return f"{h[:len(local)]}@{d[:8]}.com"


def mask_age(value):
    d = datetime.date.fromisoformat(value)
    try:
        d = d.replace(year=d.year - 2)
    except ValueError:
        d = d.replace(year=d.year - 2, day=28)
    return (d + datetime.timedelta(days=15)).isoformat()


def mask_ccn(value):
    if not luhn.is_valid(value):
        return None
    body = value[:6] + digits(rng(value), len(value) - 7)
    return body + luhn.calc_check_digit(body)


def mask_es(value):
    if not (nie.is_valid(value) if value[0] == "X" else dni.is_valid("0" + value)):
        return None
    n = digits(rng(value), 7)
    return n + dni.calc_check_digit("0" + n)


def mask_uk(value):
    if len(value) != 9 or not value[2:8].isdigit():
        return None
    return value[:2] + digits(rng(value), 6) + value[8]


def mask_fr(value):
    if not nir.is_valid(value):
        return None
    body = value[:7] + digits(rng(value), 6)
    return body + nir.calc_check_digits(body)


def mask_it(value):
    if not codicefiscale.is_valid(value):
        return None
    r = rng(value)
    body = "".join(r.choice(string.ascii_uppercase) for _ in range(6)) + value[6:15]
    return body + codicefiscale.calc_check_digit(body)


def mask_ca(value):
    if not sin.is_valid(value):
        return None
    body = value[0] + digits(rng(value), 7)
    return body + luhn.calc_check_digit(body)


def mask_us(value):
    if not ssn.is_valid(value):
        return None
    r = rng(value)
    return f"{r.randint(1, 665):03d}-{r.randint(1, 99):02d}-{r.randint(1, 9999):04d}"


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


BATCH_JOBS = {"dswap": mask_dswap, "ddswap": mask_ddswap, "cdswap": mask_cdswap}

JOBS = {
    "hash": lambda row: mask_hash(row[0], row[1]),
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


def main():
    directory = sys.argv[1]
    for job in sys.argv[2:] or list(JOBS) + list(BATCH_JOBS):
        with open(os.path.join(directory, job + ".rows")) as f:
            rows = [line.rstrip("\n").split(",") for line in f]
        start = time.perf_counter()
        for b in range(0, len(rows), 10000):  # batches of 10,000 as the benchmark
            if job in BATCH_JOBS:
                out = BATCH_JOBS[job](rows[b:b + 10000])
            else:
                out = [JOBS[job](row) for row in rows[b:b + 10000]]
        elapsed = time.perf_counter() - start
        print(job, f"{len(rows) / elapsed:.0f}", flush=True)


if __name__ == "__main__":
    main()
