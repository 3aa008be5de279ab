"""The .debs and rpms, the same to the byte for the same input, under any umask."""
import email.utils
import fcntl
import hashlib
import os
import pwd
import re
import shutil
import tempfile
import textwrap
import time
from pathlib import Path

from debian import changelog
from debian.debian_support import Version

from release import Failure, facts, notices, sbom, tools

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


def pack_deb(root, package, control, out, epoch, host_arch=None, substvars=""):
    """Packs ROOT, the files of PACKAGE under usr/, as the .deb OUT, as Debian's own are made:
    md5sums, the control file that dpkg-gencontrol writes from CONTROL and SUBSTVARS, modes whatever
    the umask, and members dated EPOCH."""
    work = root.parent
    (root / "DEBIAN").mkdir(exist_ok=True)
    (root / "DEBIAN" / "md5sums").write_text(md5sums(root))
    (work / "control").write_text(control)
    (work / "substvars").write_text(substvars)
    host = {"DEB_HOST_ARCH": host_arch} if host_arch else {}
    tools.run("dpkg-gencontrol", f"-p{package}", f"-c{work / 'control'}",
              f"-l{facts.ROOT / 'changelog'}", f"-f{work / 'files'}", f"-P{root}",
              f"-T{work / 'substvars'}", cwd=work, env={"PATH": os.environ["PATH"], **host})
    for path in [root, *root.rglob("*")]:
        path.chmod(0o755 if path.is_dir() or path.stat().st_mode & 0o100 else 0o644)
    tools.run("dpkg-deb", "--root-owner-group", "-Zxz", "--build", str(root), str(out),
              env={**os.environ, "SOURCE_DATE_EPOCH": str(epoch)})


def keyring_deb(out, version, epoch, maintainer, keyring, docs):
    """The keyring package in OUT: KEYRING in /usr/share/keyrings/, and the docs of DOCS."""
    package = facts.KEYRING_PACKAGE
    with tempfile.TemporaryDirectory() as work:
        root = Path(work) / "root"
        install(keyring, root / "usr" / "share" / "keyrings" / facts.KEYRING_FILE)
        for name in ("copyright", "changelog.gz"):
            install(Path(docs) / name, root / "usr" / "share" / "doc" / package / name)
        control = (f"Source: xcross\nMaintainer: {maintainer}\nHomepage: {facts.SITE}\n\n"
                   f"Package: {package}\nArchitecture: all\nSection: misc\nPriority: optional\n"
                   f"Multi-Arch: foreign\nDescription: {KEYRING_DESCRIPTION}\n")
        pack_deb(root, package, control, Path(out) / facts.deb(package, version, "all"), epoch)


def newest_glibc(binary):
    """The newest version of the C library's symbols that BINARY takes."""
    taken = re.findall(r"GLIBC_([0-9][0-9.]*)", tools.run(
        "readelf", "-W", "--version-info", str(binary)).stdout.decode())
    return max(taken, key=Version, default=None)


def shlibs_depends(binary, arch, library_dir, work):
    """The Depends that dpkg-shlibdeps finds for BINARY of the Debian architecture ARCH. A cross
    build's C library, in LIBRARY_DIR, has no symbols file, which maps each symbol to the libc6
    that has it, and its shlibs file asks for its whole version: there the Depends asks for the
    newest symbol version the binary takes, as libc6's symbols file does (and check-release sees
    that the native .deb's Depends does too)."""
    if library_dir:
        return f"libc6 (>= {newest_glibc(binary)})"
    (work / "debian").mkdir()
    (work / "debian" / "control").write_text(
        "Source: xcross\n\nPackage: xcross\nArchitecture: any\n")
    found = tools.run("dpkg-shlibdeps", "-O", str(binary), cwd=work,
                      env={**os.environ, "DEB_HOST_ARCH": arch})
    depends = re.search(r"^shlibs:Depends=(.+)$", found.stdout.decode(), re.MULTILINE)
    if not depends:
        raise Failure(f"dpkg-shlibdeps named no dependency of {binary}")
    return depends[1]


