"""Fails when a program or shared library under the given directories has an
RPATH or RUNPATH entry that the loader would read from the working directory:
an empty entry or a relative one. Absolute and $ORIGIN entries pass; with
--origin-only (an installed tree) only $ORIGIN entries do.

  check_runpath.py [--origin-only] DIR...
"""
import os
import re
import subprocess
import sys


def elf_linked(path):
    """True for an ELF program or shared library (not an object file)."""
    try:
        with open(path, "rb") as f:
            head = f.read(18)
    except OSError:
        return False
    return len(head) == 18 and head[:4] == b"\x7fELF" and int.from_bytes(head[16:18], "little") in (2, 3)


def main():
    bad, seen = [], 0
    args = sys.argv[1:]
    origin_only = "--origin-only" in args
    for top in [a for a in args if a != "--origin-only"]:
        for root, _, files in os.walk(top):
            for name in files:
                path = os.path.join(root, name)
                if os.path.islink(path) or not elf_linked(path):
                    continue
                seen += 1
                out = subprocess.run(["readelf", "-d", path], capture_output=True, text=True).stdout
                for kind, value in re.findall(r"\((RPATH|RUNPATH)\)\s+Library r(?:un)?path: \[(.*)\]", out):
                    for entry in value.split(":"):
                        origin = entry.startswith("$ORIGIN") or entry.startswith("${ORIGIN}")
                        if not (origin or (entry.startswith("/") and not origin_only)):
                            bad.append(f"{path}: {kind} [{value}] has the entry {entry!r}")
    if seen == 0:
        print("FAIL: no program or library found")
        return 1
    for line in bad:
        print("FAIL:", line)
    if bad:
        return 1
    print(f"{seen} programs and libraries: no empty or relative RUNPATH entry"
          + (", only $ORIGIN ones" if origin_only else ""))
    return 0


if __name__ == "__main__":
    sys.exit(main())
