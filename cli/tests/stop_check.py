"""How kvzp_mask stops and where it writes (run with /usr/bin/python3).

  stop_check.py HOST DATA_DIR stop CASE     signals (also while blocked reading or starting), threads that cannot
                                            start, a signal after the output is in place, a library that is a FIFO
  stop_check.py HOST DATA_DIR output CASE   what -o opens, and what it refuses before reading
  (the lookup cases read KVZP_SQLITE_ODBC_DRIVER, the SQLite ODBC driver)
"""
import contextlib
import grp
import os
import pwd
import resource
import signal
import socket
import sqlite3
import stat
import subprocess
import sys
import tempfile
import time

from child_runs import end_runs, popen

HOST, DATA = sys.argv[1], sys.argv[2]
NID_ES = os.path.join(DATA, "nid_es.spec")
ROWS = "DNI\n" + "1234567L\n7654321J\n" * 50


def fail(msg):
    print("FAIL:", msg)
    end_runs()  # before the check's folders go
    sys.exit(1)


def expect(cond, msg):
    if not cond:
        fail(msg)


def env(extra=None):
    return dict(os.environ, KVZPTRC="0", **(extra or {}))


def masked(path):
    """The output of a plain run over path, to compare with."""
    p = subprocess.run([HOST, "--spec-file", NID_ES, path], capture_output=True, env=env())
    expect(p.returncode == 0, f"plain run: exit {p.returncode}, {p.stderr}")
    return p.stdout


def limits(**kw):
    def apply():
        for name, value in kw.items():
            resource.setrlimit(getattr(resource, "RLIMIT_" + name), (value, value))
    return apply


def as_nobody(**kw):
    nobody = pwd.getpwnam("nobody")

    def apply():
        os.setgroups([])
        os.setgid(nobody.pw_gid)
        limits(**kw)()
        os.setuid(nobody.pw_uid)
    return apply


def shell_name(sig):
    """The signal's name as the shell gives it (SIGRTMIN+3, SIGRTMAX-1)."""
    return "SIG" + subprocess.run(["/bin/bash", "-c", f"kill -l {int(sig)}"], capture_output=True,
                                  text=True).stdout.strip()


def ids_in_use():
    used = set()
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            for line in open(f"/proc/{pid}/status"):
                if line.startswith(("Uid:", "Gid:")):
                    used.update(int(v) for v in line.split()[1:])
        except OSError:
            pass
    return used


@contextlib.contextmanager
def as_reserved_id(**kw):
    """Runs as a user and group id that no other process has, held while the run goes, so that a process limit
    counts the run's own processes only, also with other copies of this test running at once. The hold is a
    socket bound to a name in the abstract namespace: every copy sees it whatever its TMPDIR, it leaves no
    file, and it goes with the process that holds it."""
    known = {u.pw_uid for u in pwd.getpwall()} | {g.gr_gid for g in grp.getgrall()}
    for uid in range(3999999000, 3999999200):
        if uid in known:
            continue
        hold = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        try:
            try:
                hold.bind(f"\0kvzp_mask_thread_start.{uid}")
            except OSError:  # another copy runs as it
                continue
            if uid in ids_in_use():  # some other process (one left by a copy that was killed)
                continue

            def apply():
                os.setgroups([])
                os.setgid(uid)
                limits(**kw)()
                os.setuid(uid)
            yield apply
            return
        finally:
            hold.close()
    fail("no user id free to run as")


def blocked_reading(p):
    """Whether the run is blocked reading its standard input."""
    try:
        return open(f"/proc/{p.pid}/syscall").read().split()[:2] == ["0", "0x0"]  # read(0, ...)
    except OSError:
        return False


def blocked_in_read(p):
    """Waits until the run is blocked reading its standard input."""
    for _ in range(1000):
        try:
            call = open(f"/proc/{p.pid}/syscall").read().split()
        except OSError:
            call = []
        if call[:2] == ["0", "0x0"]:  # read(0, ...)
            return
        expect(p.poll() is None, f"ended before reading: exit {p.returncode}")
        time.sleep(0.01)
    fail("never blocked reading standard input")


