"""The facts of a release written once elsewhere: facts.conf, cmake/architectures, changelog."""
import re
import shlex
from dataclasses import dataclass
from pathlib import Path

from release import tools

ROOT = Path(__file__).resolve().parent.parent


def assignments(path, text=None):
    """The NAME=value lines of the file at PATH (or of its TEXT), each value as a shell reads it."""
    fields = {}
    for line in (Path(path).read_text() if text is None else text).splitlines():
        if line.strip() and not line.startswith("#"):
            name, _, value = line.partition("=")
            fields[name] = " ".join(shlex.split(value))
    return fields


NAMES = assignments(ROOT / "release" / "facts.conf")
KEYRING_PACKAGE = NAMES["keyring_package"]
KEYRING_FILE = KEYRING_PACKAGE + ".pgp"
RPM_KEY_FILE = NAMES["rpm_key_file"]
PACMAN_REPOSITORY = NAMES["pacman_repository"]
ORIGIN = NAMES["repository_origin"]
LABEL = NAMES["repository_label"]
QUICK_START = NAMES["quick_start"].split()
DEBIAN_SECURITY_MIRROR = NAMES["debian_security_mirror"]
MIRRORS = {"debian": NAMES["debian_mirror"], "ubuntu": NAMES["ubuntu_mirror"]}
UBUNTU_ARCHIVE_KEY = NAMES["ubuntu_archive_key"]
SITE = NAMES["site_address"]
# Where apt changelog finds a version's changelog, below the site, as each Release names it;
# apt.conf(5) says what apt puts for @CHANGEPATH@.
CHANGELOGS = "apt/changelogs/@CHANGEPATH@_changelog"


def suite_of(codename):
    return NAMES["suite_prefix"] + codename


@dataclass(frozen=True)
class System:
    """A system that the apt repository serves, as release/facts.conf gives it."""
    family: str
    version: str
    codename: str
    glibc: str

    def __str__(self):
        return f"{self.family.capitalize()} {self.version} ({self.codename})"

    @property
    def suite(self):
        return suite_of(self.codename)


def served(names):
    """The systems that NAMES (of a facts.conf) serves, in its order."""
    return [System(*name.split("_")[1:], *value.split()) for name, value in names.items()
            if name.startswith("served_")]


SERVED = served(NAMES)


def system_named(codename):
    """The system served whose codename is CODENAME."""
    return next(system for system in SERVED if system.codename == codename)


def oldest_debian(names=NAMES):
    """The oldest Debian that NAMES serves: where a release is built."""
    return next(system.codename for system in served(names) if system.family == "debian")


def signature_files(named):
    """The files that signing adds to a release whose SHA256SUMS names NAMED."""
    yield "SHA256SUMS.asc"
    for name in named:
        if re.fullmatch(r"apt/dists/[^/]+/Release", name):
            yield name[: -len("Release")] + "InRelease"
            yield name + ".gpg"
        elif name == "rpm/repodata/repomd.xml":
            yield name + ".asc"
        elif name.startswith("pacman/") and name.endswith((".pkg.tar.zst", ".db")):
            yield name + ".sig"


def deb(package, version, arch):
    """The names of a release's files, as Debian, rpm and cmake/ make them."""
    return f"{package}_{version}_{arch}.deb"


def rpm(package, version, arch):
    return f"{package}-{version}-1.{arch}.rpm"


def pacman(package, version, arch):
    """pacman takes no ~ in a version, and without it, 1.4.0rc1 sorts before 1.4.0, as it should."""
    return f"{package}-{version.replace('~', '')}-1-{arch}.pkg.tar.zst"


def static_archive(version, cpu):
    return f"xcross-{version}-{cpu}-linux.tar.gz"


def source_archive(version):
    return f"xcross-{version}.tar.gz"


def buildinfo(version, arch):
    return f"xcross_{version}_{arch}.buildinfo"


def release_facts():
    """The release's version, epoch and maintainer, as cmake/release-facts.cmake reads them."""
    printed = tools.run("cmake", "-P", ROOT / "cmake" / "release-facts.cmake").stdout.decode()
    version, epoch, maintainer = printed.strip().split(" ", 2)
    return version, int(epoch), maintainer


def built_with():
    """What a release is built with: the packages that scripts/install-deps lists for it."""
    listed = tools.run(ROOT / "scripts" / "install-deps", "--list", "--release")
    return listed.stdout.decode().split()


def machines():
    """The machines of cmake/architectures, as cmake/Machines.cmake, their one reader, says."""
    printed = tools.run("cmake", "-P", ROOT / "cmake" / "Machines.cmake").stdout.decode()
    return [dict(field.split("=", 1) for field in line.split("\t"))
            for line in printed.splitlines()]


def os_release():
    return assignments("/etc/os-release")
