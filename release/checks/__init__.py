"""scripts/check-release DIST: every check runs, and it fails unless each passed."""
import os
import shutil
import sys
import tempfile
import time
import traceback
from pathlib import Path

from release import Failure
from release.checks import boms, buildinfo, packages, pacman, repository, rpms, signatures
from release.checks.context import Context

CHECKS = [*packages.CHECKS, *rpms.CHECKS, *pacman.CHECKS, *boms.CHECKS, *buildinfo.CHECKS,
          *signatures.CHECKS, *repository.CHECKS]


def run_checks(who, checks, context):
    passed = failed = 0
    for check in checks:
        started = time.monotonic()
        try:
            check(context)
            outcome, passed = "passed", passed + 1
        except Failure as failure:
            print(f"  {failure}")
            outcome, failed = "FAILED", failed + 1
        except Exception:  # a check that breaks fails, and says where
            print("  " + traceback.format_exc().strip().replace("\n", "\n  "))
            outcome, failed = "FAILED", failed + 1
        print(f"{who}: {outcome} {check.__name__} ({time.monotonic() - started:.0f} s)",
              flush=True)
    print(f"{who}: {passed} passed, {failed} failed")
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