def lookup(d):
    """A lookup over 3,000 keys whose cache spills to d/cache, and the rows it reads."""
    db = sqlite3.connect(os.path.join(d, "lookup.db"))
    db.execute("CREATE TABLE TOWNS (CODE VARCHAR(8), TOWN VARCHAR(30))")
    db.executemany("INSERT INTO TOWNS (CODE, TOWN) VALUES (?, ?)", [(f"K{i}", f"Town {i}") for i in range(3000)])
    db.commit()
    db.close()
    with open(os.path.join(d, "odbcinst.ini"), "w") as f:
        f.write(f"[KVZPSQLite]\nDriver={os.environ['KVZP_SQLITE_ODBC_DRIVER']}\n")
    with open(os.path.join(d, "odbc.ini"), "w") as f:
        f.write(f"[KVZPLOOKUP]\nDriver=KVZPSQLite\nDatabase={os.path.join(d, 'lookup.db')}\nNoCreat=1\n")
    cache = os.path.join(d, "cache")
    os.mkdir(cache)
    spec = ["--spec", 'PROVIDER=LKP, SEARCH="CODE", REPLACE="TOWN", ID=TOWNS, LIB=RDQLUW, CONN=KVZPLOOKUP, '
            "CACHESIZE=4, FLDDEF1=(NAME=CODE, DT=VARCHAR_SZ, LEN=8), FLDDEF2=(NAME=TOWN, DT=VARCHAR_SZ, LEN=30)",
            "--batch", "50"]
    variables = {"ODBCSYSINI": d, "ODBCINI": os.path.join(d, "odbc.ini"), "KVZPCACHEL": cache}
    rows = ("CODE,TOWN\n" + "".join(f"K{i},Secret{i}\n" for i in range(3000))).encode()
    return spec, variables, cache, rows


def unnamed_files(pid, where):
    """The files in the folder where that the process pid holds open and that have no name there."""
    found = []
    try:
        fds = os.listdir(f"/proc/{pid}/fd")
    except OSError:
        return found
    for fd in fds:
        try:
            link = os.readlink(f"/proc/{pid}/fd/{fd}")
            st = os.stat(f"/proc/{pid}/fd/{fd}")
        except OSError:
            continue
        if link.startswith(where.rstrip("/") + "/") and link.endswith(" (deleted)") and st.st_nlink == 0 \
                and stat.S_ISREG(st.st_mode):
            found.append(link)
    return found


def wait_for(p, what, test):
    """Waits until test() holds while the run goes on (at most a minute)."""
    for _ in range(30000):
        if test() or p.poll() is not None:
            break
        time.sleep(0.002)
    expect(test(), f"{what} (exit {p.poll()})")


def wait_for_spill(p, cache):
    """Waits until the run holds its spill file open, without a name: nothing in the folder."""
    wait_for(p, "the cache did not spill", lambda: unnamed_files(p.pid, cache))
    expect(os.listdir(cache) == [], f"the spill file has a name: {os.listdir(cache)}")


def open_on(pid, path):
    """Whether the process pid holds the file at path open."""
    try:
        fds = os.listdir(f"/proc/{pid}/fd")
    except OSError:
        return False
    for fd in fds:
        try:
            if os.readlink(f"/proc/{pid}/fd/{fd}") == path:
                return True
        except OSError:
            pass
    return False


