"""What a command says: a line per step with its time, and on a terminal a progress line rewritten
in place; what the programs it runs say goes to a log file, which its first line names, and whose
last lines come above a failure."""
import contextlib
import os
import shutil
import subprocess
import sys
import threading
import time
from pathlib import Path

TAIL = 15
log = None  # the run's log, where the programs write; None streams them, as --verbose asks
failed_step = None  # the step that a failure broke off, whose programs' last lines tell why


def start(command, path):
    """Opens the log at PATH (XCROSS_LOG, where a caller names one), and names it."""
    global log
    path = Path(os.environ.get("XCROSS_LOG") or path)
    path.parent.mkdir(parents=True, exist_ok=True)
    log = open(path, "a" if os.environ.get("XCROSS_LOG") else "w", buffering=1)
    if not os.environ.get("XCROSS_LOG"):
        say(f"{command}: what the programs say goes to {path}")


def into_log():
    """Where a program's output goes: the run's log, both streams, or, with --verbose, on."""
    return {"stdout": log, "stderr": subprocess.STDOUT if log else None}


def say(line):
    if sys.stdout.isatty():
        sys.stdout.write("\r\033[K")
    print(line, flush=True)


def progress(text):
    """A line that the next one replaces, on a terminal alone."""
    if sys.stdout.isatty():
        sys.stdout.write(f"\r\033[K{text[:shutil.get_terminal_size().columns - 1]}")
        sys.stdout.flush()


def received():
    """The bytes that this machine's network has received, but on loopback."""
    rows = [line.split(":", 1) for line in Path("/proc/net/dev").read_text().splitlines()[2:]]
    return sum(int(counts.split()[0]) for name, counts in rows if name.strip() != "lo")


def fetching(text, stop):
    """Until STOP is set, says each second how much the step has fetched, and for how long."""
    started, before = time.monotonic(), received()
    while not stop.wait(1):
        progress(f"{text} {(received() - before) / 1e6:.0f} MB fetched in "
                 f"{time.monotonic() - started:.0f} s")


@contextlib.contextmanager
def step(command, what, fetches=False):
    """Says WHAT was done, and in how long, once it is; while a step that FETCHES runs, on a
    terminal, how much it has fetched."""
    global failed_step
    started, stop = time.monotonic(), threading.Event()
    progress(f"{command}: {what} ...")
    ticker = threading.Thread(target=fetching, args=(f"{command}: {what} ...", stop))
    if fetches and sys.stdout.isatty():
        ticker.start()
    if log:
        log.write(f"\n=== {what}\n")
    try:
        yield
    except BaseException:
        failed_step = failed_step or what
        raise
    finally:
        stop.set()
        if ticker.is_alive():
            ticker.join()
    say(f"{command}: {what} ({time.monotonic() - started:.0f} s)")


def tail():
    """The log's last lines and where it is, for a failure that broke off a step; nothing where
    the log is a caller's, who tells them."""
    if not log or not failed_step or os.environ.get("XCROSS_LOG"):
        return ""
    log.flush()
    lines = Path(log.name).read_text(errors="replace").splitlines()[-TAIL:]
    if not lines:
        return ""
    return "".join(f"  | {line}\n" for line in lines) + f"  (the whole log: {log.name})\n"
