#!/usr/bin/python3
"""The hider of connection texts over generated texts, in two or more builds.

  /usr/bin/python3 bench/hide_compare.py cases REV [REV...] [--show N]
  /usr/bin/python3 bench/hide_compare.py cost REV [REV...]

A REV is a git revision of this repository, or WORK for the work tree. For
each, bench/hide_driver.cpp is built against that revision's hider (with
the flags of a RelWithDebInfo build) in a temporary folder.

cases: every generated text runs through each build. A text is right when
no piece of three characters of its password shows in the hidden text, nor
in a message that repeats the password alone (as the text holds it, and
without the quotes, braces or blanks at its ends) hidden with the secrets
the hider recorded. Prints, per family and in all, the texts right in each
build, the changed outputs, and the texts right in the first build and
wrong in a later one (with up to --show examples of each kind).

  family  what varies
  quoted  Oracle user/"password" forms x ways of writing the user x places
          x special characters at the start, middle or end x closed, never
          closed or unquoted
  wraps   where an opener (' " { ( [) stands and closes relative to the
          part's user, separator, password and '@': before each, inside the
          password, never; x white space around each delimiter x places
  spaced  white space between the '/' and an Oracle quote, in the keys that
          show their value, the user plain, quoted or braced
  repeat  a construct repeated many times (the bench's shapes)

cost: callgrind's instructions per call of each bench shape (as
bench/hide_bench.cpp builds them) at 8 KB, 64 KB and 1 MB, per build, and
each build's ratio to the first, and the most memory one call holds at
once per byte of the text; a build whose cost per byte doubles
from 8 to 64 KB is not run at 1 MB ("-"). The drivers are built with the
flags the project's libraries are built with. Not a CI test.
"""
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
SOURCE = "common/src/kvzp_hidepasswords.cpp"
HEADER = "common/include/kvzp_hidepasswords.h"


def build(rev, folder):
    """The driver built against `rev`'s hider, in `folder`."""
    os.makedirs(folder, exist_ok=True)
    for path in (SOURCE, HEADER):
        target = os.path.join(folder, os.path.basename(path))
        if rev == "WORK":
            shutil.copyfile(os.path.join(ROOT, path), target)
        else:
            with open(target, "wb") as f:
                f.write(subprocess.run(["git", "-C", ROOT, "show", f"{rev}:{path}"], check=True,
                                       stdout=subprocess.PIPE).stdout)
    driver = os.path.join(folder, "hide_driver")
    subprocess.run(["g++", "-std=c++17", "-O2", "-g", "-DNDEBUG", "-fPIC", "-fvisibility=hidden",
                    "-fvisibility-inlines-hidden", "-I", folder, "-I",
                    os.path.join(ROOT, "common/include"), "-o", driver, os.path.join(HERE, "hide_driver.cpp"),
                    os.path.join(folder, "kvzp_hidepasswords.cpp")], check=True)
    return driver


def units(text):
    return text.encode("utf-16-le")