def xcross_deb(build, out, arch, maintainer, summary, epoch, binary, linker_map,
               library_dir=None):
    """The .deb of BUILD as OUT, stripped, with Depends and Static-Built-Using filled in."""
    with tempfile.TemporaryDirectory() as work:
        work, root = Path(work), Path(work) / "root"
        tools.run("cmake", "--install", build, "--prefix", "/usr", "--strip",
                  env={**os.environ, "DESTDIR": str(root)})
        # The long description, each line indented by one space as a control file continues it.
        description = (facts.ROOT / "cmake" / "description.txt").read_text().strip()
        control = (f"Source: xcross\nMaintainer: {maintainer}\nHomepage: {facts.SITE}\n"
                   f"Section: utils\n"
                   f"Priority: optional\n\nPackage: xcross\nArchitecture: any\n"
                   f"Depends: ${{shlibs:Depends}}\n"
                   f"Static-Built-Using: ${{xcross:Static-Built-Using}}\n"
                   f"Description: {summary}\n{textwrap.indent(description, ' ')}\n")
        substvars = (f"shlibs:Depends={shlibs_depends(binary, arch, library_dir, work)}\n"
                     f"xcross:Static-Built-Using={notices.static_built_using(linker_map)}\n")
        pack_deb(root, "xcross", control, out, int(epoch), arch, substvars)


def pacman(name, arch, out, version, epoch, maintainer, files):
    """Builds the pacman package NAME from its PKGBUILD in pacman/ for ARCH into OUT, from the
    folder FILES, with makepkg, which refuses root: as nobody, in a folder that it records in the
    package, the same for every build, and so taken by one build at a time."""
    work = Path(tempfile.gettempdir()) / "xcross-pacman"
    with open(f"{work}.lock", "a") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        # What another user left there is not taken for a folder of the build's own.
        if work.is_symlink() or work.exists() and work.stat().st_uid not in (
                os.geteuid(), pwd.getpwnam("nobody").pw_uid):
            raise Failure(f"{work} is another user's: remove it, and make the release again")
        shutil.rmtree(work, ignore_errors=True)
        shutil.copytree(files, work / "files")
        for recipe in (facts.ROOT / "pacman").glob(f"{name}.*"):
            shutil.copyfile(recipe, work / ("PKGBUILD" if recipe.suffix == ".PKGBUILD" else
                                            recipe.name))
        nobody = [] if os.geteuid() else ["setpriv", "--reuid=nobody", "--regid=nogroup",
                                          "--clear-groups"]
        if nobody:
            tools.run("chown", "-R", "nobody:nogroup", work)
        tools.run(*nobody, "makepkg", "--nodeps", "--noconfirm", cwd=work, env={
            "PATH": os.environ["PATH"], "HOME": str(work), "SOURCE_DATE_EPOCH": str(epoch),
            "PACKAGER": maintainer, "PKGDEST": str(work), "BUILDDIR": str(work / "build"),
            "PKGEXT": ".pkg.tar.zst", **({} if arch == "any" else {"CARCH": arch}),
            "XCROSS_VERSION": version.replace("~", ""), "XCROSS_URL": facts.SITE,
            "XCROSS_FILES": str(work / "files"), "XCROSS_KEYRING": facts.PACMAN_REPOSITORY})
        package = facts.pacman(name, version, arch)
        shutil.copyfile(work / package, out / package)
        shutil.rmtree(work)


