"""python3 -m release quick-start [REVISION]: the README's Quick start, run as written on a clone of
REVISION in a clean system of each that facts.conf names, two at a time, as root, then its test
command as a newcomer."""
import re
import shutil
import time
from concurrent.futures import ThreadPoolExecutor

from release import Failure, clean, facts, tools

ROOT = facts.ROOT
README = ROOT / "README.md"
LOGS = ROOT / "build-quick-start"
NEWCOMER = "newcomer"
# What a failing line's output says is missing: the most said of its lines that say so.
MISSING = re.compile(r"missing|not found|could (not )?be found|no such|unable to locate", re.I)


def quick_start_lines():
    block = re.search(r"^## Quick start\n.*?^```sh\n(.*?)^```", README.read_text(), re.M | re.S)
    lines = [line for line in block[1].splitlines() if line.strip()] if block else []
    if not lines:
        raise Failure(f"{README}: no sh block under '## Quick start'")
    return lines


def cause(log):
    said = [line.strip() for line in log.read_text(errors="replace").splitlines() if line.strip()]
    named = [line for line in said if MISSING.search(line)]
    return max(reversed(named), key=named.count) if named else (said or ["nothing"])[-1]


def clone(commit, root, user):
    home = "/root" if user == "root" else f"/home/{user}"
    tools.run("git", "clone", "--quiet", "--no-checkout", ROOT, f"{root}{home}/xcross")
    tools.run("git", "-C", f"{root}{home}/xcross", "checkout", "--quiet", "--detach", commit)
    if user != "root" and clean.run(root, f"chown -R {user}: {home}/xcross") != 0:
        raise Failure(f"cannot give {user} the clone in {root}{home}")


def prove(codename, commit, lines):
    began = time.monotonic()
    system = facts.system_named(codename)
    with clean.copy(clean.system(codename)) as root:
        if clean.run(root, f"useradd --create-home {NEWCOMER}") != 0:
            raise Failure(f"cannot add the user {NEWCOMER} to a clean {system}")
        for user in ("root", NEWCOMER):
            clone(commit, root, user)
        for number, (user, line) in enumerate(
                [("root", line) for line in lines] + [(NEWCOMER, lines[-1])], start=1):
            log = LOGS / f"{codename}-{number}.log"
            started = time.monotonic()
            with log.open("wb") as output:
                status = clean.run(root, f"cd xcross && {line}", user, output)
            took = time.monotonic() - started
            if status != 0:
                print(log.read_text(errors="replace")[-4000:])
                raise Failure(f"README.md's Quick start line '{line}' failed (exit {status}) on a "
                              f"clean {system}, as {user}, after {took:.0f} s: {cause(log)} "
                              f"(whole output: {log})")
            print(f"quick-start: {system}, as {user}: '{line}' passed in {took:.0f} s",
                  flush=True)
    tools.record_time(f"  quick-start: {system}", time.monotonic() - began)


def main(revision="HEAD"):
    commit = tools.run("git", "-C", ROOT, "rev-parse", "--verify",
                       f"{revision}^{{commit}}").stdout.decode().strip()
    lines = quick_start_lines()
    shutil.rmtree(LOGS, ignore_errors=True)
    LOGS.mkdir()
    with ThreadPoolExecutor(max_workers=2) as pool:
        list(pool.map(lambda codename: prove(codename, commit, lines), facts.QUICK_START))