def pack(texts):
    out = [struct.pack("<I", len(texts))]
    for t in texts:
        b = units(t)
        out.append(struct.pack("<I", len(b) // 2))
        out.append(b)
    return b"".join(out)


def run_cases(driver, records):
    """Each record's texts hidden: [hidden connection, hidden messages..., secrets...]."""
    data = b"".join(pack([r["text"]] + r["messages"]) for r in records)
    out = subprocess.run([driver, "cases"], input=data, stdout=subprocess.PIPE, check=True).stdout
    results, at = [], 0
    for _ in records:
        (count,) = struct.unpack_from("<I", out, at)
        at += 4
        texts = []
        for _ in range(count):
            (n,) = struct.unpack_from("<I", out, at)
            at += 4
            texts.append(out[at:at + 2 * n].decode("utf-16-le", "surrogatepass"))
            at += 2 * n
        results.append(texts)
    return results


# White space a user may type between two delimiters.
SPACES = [" ", "  ", "\t", "\n", "\r", "\v", "\f", "\u00a0", "\u3000", " \t"]
OPENERS = {"'": "'", '"': '"', "{": "}", "(": ")", "[": "]"}
EDGES = " \t\r\n\v\f\u00a0\u3000'\"{}()[]"


def braced(part):
    return part.replace("}", "}}")


def put(place, part):
    """The part in its place ('%'); inside a braced value its closers doubled."""
    at = place.index("%")
    inside = place[:at].count("{") > place[:at].count("}")
    return place[:at] + (braced(part) if inside else part) + place[at + 1:]


def record(family, text, password, wrapped=True, plain=None):
    """A text whose password is `password` as the text holds it: checked in
    the text and in a message that repeats it, and when `wrapped` (quotes,
    braces or blanks at its ends are not the password's) without them in a
    message of its own; `plain` is the password without any wrap in it, as
    a shell would give it."""
    raw = password.strip("".join(SPACES))
    stripped = password.strip(EDGES) if wrapped else raw
    checks = [("ERR " + raw + " END", raw)]
    if stripped != raw:
        checks.append(("ERR " + stripped + " END", stripped))
    if plain is not None and plain not in (raw, stripped):
        checks.append(("ERR " + plain + " END", plain))
    return {"family": family, "text": text, "password": raw, "messages": [m for m, _ in checks],
            "secrets": [s for _, s in checks]}


def quoted_family():
    forms = ["$/%", "$/%@orcl", "$/%@//h:1521/svc", "/%", "(DESCRIPTION=(HOST=h))/$/%",
             "(DESCRIPTION=(HOST=h))/$/%@db"]
    users = ["scott", '"scott"', "'scott'", "{scott}", '"sc;o""tt"', "{s/c;o}}tt}", "'sc@ott' ", '"sc(ott"',
             '"sc/ott"', "{sc:ott}", "'sc/o:tt'"]
    places = ["%", "%;DSN=x", "DSN=x;%;UID=u", "x;%", "DSN=x;UID=%", "DSN=x;SERVER={%}", "scott/Tig3r@db;%",
              "%;PWD=Sx4Jq7Zv", "DSN=x;USER=%;PORT=1", "DSN=x;SERVER={UID=%};PORT=1", "Driver={x};%",
              "%;DATABASE=d", "DSN={%}", "DSN=x;Extra=%"]
    specials = ["@", ";", ",", "(", ")", "=", "/", ":", "{", "}", "'", " ", '""', "[", "]"]
    for form in forms:
        for user in users:
            if "$" not in form and user != users[0]:
                continue
            for place in places:
                for special in specials:
                    for password in (special + "Qx7Vb9Kw", "Qx7V" + special + "b9Kw", "Qx7Vb9Kw" + special):
                        for quote, closer in (('"', '"'), ('"', ""), ("", "")):
                            part = form.replace("$", user).replace("%", quote + password + closer)
                            text = put(place, part)
                            r = record("quoted", text, password, wrapped=False)
                            # A quote never closed holds the rest of the text:
                            # no password of its own to repeat alone.
                            if quote and not closer:
                                r["messages"], r["secrets"] = [], []
                            yield r


def wraps_family():
    # A part: user, separator, password, '@' and identifier, as slots an
    # opener or its closer can stand in.
    bases = [("scott", "/", "Tig3rQx9", "@", "orcl"), ("scott", ":", "Tig3rQx9", "@", "dbhost"),
             ("scott", "/", "Tig3rQx9", "@", "//dbhost:1521/ORCL"), ("scott", "/", "Tig3rQx9", "", ""),
             ("", "/", "Tig3rQx9", "@", "orcl"), ("sys", "/", "Tig3rQx9", "@", "orcl as sysdba")]
    # Slots: 0 before the user, 1 before the separator, 2 after it, 3 inside
    # the password, 4 before the '@', 5 after it, 6 the end of the part.
    spacing = [("", "", "", "")] + [("", s, "", "") for s in SPACES] + [(" ", " ", "", ""), ("", "", " ", " ")]
    places = ["%", "DSN=x;%", "%;DATABASE=d", "Driver={x};%", "DSN={%}", "DSN=x;UID=%", "DSN=x;UID=%;PORT=1",
              "DSN=x;Extra=%", "DSN=x;SERVER={UID=%};PORT=1", "%;PWD=Sx4Jq7Zv"]
    pairs = [(None, None, None)]
    for opener, closer in OPENERS.items():
        for at in range(6):
            for close in list(range(at + 1, 7)) + [None]:
                pairs.append((opener, at, close))
    for user, sep, password, at_sign, ident in bases:
        for before_sep, after_sep, before_at, after_at in spacing:
            if not at_sign and (before_at or after_at):
                continue
            for opener, at, close in pairs:
                slots = [""] * 7
                if opener is not None:
                    slots[at] += opener
                    if close is not None:
                        slots[close] += OPENERS[opener]
                head, tail = password[:3], password[3:]
                pw = after_sep + slots[2] + head + slots[3] + tail + slots[4]
                part = (slots[0] + user + slots[1] + before_sep + sep + pw + before_at + at_sign + after_at + slots[5]
                        + ident + slots[6])
                for place in places:
                    # A quote or brace that wraps the part or its password
                    # and closes inside the password, as a shell takes it.
                    shell = opener in ("'", '"', "{") and at in (0, 2) and close == 3
                    yield record("wraps", put(place, part), pw, plain=password if shell else None)


def spaced_family():
    keys = ["UID", "USER", "USERNAME", "User ID", "USER_ID", "SERVER", "SERVERNAME", "DATABASE", "DB", "DSN"]
    users = ["scott", '"scott"', "'scott'", "{scott}"]
    passwords = ["Pa;ss9Kw", "P@ss;9Kw", "Pa,ss9Kw", "Pa=ss9Kw"]
    tails = ["@orcl", "", "@orcl;DATABASE=d", ";PORT=1"]
    for key in keys:
        for user in users:
            for space in SPACES:
                for password in passwords:
                    for tail in tails:
                        for closer in ('"', ""):
                            text = f"DSN=KVZPNONE;{key}={user}/{space}\"{password}{closer}{tail}"
                            r = record("spaced", text, password)
                            if not closer:
                                r["messages"], r["secrets"] = [], []
                            yield r
                        # And as a part of its own.
                        text = f"DSN=KVZPNONE;{user}/{space}\"{password}\"{tail}"
                        yield record("spaced", text, password)


def repeat_family():
    shapes = [("DSN=NODSN;", 'UID=a/"Tig3rQx9;', ""), ("PWD={", 'UID=a/"Tig3rQx9;', "}"),
              ("DSN=NODSN;", 'UID="a"/"Tig3rQx9;', ""), ("", "'a/Tig3rQx9@db';", ""),
              ("", '"a/Tig3rQx9"@db;', ""), ("DSN=x;", "UID=a/ \"Tig3rQx9;", ""), ("", "{a/Tig3rQx9};", "")]
    for head, part, tail in shapes:
        for count in (1, 2, 3, 50, 400):
            yield record("repeat", head + part * count + tail, "Tig3rQx9")


FAMILIES = [quoted_family, wraps_family, spaced_family, repeat_family]


def pieces(password):
    return [password[i:i + 3] for i in range(len(password) - 2)]


def right(rec, result):
    """No piece of the password shows in the text or in a message."""
    if any(p in result[0] for p in pieces(rec["password"])):
        return False
    return not any(p in shown for shown, secret in zip(result[1:], rec["secrets"]) for p in pieces(secret))


def escape(text):
    return text.encode("unicode_escape").decode("ascii")


def cases(revs, show):
    records, seen = [], set()
    for family in FAMILIES:
        for r in family():
            if r["text"] not in seen:
                seen.add(r["text"])
                records.append(r)
    with tempfile.TemporaryDirectory() as tmp:
        drivers = [build(rev, os.path.join(tmp, str(i))) for i, rev in enumerate(revs)]
        results = [run_cases(d, records) for d in drivers]
    names = [f.__name__.replace("_family", "") for f in FAMILIES] + ["all"]
    print(f"{len(records)} distinct texts")
    header = ["family", "texts"] + [f"right {r}" for r in revs]
    for r in revs[1:]:
        header += [f"changed {revs[0]}->{r}", f"right->wrong {revs[0]}->{r}"]
    print("\t".join(header))
    examples = {}
    for name in names:
        idx = [i for i, r in enumerate(records) if name == "all" or r["family"] == name]
        row = [name, str(len(idx))]
        rights = [[right(records[i], res[i]) for i in idx] for res in results]
        row += [str(sum(x)) for x in rights]
        for k in range(1, len(revs)):
            changed = sum(1 for j, i in enumerate(idx) if results[0][i] != results[k][i])
            worse = [i for j, i in enumerate(idx) if rights[0][j] and not rights[k][j]]
            row += [str(changed), str(len(worse))]
            if name == "all":
                examples[f"right in {revs[0]}, wrong in {revs[k]}"] = worse
        if name == "all":
            examples[f"wrong in {revs[-1]}"] = [i for j, i in enumerate(idx) if not rights[-1][j]]
        print("\t".join(row))
    for what, idx in examples.items():
        if not idx or show == 0:
            continue
        print(f"\n{what}: {len(idx)}")
        for i in idx[:show]:
            r = records[i]
            print("  " + escape(r["text"]))
            for k, rev in enumerate(revs):
                print(f"    {rev}: " + " | ".join(escape(t) for t in results[k][i][:1 + len(r["messages"])]))
    return 0


COST_SHAPES = ["names", "keyless", "keyed", "braces", "long", "quoted", "cut", "cutbraced", "cutusers"]
COST_SIZES = [(8 << 10, 40), (64 << 10, 6), (1 << 20, 1)]


def peak(driver, shape, size):
    """The most memory one call holds at once (what it returns included)."""
    out = subprocess.run([driver, "cost", shape, str(size // 2), "1"], check=True, stdout=subprocess.PIPE, text=True)
    return int(out.stdout.split()[0])


def instructions(driver, shape, size, calls):
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "cg.out")
        subprocess.run(["valgrind", "--tool=callgrind", f"--callgrind-out-file={out}",
                        "--toggle-collect=KvzpHidePasswords*", driver, "cost", shape, str(size // 2), str(calls)],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        with open(out) as f:
            for line in f:
                m = re.match(r"summary: (\d+)", line) or re.match(r"totals: (\d+)", line)
                if m:
                    return int(m.group(1)) / calls
    raise RuntimeError("no count from callgrind")


def cost(revs):
    with tempfile.TemporaryDirectory() as tmp:
        drivers = [build(rev, os.path.join(tmp, str(i))) for i, rev in enumerate(revs)]
        print("\t".join(["shape", "bytes"] + [f"instr/byte {r}" for r in revs] + [f"{r}/{revs[0]}" for r in revs[1:]]
                        + [f"peak/byte {r}" for r in revs] + [f"peak {r}/{revs[0]}" for r in revs[1:]]))
        for shape in COST_SHAPES:
            per_byte = [[] for _ in drivers]
            for size, calls in COST_SIZES:
                counts = []
                for k, d in enumerate(drivers):
                    # A build whose cost per byte doubled from the
                    # first size to the second is not run at the largest.
                    grown = len(per_byte[k]) == 2 and per_byte[k][1] > 2 * per_byte[k][0]
                    counts.append(None if grown else instructions(d, shape, size, calls))
                    per_byte[k].append(None if grown else counts[-1] / size)
                peaks = [None if c is None else peak(d, shape, size) for c, d in zip(counts, drivers)]
                row = [shape, str(size)] + ["-" if c is None else f"{c / size:.1f}" for c in counts]
                row += ["-" if c is None or counts[0] is None else f"{c / counts[0]:.3f}" for c in counts[1:]]
                row += ["-" if p is None else f"{p / size:.2f}" for p in peaks]
                row += ["-" if p is None or peaks[0] is None else f"{p / peaks[0]:.3f}" for p in peaks[1:]]
                print("\t".join(row), flush=True)
    return 0


def main(argv):
    show = 10
    if "--show" in argv:
        k = argv.index("--show")
        show = int(argv[k + 1])
        del argv[k:k + 2]
    if len(argv) < 3 or argv[1] not in ("cases", "cost"):
        sys.exit(__doc__)
    return cases(argv[2:], show) if argv[1] == "cases" else cost(argv[2:])


if __name__ == "__main__":
    sys.exit(main(sys.argv))
