"""scripts/publish DIST SITE: adds the signed release in DIST to SITE, deleting nothing, under
SITE/.publish.lock, in an order that serves every client at every moment (docs/publishing.md)."""
import email.utils
import fcntl
import os
import shutil
import sys
import tempfile
from pathlib import Path

from debian.deb822 import Deb822
from debian.debian_support import Version

from release import Failure, facts, frontdoor, report, tools, verify


def version_is_above(version, site):
    """A version is published once (a rerun finishes it), and only above what SITE publishes."""
    releases = site / "releases"
    for published in sorted(releases.iterdir()) if releases.is_dir() else []:
        if published.name != version and not Version(version) > Version(published.name):
            raise Failure(f"{site} already publishes {published.name}, and {version} is not above"
                          f" it: a release is withdrawn by publishing a higher version")


def date_of(release_file):
    return email.utils.parsedate_to_datetime(Deb822(release_file.read_text())["Date"])


def dated_after_served(release, dist, site):
    """apt keeps the lists it has when a new Release is dated no later than them, silently."""
    for suite in release.suites:
        name = f"apt/dists/{suite}/Release"
        ours, served = release.path / name, site / name
        if served.is_file() and served.read_bytes() != ours.read_bytes():
            if date_of(ours) <= date_of(served):
                raise Failure(f"{suite} of {dist} is dated {Deb822(ours.read_text())['Date']}"
                              f", not after the {Deb822(served.read_text())['Date']} of the one "
                              f"{site} serves, and apt would keep the lists it has: date the "
                              f"release later")


def kept_version(suite_folder):
    """The version of xcross that a suite of a site serves, as its indices name the keyring."""
    versions = [Version(p["Version"]) for index in suite_folder.glob("main/binary-*/Packages")
                for p in Deb822.iter_paragraphs(index.read_text())
                if p.get("Package") == facts.KEYRING_PACKAGE]
    return str(max(versions)) if versions else "none"


def strands_no_suite(release, dist, site):
    """Every suite that SITE serves of a system that release/facts.conf still serves gets the
    release: one left out would keep its users on an older version, and tell them nothing."""
    for system in facts.SERVED:
        folder = site / "apt" / "dists" / system.suite
        if folder.is_dir() and folder.name not in release.suites:
            raise Failure(f"{dist} leaves out {folder.name}, which {site} serves at "
                          f"{kept_version(folder)}, and its users would stay there: make the "
                          f"release with scripts/release, whose packages {system} can install, "
                          f"or retire {system.codename} from release/facts.conf on purpose "
                          f"(docs/publishing.md); nothing was published")


def plan(release):
    """The files to write, in order, as (whether it may replace a published file, source, target).
    Each is in place before anything names it: the pool and the indices by hash before the indices,
    Release, Release.gpg and InRelease; repomd.xml and the pacman databases last."""
    names = sorted([*release.sums, *facts.signature_files(release.sums)])
    steps = [(True, n, n) for n in names if n.startswith("keys/")]
    steps += [(False, n, n) for n in names if n.startswith("apt/pool/")]
    steps += [(False, n, n) for n in names if n.startswith("apt/dists/") and "/by-hash/" in n]
    steps += [(False, n, n) for n in names
              if n.startswith("rpm/") and not n.startswith("rpm/repodata/repomd.xml")]
    steps += [(False, n, n) for n in names
              if n.startswith("pacman/") and not n.endswith((".db", ".db.sig"))]
    steps += [(False, n, f"releases/{release.version}/{n}") for n in names
              if not n.startswith(("apt/", "rpm/", "pacman/", "SHA256SUMS"))]
    steps += [(False, n, f"releases/{release.version}/{n}")
              for n in ("SHA256SUMS", "SHA256SUMS.asc")]
    # apt/dists/SUITE/PART: the indices of main/, then Release, Release.gpg and InRelease.
    indices = [n for n in names if n.startswith("apt/dists/") and "/by-hash/" not in n]
    for part in ("main", "Release", "Release.gpg", "InRelease"):
        steps += [(True, n, n) for n in indices if n.split("/")[3] == part]
    steps += [(True, n, n) for n in ("rpm/repodata/repomd.xml", "rpm/repodata/repomd.xml.asc")]
    # A pacman database, then its signature.
    steps += [(True, n, n) for suffix in (".db", ".db.sig") for n in names if n.endswith(suffix)]
    return steps


