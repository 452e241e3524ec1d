#!/usr/bin/python3
"""kvzp_mask's hint after non-ASCII text, through two builds.

  /usr/bin/python3 bench/hint_twins.py OLD_KVZP_MASK NEW_KVZP_MASK

Every case of the hint's table (cli/tests/syntax_hints.py) with a text of
three characters, ASCII and of each UTF-8 width, in each place the table
puts it: before the error on its line, and on a line before or after it.
A twin is right when it gets what its ASCII twin gets through the same
build (the exit code and every line, the hint's column counted in
characters). Also every case after a byte-order mark, which the parser
does not count: right when it gets what the case gets. Prints the counts:
twins, right before and after (by width), right to wrong, and the wrong
ones by what is wrong (the column, the advice lost, another advice). Not a
CI test.
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "cli", "tests"))
import syntax_hints  # noqa: E402


def results(host):
    """{(case, placement, width): (right, what is wrong)}, and the ASCII twins' results."""
    env = dict(os.environ, KVZPTRC="0")
    out, ascii_twins = {}, {}
    for spec, _, where, first, ascii_twin, base, twins in syntax_hints.twins(host, env):
        ascii_twins[ascii_twin] = base
        for width, twin, got in twins:
            wrong = []
            if got != base:
                if syntax_hints.place(got[1]) != syntax_hints.place(base[1]):
                    wrong.append("column")
                mine, theirs = syntax_hints.advice(got[1]) or "", syntax_hints.advice(base[1])
                if mine != theirs:
                    wrong.append("advice lost" if mine == "" else "another advice")
                wrong = wrong or ["other text"]
            out[(spec, where, width)] = (got == base, wrong, first)
    return out, ascii_twins


def main():
    old, old_ascii = results(sys.argv[1])
    new, new_ascii = results(sys.argv[2])
    print(f"ASCII twins: {len(new_ascii)}, the same through both builds: "
          f"{sum(old_ascii.get(k) == v for k, v in new_ascii.items())}")
    for group, first in [("before the error on its line", True), ("on a line before or after the error", False)]:
        print(f"twins {group}: {sum(f == first for *_, f in new.values())} "
              f"(old build: {sum(f == first for *_, f in old.values())})")
        for name, res in [("old", old), ("new", new)]:
            mine = {k: v for k, v in res.items() if v[2] == first}
            wrong = [w for ok, w, _ in mine.values() if not ok]
            kinds = {k: sum(k in w for w in wrong) for k in ["column", "advice lost", "another advice", "other text"]}
            widths = ", ".join(f"{w} {sum(ok for (_, _, width), (ok, _, _) in mine.items() if width == w)}"
                               for w, _ in syntax_hints.TEXTS)
            print(f"  {name}: right {len(mine) - len(wrong)} ({widths}), wrong {len(wrong)} "
                  f"({', '.join(f'{k} {n}' for k, n in kinds.items())})")
    marks = {}
    for name, host in [("old", sys.argv[1]), ("new", sys.argv[2])]:
        env = dict(os.environ, KVZPTRC="0")
        marks[name] = {spec: got == after for spec, got, after in syntax_hints.marked(host, env)}
        print(f"a byte-order mark before the text, {name}: right {sum(marks[name].values())} of {len(marks[name])}")
    broken = [k for k, (ok, _, _) in old.items() if ok and not new.get(k, (False,))[0]]
    broken += [(k, "byte-order mark") for k, ok in marks["old"].items() if ok and not marks["new"].get(k)]
    print(f"right before, wrong now: {len(broken)}")
    for k in broken:
        print("  ", k)


if __name__ == "__main__":
    main()
