#!/usr/bin/python3
"""The hider of connection texts over generated texts, in two or more builds.

  /usr/bin/python3 bench/hide_compare.py cases REV [REV...] [--show N] [--harmless REV]
  /usr/bin/python3 bench/hide_compare.py cost REV [REV...]

A REV is a git revision of this repository, WORK for the work tree, or a
folder holding a kvzp_hidepasswords.cpp and .h of its own (a trial). For
each, bench/hide_driver.cpp is built against that revision's hider (with
the flags of a RelWithDebInfo build) in a temporary folder.

cases: every generated text runs through each build. A text is right when
no piece of three characters of its password shows in the hidden text, nor
in a message that repeats the password alone (as the text holds it, and
without the quotes, braces or blanks at its ends) hidden with the secrets
the hider recorded. A text of the paths family has a harmless value
instead: it is right when the value shows whole in the hidden text and a
message holding it comes back as it was. Prints, per family and in all,
the texts right in each build, the changed outputs, the texts right in the
first build and wrong in a later one, then the texts right in each
earlier build after the first and wrong in the last, and those right in
any earlier build and wrong in the last (with up to --show examples of
each kind).

Then, against the build --harmless names (by default the second of three
or more, else the first; built as well when not among the REVs), what the
last build over-hides in the texts that have a password: the texts with a
character the last build stars and the other shows outside every place of
the password (as the text holds it, and without its wraps), and the count
of such characters, in all and outside the part in its place (the place's
own keys and values, such as DSN=x or ;DATABASE=d); and the messages in
which the last build stars a character the other shows, the texts with
any, and those messages where such a character lies outside the password
and the message's secret (with up to --show examples of over-hidden texts,
in all and outside the part).

  family    what varies
  quoted    Oracle user/"password" forms x ways of writing the user x places
            x special characters at the start, middle or end x closed, never
            closed or unquoted
  wraps     where an opener (' " { ( [) stands and closes relative to the
            part's user, separator, password and '@': before each, inside the
            password, never; x white space around each delimiter x places
  spaced    white space between the '/' and an Oracle quote, in the keys that
            show their value, the user plain, quoted or braced
  repeat    a construct repeated many times (the bench's shapes)
  alphabet  each character the hider's rules branch on (quotes, braces,
            brackets, parentheses, = @ / : ; and white space; U+200B too) at
            every place of the user and of the password of wraps' parts, and
            each ordered pair of them at the ends and the middle of the user
            and of the password x wraps' places
  paths     file paths as the values of harmless keys that name no user
            x places: they must stay shown (a value in braces is a list of
            its own, where /password is a password)
  inside    each text a rule shows (a path, //host[:port]/service, a
            descriptor, a name; a harmless key's value or a part of its own)
            x each form that hides a password (/pw, Oracle quotes closed,
            cut by a ';' or never closed, //h/s/pw, user/pw, password keys)
            after it, inside it, or after a blank, ? & , ; or ( in it x
            places; left out where the password would be only more of a path
            that is shown whole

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
        elif os.path.isdir(rev):  # a folder holding a hider of its own (a trial)
            shutil.copyfile(os.path.join(rev, os.path.basename(path)), target)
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
    return put_span(place, part)[0]


def put_span(place, part):
    """put(), and where the part stands in the text: (text, start, end)."""
    at = place.index("%")
    inside = place[:at].count("{") > place[:at].count("}")
    held = braced(part) if inside else part
    return place[:at] + held + place[at + 1:], at, at + len(held)


def record(family, text, password, wrapped=True, plain=None, span=None):
    """A text whose password is `password` as the text holds it: checked in
    the text and in a message that repeats it, and when `wrapped` (quotes,
    braces or blanks at its ends are not the password's) without them in a
    message of its own; `plain` is the password without any wrap in it, as
    a shell would give it. `span` is where the part stands in the text
    (what lies outside it is the place's own keys and values)."""
    raw = password.strip("".join(SPACES))
    stripped = password.strip(EDGES) if wrapped else raw
    checks = [("ERR " + raw + " END", raw)]
    if stripped != raw:
        checks.append(("ERR " + stripped + " END", stripped))
    if plain is not None and plain not in (raw, stripped):
        checks.append(("ERR " + plain + " END", plain))
    return {"family": family, "text": text, "password": raw, "messages": [m for m, _ in checks],
            "secrets": [s for _, s in checks], "span": span}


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
                            text, start, end = put_span(place, part)
                            r = record("quoted", text, password, wrapped=False, span=(start, end))
                            # A quote never closed holds the rest of the text:
                            # no password of its own to repeat alone.
                            if quote and not closer:
                                r["messages"], r["secrets"] = [], []
                            yield r


# A part: user, separator, password, '@' and identifier.
PARTS = [("scott", "/", "Tig3rQx9", "@", "orcl"), ("scott", ":", "Tig3rQx9", "@", "dbhost"),
         ("scott", "/", "Tig3rQx9", "@", "//dbhost:1521/ORCL"), ("scott", "/", "Tig3rQx9", "", ""),
         ("", "/", "Tig3rQx9", "@", "orcl"), ("sys", "/", "Tig3rQx9", "@", "orcl as sysdba")]
PART_PLACES = ["%", "DSN=x;%", "%;DATABASE=d", "Driver={x};%", "DSN={%}", "DSN=x;UID=%", "DSN=x;UID=%;PORT=1",
               "DSN=x;Extra=%", "DSN=x;SERVER={UID=%};PORT=1", "%;PWD=Sx4Jq7Zv"]


def wraps_family():
    # The parts as slots an opener or its closer can stand in: 0 before the
    # user, 1 before the separator, 2 after it, 3 inside the password, 4
    # before the '@', 5 after it, 6 the end of the part.
    bases, places = PARTS, PART_PLACES
    spacing = [("", "", "", "")] + [("", s, "", "") for s in SPACES] + [(" ", " ", "", ""), ("", "", " ", " ")]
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
                    text, start, end = put_span(place, part)
                    yield record("wraps", text, pw, plain=password if shell else None, span=(start, end))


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


# Every character the hider's rules branch on, and U+200B, which is no
# white space.
ALPHABET = "'\"{}()[]=@/:; \t\n\r\v\f\u00a0\u3000\u200b"


def alphabet_family():
    for user, sep, password, at_sign, ident in PARTS:
        # (in the password, at, what): each character at every place of the
        # user and of the password, each ordered pair at their ends and
        # middles.
        edits = [(False, at, c) for c in ALPHABET for at in range(len(user) + 1)]
        edits += [(True, at, c) for c in ALPHABET for at in range(len(password) + 1)]
        ends = sorted({(False, 0), (False, (len(user) + 1) // 2), (False, len(user)), (True, 0),
                       (True, len(password) // 2), (True, len(password))})
        edits += [(inside, at, a + b) for inside, at in ends for a in ALPHABET for b in ALPHABET]
        for inside, at, what in edits:
            u, pw = user, password
            if inside:
                pw = pw[:at] + what + pw[at:]
            else:
                u = u[:at] + what + u[at:]
            part = u + sep + pw + at_sign + ident
            for place in PART_PLACES:
                text, start, end = put_span(place, part)
                r = record("alphabet", text, pw, span=(start, end))
                # A quote after the separator that never closes holds the
                # rest of the text, as in quoted_family.
                if r["password"].startswith('"') and r["password"].count('"') == 1:
                    r["messages"], r["secrets"] = [], []
                yield r


PATH_KEYS = ["DATABASE", "Database", "DB", "DBQ", "SERVER", "HOST", "DSN", "SERVICE", "Initial Catalog",
             "SERVICE_NAME", "SID", "SCHEMA", "FILEDSN"]
PATHS = ["/towns.db", "/data/", "/data/towns.db", "/data/my towns.db", "/data/towns (2).db", "/data/town's.db",
         "/home/u/db#1", "/tmp", "/srv", "/data/a=b.db", "/data/[x].db", "/data/{x}.db", "/data/a:b.db",
         "/d\u00e9j\u00e0/x.db", "/data/my towns (2).db"]
PATH_PLACES = ["DSN=x;K=%", "K=%;PWD=Sx4Jq7Zv", "DSN=x;K=%;UID=scott", "Driver={x};K=%;PORT=1"]


def shown_record(family, text, shown):
    """A text whose value `shown` must stay shown, and a message holding it
    that the secrets must leave as it is."""
    return {"family": family, "text": text, "shown": shown, "messages": ["ERR " + shown + " END"], "secrets": []}


def paths_family():
    for key in PATH_KEYS:
        for path in PATHS:
            for place in PATH_PLACES:
                yield shown_record("paths", place.replace("K=%", key + "=" + path), path)


# Texts a rule shows, and whether one stands as a part of its own too (a
# /name alone is a /password).
INSIDE_SHAPES = [("/data/towns.db", True), ("/data/", False), ("/tmp", False), ("/srv", False),
                 ("//dbhost:1521/ORCL", True), ("//h/s", True), ("(DESCRIPTION=(ADDRESS=(HOST=/tmp)))", True),
                 ("orcl", True), ("KVZPNONE", True)]
INSIDE_KEYS = ["DSN=", "DRIVER=", "SERVER=", "Server=", "HOST=", "PORT=", "DATABASE=", "Database=", "DB=", "DBQ=",
               "dbq=", "Initial Catalog=", "SERVICE_NAME=", "SID=", "SCHEMA=", "FILEDSN=", "Database = ", "HOST =",
               "DBQ= "]
# Each form that hides a password ('%'), and how it reads.
INSIDE_FORMS = [("/%", "slash"), ('/"%"', "quote"), ('/ "%"', "quote"), ('/"%', "open"), ("//h/s/%", "easy"),
                ("//h:1521/s/%", "easy"), ("scott/%", "user"), ("PWD=%", "key"), ("password=%", "key"),
                ("Password = %", "key"), ("pass=%", "key"), ("passwd=%", "key")]
INSIDE_GLUES = ["", " ", "?", "&", ",", ";", "("]
INSIDE_PLACES = ["%", "DSN=x;%", "%;PORT=1"]


def inside_spots(shape):
    """Where a form can stand in `shape`: (index, whether a value starts
    there): before each '/' that starts a piece of it (the descriptor's
    HOST value before and after its path), and after it."""
    if shape.startswith("("):
        host = shape.index("/tmp")
        spots = [(host, True), (host + len("/tmp"), False)]
    else:
        spots = [(i, i == 0) for i, c in enumerate(shape) if c == "/" and shape[i - 1:i] != "/"]
    return spots + [(len(shape), False)]


def inside_hidden(shape, keyed, start, glue, rest, kind, password):
    """Whether a form of `kind` after `glue`, with `rest` of `shape` after
    it, hides its password, rather than reading as more of a path that is
    shown whole (or, at a value's start, as that value). `keyed`: in a
    harmless key's value, else in a part of its own."""
    if kind == "easy" and "/" in rest:
        return False  # //host/service/ hides only what follows its last '/'
    if glue == ";":
        # A part of its own, unless a /password a path follows: a file path.
        return not (kind == "slash" and rest.startswith("/"))
    if start:
        # /password before a path is a longer path; a key there is the value.
        return kind not in ("slash", "key")
    if kind == "key":
        # After a separator in a value; glued on, or in a part of its own,
        # what precedes it is part of the key's name.
        return keyed and glue != ""
    if not shape.startswith(("/", "(")) or not rest and shape.startswith(("//", "(")):
        return True  # after a name, past the last '/' of //host/service, after a descriptor
    if kind in ("quote", "open"):
        # A quote the value's end cuts (a ';' in it, or never closed); one
        # that closes, or any in a part of its own, is a piece of the path.
        return keyed and (kind == "open" or ";" in password)
    return False  # /password, user/password, //h/s/password: more of the path


def inside_family():
    """Each form placed after, inside, or after a separator in each text a
    rule shows; every key for a form directly after the text, one key in
    turn otherwise."""
    turn = 0
    for shape, alone in INSIDE_SHAPES:
        for at, start in inside_spots(shape):
            for glue in [""] if start else INSIDE_GLUES:
                for form, kind in INSIDE_FORMS:
                    for password in ("Tig3rQx9", "Tig3;rQx9") if kind in ("quote", "open") else ("Tig3rQx9",):
                        rest = shape[at:]
                        value = shape[:at] + glue + form.replace("%", password) + rest
                        every = at == len(shape) and not glue
                        heads = INSIDE_KEYS if every else [INSIDE_KEYS[turn % len(INSIDE_KEYS)]]
                        turn += 1
                        held = password
                        if kind in ("slash", "user", "key", "easy"):
                            # Read to the value's end (in a descriptor, to its HOST value's ')').
                            held += rest if glue == ";" else rest.split(")")[0]
                        for part, keyed in [(head + value, True) for head in heads] + ([(value, False)] * alone):
                            if not inside_hidden(shape, keyed, start, glue, rest, kind, password):
                                continue
                            pw = held
                            if kind == "easy" and glue != ";" and not (keyed and shape.startswith(("/", "("))):
                                # After a name, or in a part of its own, it runs from the form's first '/'.
                                pw = form[1:].replace("%", password)
                            for place in INSIDE_PLACES:
                                text, begin, end = put_span(place, part)
                                # A piece of the password that the text holds elsewhere too
                                # (//h/s//h/s/pw) cannot be told shown.
                                where = text.rfind(pw)
                                if any(p in text[:where] + text[where + len(pw):] for p in pieces(pw)):
                                    continue
                                r = record("inside", text, pw, span=(begin, end))
                                if kind == "open":
                                    r["messages"], r["secrets"] = [], []
                                yield r


FAMILIES = [quoted_family, wraps_family, spaced_family, repeat_family, alphabet_family, paths_family, inside_family]


def pieces(password):
    return [password[i:i + 3] for i in range(len(password) - 2)]


def right(rec, result):
    """No piece of the password shows in the text or in a message; for a
    harmless value, it shows whole and its message comes back as it was."""
    if "shown" in rec:
        return rec["shown"] in result[0] and result[1:1 + len(rec["messages"])] == rec["messages"]
    if any(p in result[0] for p in pieces(rec["password"])):
        return False
    return not any(p in shown for shown, secret in zip(result[1:], rec["secrets"]) for p in pieces(secret))


def escape(text):
    return text.encode("unicode_escape").decode("ascii")


def covered(text, needles):
    """The places of `text` inside any occurrence of any of `needles`."""
    out = [False] * len(text)
    for needle in needles:
        if not needle:
            continue
        at = text.find(needle)
        while at >= 0:
            out[at:at + len(needle)] = [True] * len(needle)
            at = text.find(needle, at + 1)
    return out


def starred_more(original, shown, last, keep=None):
    """The places `last` stars that `shown` left as they were (outside
    `keep`'s places when given)."""
    return [i for i, (o, s, t) in enumerate(zip(original, shown, last))
            if t == "*" != o and s == o and not (keep and keep[i])]


def over_hidden(rec, shown, last):
    """What `last` hides of a password record that `shown` did not: the
    places of the text outside the password, the messages starred more and
    those of them starred more outside the password."""
    needles = [rec["password"], rec["password"].strip(EDGES)]
    text = starred_more(rec["text"], shown[0], last[0], covered(rec["text"], needles))
    span = rec.get("span")
    place = [i for i in text if span and not span[0] <= i < span[1]]
    more = outside = 0
    for k, (message, secret) in enumerate(zip(rec["messages"], rec["secrets"]), 1):
        if starred_more(message, shown[k], last[k]):
            more += 1
            if starred_more(message, shown[k], last[k], covered(message, needles + [secret])):
                outside += 1
    return text, more, outside, place


def show_examples(what, idx, records, rows, show):
    """Up to `show` of the texts `idx`, with each (rev, results) of `rows`."""
    if not idx or show == 0:
        return
    print(f"\n{what}: {len(idx)}")
    for i in idx[:show]:
        r = records[i]
        print("  " + escape(r["text"]))
        for rev, res in rows:
            print(f"    {rev}: " + " | ".join(escape(t) for t in res[i][:1 + len(r["messages"])]))


def cases(revs, show, harmless=None):
    if harmless is None:
        harmless = revs[1] if len(revs) >= 3 else revs[0]
    builds = revs + ([harmless] if harmless not in revs else [])
    records, seen = [], set()
    for family in FAMILIES:
        for r in family():
            if r["text"] not in seen:
                seen.add(r["text"])
                records.append(r)
    with tempfile.TemporaryDirectory() as tmp:
        drivers = [build(rev, os.path.join(tmp, str(i))) for i, rev in enumerate(builds)]
        results = [run_cases(d, records) for d in drivers]
    base, last = results[builds.index(harmless)], results[len(revs) - 1]
    names = [f.__name__.replace("_family", "") for f in FAMILIES] + ["all"]
    print(f"{len(records)} distinct texts")
    header = ["family", "texts"] + [f"right {r}" for r in revs]
    for r in revs[1:]:
        header += [f"changed {revs[0]}->{r}", f"right->wrong {revs[0]}->{r}"]
    # The last build against each earlier one (the first is above).
    header += [f"right->wrong {r}->{revs[-1]}" for r in revs[1:-1]]
    if len(revs) > 1:
        header.append("right in any earlier, wrong in last")
    print("\t".join(header))
    examples = {}
    rights = [[right(r, res[i]) for i, r in enumerate(records)] for res in results[:len(revs)]]
    for name in names:
        idx = [i for i, r in enumerate(records) if name == "all" or r["family"] == name]
        row = [name, str(len(idx))]
        row += [str(sum(x[i] for i in idx)) for x in rights]
        for k in range(1, len(revs)):
            changed = sum(1 for i in idx if results[0][i] != results[k][i])
            worse = [i for i in idx if rights[0][i] and not rights[k][i]]
            row += [str(changed), str(len(worse))]
            if name == "all":
                examples[f"right in {revs[0]}, wrong in {revs[k]}"] = worse
        for k in range(1, len(revs) - 1):
            worse = [i for i in idx if rights[k][i] and not rights[-1][i]]
            row.append(str(len(worse)))
            if name == "all":
                examples[f"right in {revs[k]}, wrong in {revs[-1]}"] = worse
        if len(revs) > 1:
            worse = [i for i in idx if not rights[-1][i] and any(x[i] for x in rights[:-1])]
            row.append(str(len(worse)))
            if name == "all":
                examples[f"right in any earlier, wrong in {revs[-1]}"] = worse
        if name == "all":
            examples[f"wrong in {revs[-1]}"] = [i for i in idx if not rights[-1][i]]
        print("\t".join(row))
    # Over-hiding: what the last build hides and `harmless` shows, outside
    # the password.
    over = {i: over_hidden(r, base[i], last[i]) for i, r in enumerate(records) if "password" in r}
    print(f"\nover-hidden in {revs[-1]} against {harmless}")
    print("\t".join(["family", "password texts", "texts over-hidden", "characters over-hidden",
                     "texts over-hidden outside the part", "characters outside the part",
                     "messages starred more", "texts with any", "messages starred more outside the password"]))
    for name in names:
        idx = [i for i in over if name == "all" or records[i]["family"] == name]
        if not idx:
            continue
        print("\t".join(str(x) for x in [name, len(idx), sum(1 for i in idx if over[i][0]),
                                         sum(len(over[i][0]) for i in idx), sum(1 for i in idx if over[i][3]),
                                         sum(len(over[i][3]) for i in idx), sum(over[i][1] for i in idx),
                                         sum(1 for i in idx if over[i][1]), sum(over[i][2] for i in idx)]))
    rows = list(zip(revs, results))
    for what, idx in examples.items():
        show_examples(what, idx, records, rows, show)
    show_examples(f"over-hidden in {revs[-1]} against {harmless}", [i for i in over if over[i][0]], records,
                  [(harmless, base), (revs[-1], last)], show)
    show_examples(f"over-hidden in {revs[-1]} against {harmless} outside the part", [i for i in over if over[i][3]],
                  records, [(harmless, base), (revs[-1], last)], show)
    return 0


COST_SHAPES = ["names", "keyless", "keyed", "braces", "long", "quoted", "cut", "cutbraced", "cutusers", "ways"]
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
    show, harmless = 10, None
    if "--show" in argv:
        k = argv.index("--show")
        show = int(argv[k + 1])
        del argv[k:k + 2]
    if "--harmless" in argv:
        k = argv.index("--harmless")
        harmless = argv[k + 1]
        del argv[k:k + 2]
    if len(argv) < 3 or argv[1] not in ("cases", "cost"):
        sys.exit(__doc__)
    return cases(argv[2:], show, harmless) if argv[1] == "cases" else cost(argv[2:])


if __name__ == "__main__":
    sys.exit(main(sys.argv))
