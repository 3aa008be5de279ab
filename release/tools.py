"""The programs the tooling runs: each by an argument list, never through a shell, its failure
told in one line, and a missing one named with the Debian package that has it."""
import shutil
import subprocess

from release import Failure

PACKAGES = {
    "apt-ftparchive": "apt-utils",
    "createrepo_c": "createrepo-c",
    "dpkg-deb": "dpkg",
    "dpkg-genbuildinfo": "dpkg-dev",
    "flock": "util-linux",
    "gpg": "gpg",
    "gpgv": "gpgv",
    "rpmkeys": "rpm",
    "xz": "xz-utils",
}


def require(*programs):
    for program in programs:
        if shutil.which(program) is None:
            package = PACKAGES.get(program, program)
            raise Failure(f"{program} is missing: install the Debian package {package} "
                          f"(sudo apt-get install {package}), or run scripts/install-deps "
                          f"--release", status=2)


def run(*arguments, check=True, **options):
    """Runs ARGUMENTS and returns what it wrote on standard output, as bytes; with check, a
    failure is told with the last line it wrote on standard error."""
    require(arguments[0])
    done = subprocess.run(arguments, capture_output=True, **options)
    if check and done.returncode != 0:
        said = done.stderr.decode(errors="replace").strip().splitlines()
        raise Failure(f"{arguments[0]} failed ({done.returncode})" +
                      (f": {said[-1]}" if said else ""))
    return done


def show(*arguments, **options):
    """Runs ARGUMENTS with what it writes shown as it writes it, as a build's is."""
    require(arguments[0])
    status = subprocess.run(arguments, check=False, **options).returncode
    if status != 0:
        raise Failure(f"{' '.join(map(str, arguments))} failed ({status})")
