"""The kvzp_mask runs a check starts, ended with the check however it ends:
end_runs() before a failed check's folders go, and at exit."""
import atexit
import subprocess

RUNNING = []


def popen(*args, **kwargs):
    """subprocess.Popen, remembered so that the run ends with the check."""
    p = subprocess.Popen(*args, **kwargs)
    RUNNING.append(p)
    return p


def end_runs():
    for p in RUNNING:
        if p.poll() is None:
            p.kill()
            p.wait()


atexit.register(end_runs)
