"""scripts/check-release DIST: checks the release in DIST as those who receive it would, a concern
in each module here; docs/testing.md says what each checks, and why. Every check runs, each says
how long it took, and the command fails unless every one passed."""
import os
import shutil
import subprocess
import sys
import tempfile
import time
import traceback
from pathlib import Path

from debian import deb822

from release import Failure, facts, tools, verify

ROOT = facts.ROOT


class Context:
    """What the checks read: the release, its version and .buildinfo, this machine, the machines
    of cmake/architectures, the checkout's keys/, and a folder for their files."""

    def __init__(self, dist, work):
        self.dist, self.work = dist, work
        self.version = verify.version_of(verify.named_sums(dist))
        found = sorted(dist.glob(f"xcross_{self.version}_*.buildinfo"))
        if len(found) != 1:
            raise Failure(f"{dist} has no one .buildinfo")
        self.buildinfo = deb822.Deb822(found[0].read_text())
        self.native = output("dpkg", "--print-architecture").strip()
        self.machines = facts.machines()
        self.keys_folder = ROOT / "keys"

    def buildinfo_lines(self, field):
        return [line.strip() for line in self.buildinfo.get(field, "").splitlines()
                if line.strip()]

    def pinned(self, name, version, arch):
        """The .buildinfo pins the Debian package NAME of ARCH at VERSION: the release was built
        with it."""
        if arch not in ("all", self.buildinfo["Build-Architecture"]):
            name += f":{arch}"
        pins = {pin.rstrip(",") for pin in self.buildinfo_lines("Installed-Build-Depends")}
        if f"{name} (= {version})" not in pins:
            raise Failure(f"the release was not built with {name} {version}: its .buildinfo "
                          f"does not pin it")


def output(*arguments, **options):
    return tools.run(*map(str, arguments), **options).stdout.decode()


def counted(noun, number):
    """Says how many things a check looked at, and fails when that is none."""
    print(f"  checked {number} {noun}")
    if number == 0:
        raise Failure(f"nothing to check: no {noun}")


def lists(actual, expected, what):
    """Fails unless ACTUAL is EXPECTED, in its order, saying what is missing and what is more."""
    actual, expected = list(actual), list(expected)
    if actual != expected:
        missing = [item for item in expected if item not in actual] or "nothing"
        more = [item for item in actual if item not in expected] or "nothing"
        raise Failure(f"{what} are not as they should be: missing {missing}, more {more}")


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
    from release.checks import boms, buildinfo, packages, repository, rpms, signatures

    # The checks' own files are read by apt's _apt user and packed by dpkg-deb, whatever the
    # umask of whoever checks.
    os.umask(0o022)
    dist = Path(dist).resolve()
    work = Path(tempfile.mkdtemp())
    work.chmod(0o755)
    (work / "gnupg").mkdir(mode=0o700)
    os.environ["GNUPGHOME"] = str(work / "gnupg")
    try:
        context = Context(dist, work)
        checks = [*packages.CHECKS, *rpms.CHECKS, *boms.CHECKS, *buildinfo.CHECKS,
                  *signatures.CHECKS, *repository.CHECKS]
        if not run_checks("check-release", checks, context):
            sys.exit(1)
    finally:
        subprocess.run(["gpgconf", "--kill", "all"], check=False, capture_output=True)
        shutil.rmtree(work, ignore_errors=True)
