"""The programs the tooling runs, by argument lists, each failure told in one line."""
import os
import shutil
import subprocess

from release import Failure, report

PACKAGES = {
    "apt-ftparchive": "apt-utils",
    "createrepo_c": "createrepo-c",
    "dpkg-deb": "dpkg",
    "dpkg-genbuildinfo": "dpkg-dev",
    "gpg": "gpg",
    "gpgv": "gpgv",
    "repo-add": "pacman-package-manager",
    "newuidmap": "uidmap",
    "rpmkeys": "rpm",
    "rpmsign": "rpm",
    "xz": "xz-utils",
}
# What the tooling reads of a program's output is read as the C locale writes it, whatever the
# caller's locale: readelf, apt and gpg translate their words.
C_LOCALE = {"LC_ALL": "C.UTF-8"}


def require(*programs):
    for program in programs:
        if shutil.which(program) is None:
            package = PACKAGES.get(program, program)
            raise Failure(f"{program} is missing: install the Debian package {package} "
                          f"(sudo apt-get install {package}), or run scripts/install-deps "
                          f"--release", status=2)


def said(done):
    """What a finished program said, in one line: its standard error, else its standard output."""
    text = (done.stderr or b"").strip() or (done.stdout or b"").strip()
    return " ".join(line.strip() for line in text.decode(errors="replace").splitlines()
                    if line.strip())


def run(*arguments, check=True, env=None, timeout=None, **options):
    """Runs ARGUMENTS in the C locale, capturing bytes; with CHECK, a failure tells what it said."""
    require(arguments[0])
    options.setdefault("stdout", subprocess.PIPE)
    options.setdefault("stderr", subprocess.PIPE)
    try:
        done = subprocess.run([str(a) for a in arguments], env={**(env or os.environ), **C_LOCALE},
                              timeout=timeout, **options)
    except subprocess.TimeoutExpired:
        raise Failure(f"{arguments[0]} did not finish within {timeout} s") from None
    if report.log:
        report.log.write(f"$ {' '.join(map(str, arguments))}\n")
        if isinstance(done.stderr, bytes):  # what it said; what it made may be binary
            report.log.write(done.stderr.decode(errors="replace"))
    if check and done.returncode != 0:
        message = said(done)
        raise Failure(f"{arguments[0]} failed ({done.returncode})" +
                      (f": {message}" if message else ""))
    return done



def record_time(step, seconds):
    """Adds STEP's time to the table that scripts/run-tests keeps, where it keeps one."""
    if os.environ.get("XCROSS_TIMES"):
        with open(os.environ["XCROSS_TIMES"], "a") as times:
            times.write(f"{step}\t{seconds:.0f}\n")