def spill_lookups(d):
    """Lookup runs over d/lookup.db whose spill files go to TMPDIR (d/tmp): a table of 3,000 rows, and a view
    of a billion rows that the random lookup's start and the hash lookup's range query read without end."""
    db = sqlite3.connect(os.path.join(d, "lookup.db"))
    db.execute("CREATE TABLE T (CODE VARCHAR(8), SEQ INTEGER, TOWN VARCHAR(30))")
    db.executemany("INSERT INTO T VALUES (?, ?, ?)", [(f"K{i}", i, f"Town {i}") for i in range(1, 3001)])
    db.execute("CREATE TABLE B (CODE VARCHAR(8), SEQ INTEGER, TOWN VARCHAR(30))")
    db.execute("CREATE VIEW ENDLESS AS WITH RECURSIVE N(X) AS (SELECT 1 UNION ALL SELECT X + 1 FROM N WHERE X < 1000000000) "
               "SELECT CODE, X AS SEQ, 'Town ' || X AS TOWN FROM N LEFT JOIN B ON 0")
    db.commit()
    db.close()
    with open(os.path.join(d, "odbcinst.ini"), "w") as f:
        f.write(f"[KVZPSQLite]\nDriver={os.environ['KVZP_SQLITE_ODBC_DRIVER']}\n")
    with open(os.path.join(d, "odbc.ini"), "w") as f:
        # Rows one at a time (StepAPI), not the whole result first.
        f.write(f"[KVZPLOOKUP]\nDriver=KVZPSQLite\nDatabase={os.path.join(d, 'lookup.db')}\nNoCreat=1\nStepAPI=1\n")
    tmp = os.path.join(d, "tmp")
    os.mkdir(tmp)
    variables = {"ODBCSYSINI": d, "ODBCINI": os.path.join(d, "odbc.ini"), "TMPDIR": tmp}
    fields = "FLDDEF1=(NAME=CODE, DT=VARCHAR_SZ, LEN=8), FLDDEF2=(NAME=TOWN, DT=VARCHAR_SZ, LEN=30)"
    specs = {
        "RAN_LKP": lambda table: f'PROVIDER=RAN_LKP, REPLACE="TOWN", ID={table}, LIB=RDQLUW, CONN=KVZPLOOKUP, {fields}',
        "HASH_LKP": lambda table: f'PROVIDER=HASH_LKP, SEARCH="CODE", REPLACE="TOWN", HASHFLD=SEQ, ID={table}, '
                                  f"LIB=RDQLUW, CONN=KVZPLOOKUP, CACHESIZE=4, {fields}"}
    rows = ("CODE,TOWN\n" + "".join(f"K{i},Secret{i}\n" for i in range(3000))).encode()
    return specs, variables, tmp, rows


