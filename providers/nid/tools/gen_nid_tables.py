#!/usr/bin/env python3
"""Writes the constant tables of the French and Italian identifiers:
src/nid_fr_communes.cpp (commune numbers not in use, per department) and
src/nid_it_municipalities.cpp (letter-and-number codes that name no
municipality). Rows that are not fixed below are drawn from a seeded
generator, so every run writes the same files.

    python3 tools/gen_nid_tables.py   (from providers/nid)
"""
import os

HERE = os.path.dirname(os.path.abspath(__file__))
SRC = os.path.join(HERE, '..', 'src')


class Lcg:
    def __init__(self, seed):
        self.x = seed & 0xFFFFFFFFFFFFFFFF

    def next(self):
        self.x = (self.x * 6364136223846793005 + 1442695040888963407) & 0xFFFFFFFFFFFFFFFF
        return self.x >> 33

    def below(self, n):
        return self.next() % n


def pick(rng, pool, count, keep=()):
    """count distinct numbers of pool (a sorted list) outside keep, sorted."""
    pool = [p for p in pool if p not in keep]
    chosen = set()
    while len(chosen) < count:
        chosen.add(pool[rng.below(len(pool))])
    return sorted(chosen)


# ---- France ----

FR_TOTAL_ENTRIES = 2721
FR_ROWS = 98


def france():
    rng = Lcg(0x46520102)
    highest = [0] * FR_ROWS
    lists = [None] * FR_ROWS
    overseas_in_use = set(range(101, 135)) | set(range(201, 235)) | set(range(301, 327)) | set(range(401, 425))
    fixed = {
        0: (366, 127),   # 2B
        20: (363, 233),  # 2A
        1: (457, 38),
        75: (120, 0),
        96: (-1, 0),     # no department
    }
    for row, (high, count) in fixed.items():
        highest[row] = high
        lists[row] = pick(rng, list(range(1, high)), count) if count else []
    highest[97] = 424
    lists[97] = [n for n in range(1, 424) if n not in overseas_in_use]

    free_rows = [r for r in range(FR_ROWS) if lists[r] is None and r != 97]
    for r in free_rows:
        highest[r] = 100 + rng.below(781)
    highest[93] = 78
    highest[62] = 909

    # Entries left for the free rows; a row with nothing excluded holds one.
    used = sum(max(len(lists[r]), 1) for r in range(FR_ROWS) if lists[r] is not None)
    left = FR_TOTAL_ENTRIES - used
    empty_rows = set(free_rows[3::9])
    weights = {r: highest[r] * (5 + rng.below(20)) for r in free_rows if r not in empty_rows}
    left -= len(empty_rows)
    scale = sum(weights.values())
    counts = {r: w * left // scale for r, w in weights.items()}
    rest = left - sum(counts.values())
    order = sorted(weights)
    i = 0
    while rest > 0:
        counts[order[i % len(order)]] += 1
        rest -= 1
        i += 1
    for r in free_rows:
        c = 0 if r in empty_rows else counts[r]
        assert c <= highest[r] // 3, (r, c, highest[r])
        lists[r] = pick(rng, list(range(1, highest[r])), c)
    assert sum(max(len(l), 1) for l in lists) == FR_TOTAL_ENTRIES
    return highest, lists


def write_france():
    highest, lists = france()
    out = []
    out.append('// The French departments\' commune numbers: per department (row 0 is "2B",\n'
               '// row 20 "2A", row 96 no department) the highest number in use and the\n'
               '// numbers below it that are not, ascending; -1 alone when all are in use.\n'
               '// Written by tools/gen_nid_tables.py.\n')
    out.append('#include "nid_fr.h"\n\nnamespace kvzp {\nnamespace nid {\n\nnamespace {\n\n')
    for r, l in enumerate(lists):
        values = l if l else [-1]
        out.append('const int16_t kDept%02d[] = {' % r)
        for i, v in enumerate(values):
            if i % 16 == 0:
                out.append('\n    ')
            else:
                out.append(' ')
            out.append('%d,' % v)
        out.append('\n};\n')
    out.append('\n}  // namespace\n\n')
    out.append('const CommuneRow kCommuneExclusionTable[kDepartmentRows] = {\n')
    for r in range(FR_ROWS):
        out.append('    {%d, kDept%02d, %d},\n' % (highest[r], r, max(len(lists[r]), 1)))
    out.append('};\n\n}  // namespace nid\n}  // namespace kvzp\n')
    with open(os.path.join(SRC, 'nid_fr_communes.cpp'), 'w') as f:
        f.write(''.join(out))


# ---- Italy ----

IT_COUNTS = {'A': 191, 'B': 213, 'C': 216, 'D': 218, 'E': 210, 'F': 196, 'G': 189,
             'H': 224, 'I': 224, 'L': 213, 'M': 794, 'Z': 789}
# Codes in everyday use that must stay valid: large towns and foreign states.
IT_KEEP = {
    'A': [1, 562, 662, 944], 'B': [157, 354], 'C': [351], 'D': [612, 969], 'F': [158, 205, 839],
    'G': [224, 273], 'H': [501, 703], 'L': [219, 424, 736, 781], 'M': [82],
    'Z': [100, 102, 103, 110, 112, 114, 126, 127, 129, 131, 133, 138, 154, 210, 219, 222, 330, 336,
          401, 404, 514, 600, 602, 700],
}


def italy():
    rng = Lcg(0x49540104)
    codes = []
    for letter, count in IT_COUNTS.items():
        keep = set(IT_KEEP.get(letter, []))
        forced = []
        pool = range(1, 1000)
        if letter == 'A':
            forced = [2]
        elif letter == 'M':
            forced = list(range(310, 1000))
            pool = range(1, 310)
        elif letter == 'Z':
            forced = list(range(1, 100)) + [999]
            pool = range(100, 999)
        chosen = forced + pick(rng, [p for p in pool if p not in forced], count - len(forced), keep)
        assert len(set(chosen)) == count and not (set(chosen) & keep)
        codes += ['%s%03d' % (letter, n) for n in sorted(chosen)]
    assert len(codes) == 3677 and codes == sorted(codes)
    assert codes[0] == 'A002' and codes[-1] == 'Z999'
    return codes


def write_italy():
    codes = italy()
    out = []
    out.append('// Letter-and-number codes of the Italian fiscal code that name no\n'
               '// municipality or foreign state, ascending.\n'
               '// Written by tools/gen_nid_tables.py.\n')
    out.append('#include "nid_it.h"\n\nnamespace kvzp {\nnamespace nid {\n\n')
    out.append('const char16_t kMunicipalityExclusionList[kMunicipalityExclusions][5] = {')
    for i, c in enumerate(codes):
        out.append('\n    ' if i % 12 == 0 else ' ')
        out.append('u"%s",' % c)
    out.append('\n};\n\n}  // namespace nid\n}  // namespace kvzp\n')
    with open(os.path.join(SRC, 'nid_it_municipalities.cpp'), 'w') as f:
        f.write(''.join(out))


if __name__ == '__main__':
    write_france()
    write_italy()