def pacman_database(folder, epoch):
    """The pacman database of the packages in FOLDER, by repo-add, packed again with its members
    dated EPOCH and owned by root, so that the same packages give the same bytes."""
    name = facts.PACMAN_REPOSITORY
    with tempfile.TemporaryDirectory() as work:
        made, entries = Path(work) / f"{name}.db.tar.gz", Path(work) / "entries"
        tools.run("repo-add", "--quiet", str(made), *map(str, sorted(folder.glob("*.pkg.tar.*"))))
        entries.mkdir()
        tools.run("tar", "-xzf", str(made), "-C", str(entries))
        packed = tools.run("tar", "--create", "--sort=name", f"--mtime=@{epoch}", "--owner=0",
                           "--group=0", "--numeric-owner", "--mode=u=rwX,go=rX",
                           "--format=gnu", "-C", str(entries),
                           *sorted(path.name for path in entries.iterdir())).stdout
        (folder / f"{name}.db").write_bytes(tools.run("gzip", "-9n", input=packed).stdout)


def libc6_needed(deb):
    """The version of the C library that DEB depends on at least, from its one dependency."""
    depends = sbom.deb_field(deb, "Depends")
    needed = re.fullmatch(r"libc6 \(>= ([^)]*)\)", depends)
    if not needed:
        raise Failure(f"{deb.name} depends on '{depends}', not on the C library alone")
    return needed[1]


def changelog_items(entry):
    """The items of a changelog ENTRY, each its lines without their indent."""
    items = []
    for line in entry.changes():
        if line.startswith("  * "):
            items.append(line[4:])
        elif re.match(r"    \S", line) and items:
            items[-1] += "\n" + line[4:]
    return items


def entry_date(entry):
    return email.utils.mktime_tz(email.utils.parsedate_tz(entry.date))


def rpm_changelog():
    """The project's changelog as rpm writes one: date, author and version-release, then items."""
    text = ""
    for entry in changelog.Changelog((facts.ROOT / "changelog").read_text()):
        day = time.gmtime(entry_date(entry))
        items = [f"- {item}".replace("\n", "\n  ") for item in changelog_items(entry)]
        text += (f"* {time.strftime('%a %b %d %Y', day)} {entry.author} - "
                 f"{entry.version}-1\n" + "".join(f"{item}\n" for item in items) + "\n")
    return text


def rpm(name, target, out, version, epoch, maintainer, definitions, sources=()):
    """Builds the rpm NAME from its file in rpm/ for TARGET into OUT, with DEFINITIONS, SOURCES."""
    recipe = facts.ROOT / "rpm" / f"{name}.spec"
    with tempfile.TemporaryDirectory() as work:
        work = Path(work)
        # In a setgid TMPDIR the folders made here would be setgid too, and rpm packs their mode.
        work.chmod(0o700)
        (work / "sources").mkdir()
        for source in sources:
            shutil.copyfile(source, work / "sources" / Path(source).name)
        (work / recipe.name).write_text(recipe.read_text() + "\n%changelog\n" + rpm_changelog())
        macros = {
            "_topdir": work, "_sourcedir": work / "sources", "_builddir": work / "build",
            "_rpmdir": work / "rpms", "_buildhost": "localhost",
            "_build_name_fmt": "%%{NAME}-%%{VERSION}-%%{RELEASE}.%%{ARCH}.rpm",
            "_binary_payload": "w9.xzdio", "_docdir_fmt": "%%{NAME}",
            "use_source_date_epoch_as_buildtime": 1, "clamp_mtime_to_source_date_epoch": 1,
            "xcross_version": version, "xcross_url": facts.SITE, "packager": maintainer,
            "xcross_description": facts.ROOT / "cmake" / "description.txt", **definitions}
        arguments = [argument for name_value in macros.items()
                     for argument in ("--define", "%s %s" % name_value)]
        try:
            tools.run("rpmbuild", "-bb", "--quiet", "--nodeps", "--target", target, *arguments,
                      work / recipe.name, env={"PATH": os.environ["PATH"], "HOME": str(work),
                                               "SOURCE_DATE_EPOCH": str(epoch)})
        except Failure as fault:
            raise Failure(f"{recipe.relative_to(facts.ROOT)}: {fault}") from None
        made = facts.rpm(name, version, target)
        shutil.copyfile(work / "rpms" / made, Path(out) / made)
