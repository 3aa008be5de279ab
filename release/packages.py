"""The packages that the release tooling makes itself: the keyring .deb, its control file written
by dpkg-gencontrol, and the rpms, built by rpmbuild from the specs of rpm/. Each is the same to
the byte for the same input, under any umask, dated as the release."""
import email.utils
import hashlib
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

from debian import changelog

from release import Failure, facts, tools

KEYRING_DESCRIPTION = """\
OpenPGP keys of the xcross apt repository
 The public keys that sign the apt repository of xcross, a program that
 draws an X-shaped cross of a given size, as one keyring that the
 repository's sources name in Signed-By. Installed from the repository, it
 brings a new signing key before the repository is signed with it alone."""


def install(source, target):
    target.parent.mkdir(parents=True, exist_ok=True)
    shutil.copyfile(source, target)
    target.chmod(0o644)


def md5sums(root):
    files = sorted(p.relative_to(root).as_posix() for p in (root / "usr").rglob("*")
                   if p.is_file())
    return "".join(f"{hashlib.md5((root / f).read_bytes()).hexdigest()}  {f}\n" for f in files)


def keyring_deb(out, version, epoch, maintainer, keyring, docs):
    """Makes the keyring package in OUT: KEYRING (a binary keyring of every key of keys/)
    installed as /usr/share/keyrings/<package>.pgp, which the repository's sources name in
    Signed-By, with the copyright file and the changelog that DOCS holds (the xcross package's).
    Installed from the repository, it brings a release's new key with apt-get upgrade before any
    release needs it."""
    package = facts.KEYRING_PACKAGE
    with tempfile.TemporaryDirectory() as work:
        work, root = Path(work), Path(work) / "root"
        install(keyring, root / "usr" / "share" / "keyrings" / facts.KEYRING_FILE)
        for name in ("copyright", "changelog.gz"):
            install(Path(docs) / name, root / "usr" / "share" / "doc" / package / name)
        (root / "DEBIAN").mkdir()
        (root / "DEBIAN" / "md5sums").write_text(md5sums(root))
        (work / "control").write_text(
            f"Source: xcross\nMaintainer: {maintainer}\n\n"
            f"Package: {package}\nArchitecture: all\nSection: misc\nPriority: optional\n"
            f"Multi-Arch: foreign\nDescription: {KEYRING_DESCRIPTION}\n")
        # dpkg-gencontrol counts Installed-Size in ROOT, as Debian's own packages are counted.
        tools.run("dpkg-gencontrol", f"-p{package}", f"-c{work / 'control'}",
                  f"-l{facts.ROOT / 'changelog'}", f"-f{work / 'files'}", f"-P{root}",
                  f"-T{work / 'substvars'}", cwd=work, env={"PATH": os.environ["PATH"]})
        for path in root.rglob("*"):
            path.chmod(0o755 if path.is_dir() else 0o644)
        root.chmod(0o755)
        tools.run("dpkg-deb", "--root-owner-group", "-Zxz", "--build", str(root),
                  str(Path(out) / f"{package}_{version}_all.deb"),
                  env={**os.environ, "SOURCE_DATE_EPOCH": str(epoch)})


def rpm_changelog():
    """The project's Debian changelog as rpm writes one: each entry's date, author and
    version-release, then its items."""
    text = ""
    for entry in changelog.Changelog((facts.ROOT / "changelog").read_text()):
        day = time.gmtime(email.utils.mktime_tz(email.utils.parsedate_tz(entry.date)))
        items = []
        for line in entry.changes():
            if line.startswith("  * "):
                items.append("- " + line[4:])
            elif re.match(r"    \S", line) and items:
                items[-1] += "\n  " + line[4:]
        text += (f"* {time.strftime('%a %b %d %Y', day)} {entry.author} - "
                 f"{entry.version}-1\n" + "".join(f"{item}\n" for item in items) + "\n")
    return text


def rpm(name, target, out, version, epoch, maintainer, definitions, sources=()):
    """Builds the rpm of rpm/NAME.spec for TARGET into OUT, with the macros of DEFINITIONS and
    the files SOURCES in its source folder."""
    with tempfile.TemporaryDirectory() as work:
        work = Path(work)
        # In a setgid TMPDIR the folders made here would be setgid too, and rpm packs their mode.
        work.chmod(0o700)
        (work / "sources").mkdir()
        for source in sources:
            shutil.copyfile(source, work / "sources" / Path(source).name)
        spec = work / f"{name}.spec"
        spec.write_text((facts.ROOT / "rpm" / f"{name}.spec").read_text() +
                        "\n%changelog\n" + rpm_changelog())
        macros = {
            "_topdir": work, "_sourcedir": work / "sources", "_builddir": work / "build",
            "_rpmdir": work / "rpms", "_buildhost": "localhost",
            "_build_name_fmt": "%%{NAME}-%%{VERSION}-%%{RELEASE}.%%{ARCH}.rpm",
            "_binary_payload": "w9.xzdio", "_docdir_fmt": "%%{NAME}",
            "use_source_date_epoch_as_buildtime": 1, "clamp_mtime_to_source_date_epoch": 1,
            "xcross_version": version, "packager": maintainer,
            "xcross_description": facts.ROOT / "cmake" / "description.txt", **definitions}
        arguments = [argument for name_value in macros.items()
                     for argument in ("--define", "%s %s" % name_value)]
        tools.require("rpmbuild")
        built = subprocess.run(
            ["rpmbuild", "-bb", "--quiet", "--nodeps", "--target", target, *arguments, str(spec)],
            capture_output=True, text=True,
            env={"PATH": os.environ["PATH"], "HOME": str(work), "LC_ALL": "C",
                 "SOURCE_DATE_EPOCH": str(epoch)})
        if built.returncode != 0:
            print(built.stdout + built.stderr, end="", file=sys.stderr)
            raise Failure(f"rpmbuild of rpm/{name}.spec failed ({built.returncode})")
        shutil.copyfile(work / "rpms" / f"{name}-{version}-1.{target}.rpm",
                        Path(out) / f"{name}-{version}-1.{target}.rpm")