def stop(case):
    if case == "signals":  # each stop signal: exit 128 + it, instances ended (spill file gone), F as it was
        # Every signal whose default action ends the process and that tells of no fault of its own.
        for sig in [signal.SIGHUP, signal.SIGQUIT, signal.SIGINT, signal.SIGTERM, signal.SIGXFSZ, signal.SIGPIPE,
                    signal.SIGUSR1, signal.SIGUSR2, signal.SIGALRM, signal.SIGVTALRM, signal.SIGPROF, signal.SIGIO,
                    signal.SIGPWR, signal.SIGSTKFLT, signal.SIGXCPU, signal.SIGRTMIN, signal.SIGRTMIN + 3,
                    signal.SIGRTMAX - 1, signal.SIGRTMAX]:
            name = shell_name(sig)
            with tempfile.TemporaryDirectory() as d:
                spec, variables, cache, rows = lookup(d)
                out = os.path.join(d, "out.csv")
                open(out, "w").write("kept\n")
                before = sorted(os.listdir(d))
                args = spec + (["-o", out] if sig != signal.SIGPIPE else [])
                # SIGXFSZ: the files grow past the limit; SIGPIPE: the reader of the output goes away.
                p = popen([HOST] + args, stdin=subprocess.PIPE, stderr=subprocess.PIPE, env=env(variables),
                                     stdout=subprocess.PIPE if sig == signal.SIGPIPE else subprocess.DEVNULL,
                                     preexec_fn=limits(FSIZE=200000) if sig == signal.SIGXFSZ else None)
                if sig == signal.SIGXFSZ:  # the spill file (under 100 KB) fits, the output does not
                    rows = rows.replace(b"\n", b"," + b"p" * 1000 + b"\n").replace(b"TOWN,p" + b"p" * 999, b"TOWN,PAD")
                try:
                    p.stdin.write(rows)
                    p.stdin.flush()  # standard input stays open: the run waits for more
                except BrokenPipeError:  # stopped before it read them all
                    expect(sig == signal.SIGXFSZ, f"{name}: the run ended early")
                if sig != signal.SIGXFSZ:
                    wait_for_spill(p, cache)
                if sig == signal.SIGPIPE:
                    p.stdout.close()
                elif sig != signal.SIGXFSZ:
                    p.send_signal(sig)
                try:
                    p.stdin.close()  # the rest of the run: what it writes goes past the limit or to no reader
                except BrokenPipeError:
                    pass
                err = p.stderr.read().decode()
                p.wait(timeout=60)
                expect(p.returncode == 128 + sig, f"{name}: exit {p.returncode}, stderr {err[-300:]}")
                # One message; none for SIGPIPE, whose reader is gone.
                want = "" if sig == signal.SIGPIPE else f"kvzp_mask: stopped by {name}\n"
                expect(err == want, f"{name}: stderr {err[-300:]!r}")
                expect(os.listdir(cache) == [], f"{name}: spill file left: {os.listdir(cache)}")
                expect(sorted(os.listdir(d)) == before, f"{name}: left behind: {sorted(os.listdir(d))}")
                expect(open(out).read() == "kept\n", f"{name}: the output changed")
    elif case == "lookup_spill":  # a lookup's spill file never outlives the run, however it is stopped
        for provider in ["RAN_LKP", "HASH_LKP"]:
            for when in ["starting", "started"]:
                for sig in [signal.SIGTERM, signal.SIGINT, signal.SIGKILL]:
                    what = f"{provider} {when}, {sig.name}"
                    with tempfile.TemporaryDirectory() as d:
                        specs, variables, tmp, rows = spill_lookups(d)
                        spec = specs[provider]("ENDLESS" if when == "starting" else "T")
                        # The spill file stays small: a run that went on writing it would fail, not fill the disk.
                        p = popen([HOST, "--spec", spec, "--batch", "50"], stdin=subprocess.PIPE,
                                             stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, env=env(variables),
                                             preexec_fn=limits(FSIZE=256 << 20))
                        if when == "starting":
                            # The random lookup has spilled part of its table and reads on; the hash lookup's
                            # range query reads on: neither start ends.
                            if provider == "RAN_LKP":
                                wait_for_spill(p, tmp)
                            else:
                                wait_for(p, f"{what}: the lookup table was never opened",
                                         lambda: open_on(p.pid, os.path.join(d, "lookup.db")))
                            expect(not blocked_reading(p), f"{what}: the start ended")
                        else:
                            if provider == "RAN_LKP":
                                blocked_in_read(p)
                            else:
                                p.stdin.write(rows)
                                p.stdin.flush()  # standard input stays open: the run waits for more
                            wait_for_spill(p, tmp)
                        p.send_signal(sig)
                        err = p.communicate(timeout=60)[1].decode()
                        want = -sig if sig == signal.SIGKILL else 128 + sig
                        expect(p.returncode == want, f"{what}: exit {p.returncode}, stderr {err[-300:]}")
                        if sig != signal.SIGKILL:
                            expect(err == f"kvzp_mask: stopped by {sig.name}\n", f"{what}: stderr {err[-300:]!r}")
                        expect(os.listdir(tmp) == [], f"{what}: left in TMPDIR: {os.listdir(tmp)}")
    elif case == "after_rename":  # a signal once the output is in place does not undo a finished run
        with tempfile.TemporaryDirectory() as d:
            src, out = os.path.join(d, "in.csv"), os.path.join(d, "out.csv")
            open(src, "w").write(ROWS)
            want = masked(src)
            late = 0
            for trial in range(20):
                open(out, "w").write("kept\n")
                inode = os.stat(out).st_ino
                p = popen([HOST, "--spec-file", NID_ES, "-o", out, src], stdin=subprocess.DEVNULL,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, env=env())
                while p.poll() is None and os.stat(out).st_ino == inode:
                    pass
                if p.poll() is None:
                    p.send_signal(signal.SIGTERM)
                    late += 1
                err = p.communicate(timeout=60)[1].decode()
                content = open(out, "rb").read()
                if p.returncode == 143:
                    expect(content == b"kept\n", f"trial {trial}: exit 143 but the output was replaced")
                else:
                    expect(p.returncode == 0 and content == want and err == "",
                           f"trial {trial}: exit {p.returncode}, {err!r}, output {content[:40]!r}")
            print(f"{late} of 20 signals came after the output was in place")
    elif case == "blocked":  # a stop while blocked reading: one message, also when the input ends with it
        # Nothing read, a header, a record left open, a line cut short; the writer closes the pipe right after
        # the signal, as when the same signal ends it. One row a batch, masked on this thread: a record read
        # would be reported at once.
        for sig, sent in [(signal.SIGTERM, b""), (signal.SIGINT, b"DNI\n"), (signal.SIGTERM, b"DNI\n1234567L\n\"76543"),
                          (signal.SIGINT, b"DNI\n1234567L\n7654")]:
            for trial in range(10):
                p = popen([HOST, "--spec-file", NID_ES, "--batch", "1", "--threads", "1"], stdin=subprocess.PIPE,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, env=env())
                p.stdin.write(sent)
                p.stdin.flush()
                blocked_in_read(p)
                p.send_signal(sig)
                p.stdin.close()
                err = p.stderr.read().decode()
                p.wait(timeout=60)
                what = f"{sig.name} after {sent!r}, trial {trial}"
                expect(p.returncode == 128 + sig, f"{what}: exit {p.returncode}, {err!r}")
                expect(err == f"kvzp_mask: stopped by {sig.name}\n", f"{what}: stderr {err!r}")
    elif case == "thread_start":  # a masking thread that cannot start: exit 2, one message, F as it was
        with tempfile.TemporaryDirectory() as d:
            os.chmod(d, 0o777)
            src, out = os.path.join(d, "in.csv"), os.path.join(d, "out.csv")
            open(src, "w").write(ROWS)
            # A thread's stack is the stack limit: one too large to map.
            ways = [("stack size", ["--threads", "4"], contextlib.nullcontext(limits(STACK=1 << 45)))]
            if not os.environ.get("KVZP_SANITIZED"):  # the sanitizers' shadow memory fits in no address-space limit
                ways.append(("address space", ["--threads", "64"], contextlib.nullcontext(limits(AS=150 << 20))))
            if os.geteuid() == 0:  # the process limit holds only for another user, one no other process has
                ways.append(("processes", ["--threads", "4"], as_reserved_id(NPROC=3)))
            for name, args, preexec_held in ways:
                open(out, "w").write("kept\n")
                os.chmod(out, 0o666)
                with preexec_held as preexec:
                    p = subprocess.run([HOST, "--spec-file", NID_ES, "-o", out, src] + args, capture_output=True,
                                       env=env(), preexec_fn=preexec)
                err = p.stderr.decode()
                expect(p.returncode == 2, f"{name}: exit {p.returncode}, stderr {err}")
                lines = err.splitlines()
                expect(len(lines) == 1 and "thread" in err and "terminate" not in err, f"{name}: stderr {err}")
                expect(open(out).read() == "kept\n", f"{name}: the output changed")
                expect(sorted(os.listdir(d)) == ["in.csv", "out.csv"], f"{name}: left behind: {os.listdir(d)}")
    elif case == "starting":  # a start that cannot end is refused or stopped at once
        # LIB= naming a FIFO (or a link to one), in the library folder or on the search path: refused before it
        # is opened, with its name, never waiting for a writer. LD_LIBRARY_PATH cannot name a folder holding ':'
        # or ';': with such a TMPDIR the folder is made in the build folder.
        parent = tempfile.gettempdir()
        if ":" in parent or ";" in parent:
            parent = os.path.dirname(os.path.dirname(os.path.abspath(HOST)))
        with tempfile.TemporaryDirectory(dir=parent, prefix=".starting") as d:
            os.mkfifo(os.path.join(d, "Fifo.so"))
            os.symlink(os.path.join(d, "Fifo.so"), os.path.join(d, "FifoLink.so"))
            src = os.path.join(d, "in.csv")
            open(src, "w").write("A\nalice\n")
            for name, where in [("Fifo.so", "KVZPLIBL"), ("FifoLink.so", "KVZPLIBL"), ("Fifo.so", "LD_LIBRARY_PATH")]:
                what = f"{name} through {where}"
                p = popen([HOST, "--spec", f"LIB={name}, FLDDEF1=(NAME=A, DT=VARCHAR_SZ, LEN=20)", src],
                                     stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                     env=env({where: d}))
                try:
                    out, err = p.communicate(timeout=60)
                except subprocess.TimeoutExpired:
                    p.kill()
                    p.communicate()
                    fail(f"{what}: still starting after 60 s")
                err = err.decode()
                expect(p.returncode == 2 and out == b"", f"{what}: exit {p.returncode}, {out!r}, {err}")
                expect(f"UJX0053E: The library file for library {name} is invalid" in err, f"{what}: {err}")
        # A provider whose start never returns: the stop signals end the run at once, as they end a masking run.
        for sig in [signal.SIGTERM, signal.SIGINT, signal.SIGHUP]:
            with tempfile.TemporaryDirectory() as d:
                waiting = os.path.join(d, "waiting")
                p = popen([HOST, "--spec", "LIB=KVZPFaultPrv.so, FLDDEF1=(NAME=V, DT=CHAR, LEN=40)"],
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                     env=env({"KVZP_FAULT_WAIT_IN_INIT": waiting}))
                for _ in range(6000):
                    if os.path.exists(waiting) or p.poll() is not None:
                        break
                    time.sleep(0.01)
                expect(os.path.exists(waiting), f"{sig.name}: the provider's start was never reached (exit {p.poll()})")
                p.send_signal(sig)
                try:
                    out, err = p.communicate(timeout=1)
                except subprocess.TimeoutExpired:
                    p.kill()
                    p.communicate()
                    fail(f"{sig.name}: still starting a second after the signal")
                expect(p.returncode == 128 + sig, f"{sig.name}: exit {p.returncode}, stderr {err!r}")
                expect(err.decode() == f"kvzp_mask: stopped by {sig.name}\n" and out == b"",
                       f"{sig.name}: stderr {err!r}, stdout {out!r}")
    else:
        fail("unknown case " + case)
    print(f"{case}: ok")