def conflicts(release, steps, site):
    """The published files that the release would change: it is refused whole."""
    return [target for replaces, source, target in steps
            if not replaces and (site / target).is_file() and
            (site / target).read_bytes() != (release.path / source).read_bytes()]


def sync_folder(folder):
    descriptor = os.open(folder, os.O_RDONLY | os.O_DIRECTORY)
    try:
        os.fsync(descriptor)
    finally:
        os.close(descriptor)


def make_folders(folder):
    """Makes FOLDER and those above it that are missing, each on disk before it is used."""
    if folder.is_dir():
        return
    make_folders(folder.parent)
    folder.mkdir(mode=0o755)
    sync_folder(folder.parent)


def put(data, target, temporary):
    """Writes DATA as TARGET, readable by all, aside, on disk, then renamed into place, so that
    nobody reads half of it and a power cut leaves it whole or not at all."""
    if target.is_file() and target.read_bytes() == data:
        return
    make_folders(target.parent)
    aside = temporary / "file"
    with open(aside, "wb") as copy:
        copy.write(data)
        os.fchmod(copy.fileno(), 0o644)
        copy.flush()
        os.fsync(copy.fileno())
    os.rename(aside, target)
    sync_folder(target.parent)


def take_lock(site):
    lock = open(site / ".publish.lock", "a")
    try:
        fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
    except BlockingIOError:
        print(f"publish: waiting for another publish into {site}, which holds "
              f"{site}/.publish.lock", file=sys.stderr, flush=True)
        fcntl.flock(lock, fcntl.LOCK_EX)
    return lock


def write(release, dist, site):
    """Writes the verified RELEASE into SITE, refusing first what the site rules out."""
    keyring_package = release.path / facts.deb(facts.KEYRING_PACKAGE, release.version, "all")
    packaged = tools.run("dpkg-deb", "-f", str(keyring_package), "Version").stdout
    if packaged.decode().strip() != release.version:
        raise Failure(f"the keyring package of {dist} is not of version {release.version}, "
                      f"which its name gives")
    version_is_above(release.version, site)
    strands_no_suite(release, dist, site)
    dated_after_served(release, dist, site)
    steps = plan(release)
    changed = conflicts(release, steps, site)
    if changed:
        raise Failure(f"{site} already holds these files with other bytes, so nothing was "
                      f"published: {' '.join(changed)}")
    # The pages name what the release brings, so they are written last; made first, so that a
    # release whose pages cannot be made is refused whole.
    pages = frontdoor.pages(site, release)
    # A run that was killed left its temporary files here.
    temporary = site / ".publish.tmp"
    shutil.rmtree(temporary, ignore_errors=True)
    temporary.mkdir()
    try:
        for _, source, target in steps:
            put((release.path / source).read_bytes(), site / target, temporary)
        for name, data in pages.items():
            put(data, site / name, temporary)
    finally:
        shutil.rmtree(temporary)


def main(dist, site):
    os.umask(0o022)
    dist, site = Path(dist).resolve(), Path(site).absolute()
    keys = facts.ROOT / "keys"
    tools.require("gpg", "gpgv", "dpkg-deb", "rpmkeys")
    with report.step("publish", f"verified {dist} by the keys of {keys}"):
        verify.verify(dist, keys)
    make_folders(site)
    # What is published is a copy, verified under the lock: DIST may change meanwhile.
    with take_lock(site), tempfile.TemporaryDirectory(prefix="xcross-publish.") as scratch:
        copy = Path(scratch) / dist.name
        shutil.copytree(dist, copy, symlinks=True)
        try:
            release = verify.verify(copy, keys)
        except Failure as fault:
            raise Failure(f"{dist} changed while publish waited: "
                          f"{str(fault).replace(str(copy), str(dist))}") from None
        with report.step("publish", f"verified it again under the lock, and gave {site} its "
                                    f"{len(plan(release))} files and its pages"):
            write(release, dist, site)
    report.say(f"publish: {site} publishes xcross {release.version}")
