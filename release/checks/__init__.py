"""scripts/check-release DIST: every check runs, and it fails unless each passed."""
import os
import shutil
import sys
import tempfile
import time
import traceback
from pathlib import Path

from release import Failure, report
from release.checks import boms, buildinfo, packages, pacman, repository, rpms, signatures
from release.checks.context import NOTES, Context

CHECKS = [*packages.CHECKS, *rpms.CHECKS, *pacman.CHECKS, *boms.CHECKS, *buildinfo.CHECKS,
          *signatures.CHECKS, *repository.CHECKS]


def run_checks(who, checks, context):
    """Runs each check, saying in a line what it found and how long it took; then a summary."""
    passed = failed = 0
    for number, check in enumerate(checks, start=1):
        started = time.monotonic()
        NOTES.clear()
        report.progress(f"{who}: {check.__name__} ({number} of {len(checks)}) ...")
        try:
            check(context)
            outcome, passed = "passed", passed + 1
        except Failure as failure:
            report.say(f"  {failure}")
            outcome, failed = "FAILED", failed + 1
        except Exception:  # a check that breaks fails, and says where
            report.say("  " + traceback.format_exc().strip().replace("\n", "\n  "))
            outcome, failed = "FAILED", failed + 1
        said = "".join(f"; {text}" for text in NOTES)
        report.say(f"{who}: {outcome} {check.__name__} ({time.monotonic() - started:.0f} s)"
                   f"{said}")
    report.say(f"{who}: {passed} passed, {failed} failed")
    return failed == 0


def main(dist):
    # The checks' own files are read by apt's _apt user and packed by dpkg-deb, whatever the
    # umask of whoever checks.
    os.umask(0o022)
    work = Path(tempfile.mkdtemp())
    work.chmod(0o755)
    try:
        if not run_checks("check-release", CHECKS, Context(Path(dist).resolve(), work)):
            sys.exit(1)
    finally:
        shutil.rmtree(work, ignore_errors=True)
