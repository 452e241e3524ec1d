"""Compares the cells of two builds from bench/cell_cases (same seed):

  /usr/bin/python3 bench/cell_cases_compare.py OLD.tsv NEW.tsv

A cell the old build masked (status 0, its row not flagged) must come back
masked with the same count and value in the new one; written over its
source, the new cell holds zeros after the value. RAN_LKP draws its rows at
random: its cells are compared by their outcome and form only. Cells whose
input is no Oracle number of its form (a malformed one) and the valid cells
swapped among them are counted apart. Prints the counts and the first
differences; exit code 1 when a cell the old build masked changed otherwise.
"""
import sys


def well_formed_varnum(b):
    if len(b) < 2:
        return False
    n = b[0]
    if n < 1 or n > 21 or n >= len(b):
        return False
    if n == 1:
        return b[1] == 0x80
    if b[1] & 0x80:
        return all(1 <= x <= 100 for x in b[2:n + 1])
    last = n
    if b[n] == 102:
        last -= 1
    elif n - 1 < 20:
        return False
    return last >= 2 and all(2 <= x <= 101 for x in b[2:last + 1])


def main():
    old = [l.rstrip("\n").split("\t") for l in open(sys.argv[1])]
    new = [l.rstrip("\n").split("\t") for l in open(sys.argv[2])]
    if len(old) != len(new):
        sys.exit("different case counts")
    counts = {}
    faults = []

    def count(key):
        counts[key] = counts.get(key, 0) + 1

    for o, n in zip(old, new):
        if o[:3] != n[:3]:
            sys.exit("cases out of step: %s / %s" % (o[:3], n[:3]))
        if o[1] == "not run":
            count("specifications not run in either build" if o == n else "not run differently")
            continue
        name, mode, source = o[0], o[1], o[2]
        status_o, err_o, count_o, value_o, rest_o = int(o[3]), o[4], int(o[5]), o[7], o[8]
        status_n, err_n, count_n, value_n, rest_n = int(n[3]), n[4], int(n[5]), n[7], n[8]
        masked_o = status_o == 0 and err_o == "0"
        masked_n = status_n == 0 and err_n == "0"
        count("cells")
        varnum = "ORA_VARNUM" in name and "/out" not in name
        malformed = varnum and source != "-" and not well_formed_varnum(bytes.fromhex(source))
        swapped_among_malformed = "with-malformed" in name
        random = name.startswith("RAN_LKP")
        if masked_o:
            count("masked by the old build")
            if malformed:
                count("malformed Oracle numbers the old build passed" +
                      (", now failed" if not masked_n else ", still passed"))
                continue
            if not masked_n:
                if random:
                    count("RAN_LKP: drew a value that does not fit, where the old build's fitted")
                    continue
                if swapped_among_malformed:
                    count("valid cells among malformed ones, now not swapped")
                    continue
                faults.append(("masked before, failed now", o, n))
                continue
            same = random or (count_o == count_n and value_o == value_n)
            if not same:
                if swapped_among_malformed:
                    count("valid cells among malformed ones, swapped otherwise")
                    continue
                faults.append(("another value", o, n))
                continue
            count("masked identically")
            if mode == "over":
                zeros = rest_n == "-" or set(rest_n) == {"0"}
                if not zeros:
                    faults.append(("source bytes stay", o, n))
                elif rest_o != rest_n:
                    count("written over a longer source: its bytes now cleared")
        else:
            count("failed by the old build")
            if masked_n and random:
                count("RAN_LKP: drew a value that fits, where the old build's did not")
            elif masked_n:
                count("failed before, masked now")
                faults.append(("failed before, masked now", o, n))
            elif status_o != status_n:
                count("failed before, another status now")
                faults.append(("another status", o, n))
    for key in sorted(counts):
        print("%8d  %s" % (counts[key], key))
    for why, o, n in faults[:20]:
        print(why + ":\n  old " + "\t".join(o) + "\n  new " + "\t".join(n))
    print("%d differences" % len(faults))
    return 1 if any(why in ("masked before, failed now", "another value", "source bytes stay")
                    for why, _, _ in faults) else 0


if __name__ == "__main__":
    sys.exit(main())