def refused_unread(args, what, preexec=None):
    """kvzp_mask refuses with exit 2 and a message before reading standard input (never written to)."""
    p = popen([HOST] + args, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                         env=env(), preexec_fn=preexec)
    try:
        p.wait(timeout=30)  # standard input stays open
    except subprocess.TimeoutExpired:
        p.kill()
        p.communicate()
        fail(f"{what}: the input was read before the output was checked")
    out, err = p.stdout.read(), p.stderr.read()
    p.stdin.close()
    expect(p.returncode == 2 and err.startswith(b"kvzp_mask: ") and out == b"", f"{what}: exit {p.returncode}, {err}")
    return err.decode()


def output(case):
    if case == "where":  # -o writes where a plain > would: through links, to open descriptors
        with tempfile.TemporaryDirectory() as d:
            src = os.path.join(d, "in.csv")
            open(src, "w").write(ROWS)
            want = masked(src)
            run = lambda o, **kw: subprocess.run([HOST, "--spec-file", NID_ES, "-o", o, src], env=env(),
                                                 stderr=subprocess.PIPE, **kw)
            # A link: its target is written in place, the link stays.
            target, link = os.path.join(d, "target.csv"), os.path.join(d, "link.csv")
            open(target, "w").write("old content, longer than nothing\n" * 200)
            inode = os.stat(target).st_ino
            os.symlink("target.csv", link)
            p = run(link)
            expect(p.returncode == 0 and os.path.islink(link), f"link: exit {p.returncode}, {p.stderr}")
            expect(os.stat(target).st_ino == inode and open(target, "rb").read() == want, "link: the target was replaced")
            # A dangling link: its target is made, as > makes it.
            os.symlink("made.csv", os.path.join(d, "dangling.csv"))
            p = run(os.path.join(d, "dangling.csv"))
            expect(p.returncode == 0 and os.path.islink(os.path.join(d, "dangling.csv")), f"dangling: {p.stderr}")
            expect(open(os.path.join(d, "made.csv"), "rb").read() == want, "dangling: the target was not written")
            # The process's own descriptors: written through them, an append keeps what came before.
            for name in ["/dev/stdout", "/dev/fd/1", "/proc/self/fd/1"]:
                app = os.path.join(d, "app.csv")
                open(app, "w").write("earlier\n")
                with open(app, "ab") as f:
                    p = run(name, stdout=f)
                expect(p.returncode == 0 and open(app, "rb").read() == b"earlier\n" + want,
                       f"{name} appended: exit {p.returncode}, {open(app, 'rb').read()[:60]!r}")
            p = subprocess.run(["/bin/sh", "-c", f'{{ echo H; "$0" --spec-file "$1" -o /dev/stdout "$2"; echo T; }} > "$3"',
                                HOST, NID_ES, src, os.path.join(d, "group.csv")], env=env())
            expect(open(os.path.join(d, "group.csv"), "rb").read() == b"H\n" + want + b"T\n", "a command group lost lines")
            expect(sorted(os.listdir(d)) == ["app.csv", "dangling.csv", "group.csv", "in.csv", "link.csv", "made.csv",
                                             "target.csv"], f"left behind: {sorted(os.listdir(d))}")
    elif case == "spec_file":  # the specification file is an input: refused before anything is read
        with tempfile.TemporaryDirectory() as d:
            spec = os.path.join(d, "s.spec")
            text = open(NID_ES).read()
            open(spec, "w").write(text)
            os.symlink("s.spec", os.path.join(d, "to_spec"))
            for o in [spec, os.path.join(d, "to_spec")]:
                err = refused_unread(["--spec-file", spec, "-o", o], o)
                expect("is the input" in err and "s.spec" in err, f"{o}: {err}")
                expect(open(spec).read() == text, f"{o}: the specification changed")
            expect(sorted(os.listdir(d)) == ["s.spec", "to_spec"], f"left behind: {os.listdir(d)}")
    elif case == "long_name":  # names up to the system's limit, also where a temporary beside them would be longer
        with tempfile.TemporaryDirectory() as d:
            src = os.path.join(d, "in.csv")
            open(src, "w").write(ROWS)
            want = masked(src)
            most = os.pathconf(d, "PC_NAME_MAX")
            for size in [most - 8, most - 7, most]:
                o = os.path.join(d, "n" * size)
                for existing in [False, True]:
                    if existing:
                        open(o, "w").write("kept\n")
                    p = subprocess.run([HOST, "--spec-file", NID_ES, "-o", o, src], env=env(), capture_output=True)
                    expect(p.returncode == 0 and open(o, "rb").read() == want, f"{size} bytes: exit {p.returncode}, "
                           f"{p.stderr}")
                expect(sorted(os.listdir(d)) == sorted(["in.csv", "n" * size]), f"left behind: {os.listdir(d)}")
                os.unlink(o)
    elif case == "checked_first":  # an output that cannot be replaced is refused before the input is read
        with tempfile.TemporaryDirectory() as d:
            os.chmod(d, 0o755)
            os.mkdir(os.path.join(d, "dir.csv"))
            refused_unread(["--spec-file", NID_ES, "-o", os.path.join(d, "dir.csv")], "a directory")
            if os.geteuid() == 0:  # another user's file in a sticky directory, a directory not writable
                sticky = os.path.join(d, "sticky")
                os.mkdir(sticky)
                os.chmod(sticky, 0o1777)
                theirs = os.path.join(sticky, "theirs.csv")
                open(theirs, "w").write("theirs\n")
                os.chmod(theirs, 0o666)
                os.chown(theirs, 1, 1)
                refused_unread(["--spec-file", NID_ES, "-o", theirs], "sticky", as_nobody())
                expect(open(theirs).read() == "theirs\n" and os.listdir(sticky) == ["theirs.csv"], "sticky: changed")
                refused_unread(["--spec-file", NID_ES, "-o", os.path.join(d, "new.csv")], "not writable", as_nobody())
                expect(not os.path.exists(os.path.join(d, "new.csv")), "not writable: a file was made")
    elif case == "closed_descriptors":  # a closed 0, 1 or 2: no file the run opens takes its number
        text = b"DNI,NOTE\n1234567L,a\nbad,b\n"
        with tempfile.TemporaryDirectory() as d:
            src, out, link = os.path.join(d, "in.csv"), os.path.join(d, "out.csv"), os.path.join(d, "link.csv")
            open(src, "wb").write(text)
            os.symlink("out.csv", link)
            spec = ["--spec-file", NID_ES, "--show-values"]
            p = subprocess.run([HOST] + spec + [src], capture_output=True, env=env())
            expect(p.returncode == 1 and b"bad" in p.stderr, f"open descriptors: exit {p.returncode}, {p.stderr}")
            want = p.stdout
            to_stdin = os.path.join(d, "to_stdin")
            os.symlink("/dev/stdin", to_stdin)
            bad_fd = b": Bad file descriptor"
            # closed, -o, input, exit code, output file afterwards (None: as it was), what standard error says
            cases = [((2,), out, src, 1, want, None), ((2,), link, src, 1, want, None),
                     ((0,), out, "-", 2, None, b"cannot read standard input" + bad_fd),
                     ((0, 2), out, "-", 2, None, None),
                     ((1,), None, src, 2, None, b"cannot write the output" + bad_fd),
                     ((1, 2), out, src, 1, want, None),
                     # A held descriptor takes no output, under any of its names; nor is it read.
                     ((0,), "/dev/stdin", src, 2, None, b"cannot write /dev/stdin" + bad_fd),
                     ((0,), "/dev/fd/0", "-", 2, None, b"cannot write /dev/fd/0" + bad_fd),
                     ((0,), "/proc/self/fd/0", src, 2, None, b"cannot write /proc/self/fd/0" + bad_fd),
                     ((0,), to_stdin, src, 2, None, b"cannot write " + to_stdin.encode()),
                     ((1,), "/dev/stdout", src, 2, None, b"cannot write /dev/stdout" + bad_fd),
                     ((0,), out, "/dev/stdin", 2, None, b"cannot read /dev/stdin" + bad_fd),
                     ((0,), ["--spec-file", "/dev/stdin"], src, 2, None, b"cannot read /dev/stdin" + bad_fd)]
            for closed, o, i, code, content, said in cases:
                what = f"closed {closed}, -o {o and os.path.basename(str(o))}, input {os.path.basename(i)}"
                open(out, "w").write("kept\n")
                args = (o if isinstance(o, list) else spec + (["-o", o] if o else [])) + [i]
                p = subprocess.run([HOST] + args, stdin=open(src, "rb"), stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                   env=env(), preexec_fn=lambda: [os.close(fd) for fd in closed])
                expect(p.returncode == code, f"{what}: exit {p.returncode}, {p.stderr}")
                expect(open(out, "rb").read() == (content if content is not None else b"kept\n"),
                       f"{what}: output {open(out, 'rb').read()[:200]!r}")
                if said is not None:
                    expect(said in p.stderr, f"{what}: stderr {p.stderr}")
                expect(sorted(os.listdir(d)) == ["in.csv", "link.csv", "out.csv", "to_stdin"],
                       f"{what}: left {os.listdir(d)}")
    else:
        fail("unknown case " + case)
    print(f"{case}: ok")


if __name__ == "__main__":
    {"stop": stop, "output": output}[sys.argv[3]](sys.argv[4])
