"""python3 -m release build [--uncommitted]: makes the release into dist/, unsigned, on this system,
as scripts/release does in a clean one (docs/releasing.md)."""
import os
import shutil
import subprocess
import sys
import time

from debian import deb822
from debian.debian_support import Version

from release import Failure, facts, keys, packages, report, sbom, tools, verify

ROOT = facts.ROOT
# The build folder of each kind of build on this machine; another machine's adds "-ARCH".
BUILD_FOLDERS = {"package": "build", "portable": "build-portable"}
BUILD_ENVIRONMENT = ("CC", "CXX", "CFLAGS", "CXXFLAGS", "CPPFLAGS", "LDFLAGS")


def rfc2822(epoch):
    return time.strftime("%a, %d %b %Y %H:%M:%S +0000", time.gmtime(epoch))


def ignore_build_environment():
    for variable in BUILD_ENVIRONMENT:
        if variable in os.environ:
            print(f"release: ignoring {variable}={os.environ.pop(variable)}: a release is built "
                  f"as its build files say", file=sys.stderr)


def uncommitted_changes(allowed):
    """The tracked files that differ from the commit, as git status lists them."""
    if not (ROOT / ".git").exists():
        return ""
    changes = tools.run("git", "status", "--porcelain", "--untracked-files=no").stdout.decode()
    if changes and not allowed:
        raise Failure("these tracked files differ from the commit, which is what a release is "
                      "made of; commit them, or stash them (git stash), and run again: " +
                      " ".join(line[3:] for line in changes.splitlines()))
    return changes


def refuse_future(epoch):
    if epoch > time.time():
        raise Failure(f"it would be dated {rfc2822(epoch)}, which is still to come, and apt "
                      f"refuses a repository dated after its own clock: date the newest "
                      f"changelog entry (or SOURCE_DATE_EPOCH) no later than now")


def copy_source(folder, working_tree=False):
    """Copies the files a release is made of into FOLDER, with MANIFEST, which names them: the
    commit's, or with WORKING_TREE, its tracked files as they are now."""
    if (ROOT / ".git").exists():
        listed = ["ls-files"] if working_tree else ["ls-tree", "-r", "--name-only", "HEAD"]
        names = sorted(name for name in tools.run("git", *listed).stdout.decode().splitlines()
                       if not working_tree or (ROOT / name).is_file())
        (folder / "MANIFEST").write_text("".join(f"{name}\n" for name in names))
        archive = tools.run("git", "archive", "--format=tar", "HEAD").stdout if not working_tree \
            else tar(names)
    elif (ROOT / "MANIFEST").is_file():
        archive = tar(["MANIFEST", *(ROOT / "MANIFEST").read_text().splitlines()])
    else:
        raise Failure("no MANIFEST here, and no git: not a source tree")
    tools.run("tar", "-x", "-C", str(folder), input=archive)


def tar(names):
    return tools.run("tar", "--create", "--verbatim-files-from", "--files-from=-",
                     input="".join(f"{name}\n" for name in names).encode()).stdout


class Release:
    """A release being made in dist.new/, with its scratch space in dist.new/stage/."""

    def __init__(self, dist, version, epoch, maintainer):
        self.dist, self.stage = dist, dist / "stage"
        self.version, self.epoch, self.maintainer = version, epoch, maintainer
        self.source_archive = dist / facts.source_archive(version)
        self.glibc_versions = set()

    def bom(self, name, linker_map=None):
        """The SBOM of the file NAME, beside it."""
        made = sbom.make(self.dist / name, self.source_archive, linker_map)
        sbom.write(made, self.dist / f"{name}.cdx.json")
        return made

    def pack_source(self):
        name = self.source_archive.name.removesuffix(".tar.gz")
        (self.stage / name).mkdir()
        copy_source(self.stage / name)
        tools.run("cmake", f"-DNAME={name}", f"-DEPOCH={self.epoch}", "-P",
                  str(ROOT / "cmake" / "pack-archive.cmake"), cwd=self.stage)
        os.rename(self.stage / self.source_archive.name, self.source_archive)
        self.bom(self.source_archive.name)

    def build(self, kind, machine, native, made):
        """Builds KIND for MACHINE afresh, whatever its folder holds: the file MADE, and its map."""
        folder, preset, environment = BUILD_FOLDERS[kind], kind, None
        if machine["arch"] != native:
            folder, preset = f"{folder}-{machine['arch']}", f"cross-{kind}"
            environment = {**os.environ, "XCROSS_ARCH": machine["arch"]}
        for command in (["--preset", preset, "--fresh"], ["--build", "--preset", preset]):
            tools.run("cmake", *command, env=environment, **report.into_log())
        shutil.copyfile(ROOT / folder / made, self.dist / made)
        return ROOT / folder / "xcross.map"

    def package(self, machine, native):
        deb = facts.deb("xcross", self.version, machine["arch"])
        self.bom(deb, self.build("package", machine, native, deb))

    def static_build(self, machine, native):
        cpu = machine["cpu"]
        archive = facts.static_archive(self.version, cpu)
        linker_map = self.build("portable", machine, native, archive)
        made = self.bom(archive, linker_map)
        self.rpm("xcross", cpu, {"xcross_cpu": cpu}, sources=[self.dist / archive])
        self.bom(facts.rpm("xcross", self.version, cpu), linker_map)
        unpacked = self.stage / "static"
        unpacked.mkdir()
        sbom.unpack(self.dist / archive, unpacked)
        self.pacman("xcross", cpu, unpacked)
        shutil.rmtree(unpacked)
        self.bom(facts.pacman("xcross", self.version, cpu), linker_map)
        self.glibc_versions.update(
            ancestor["version"] for component in made.get("components", [])
            for ancestor in component.get("pedigree", {}).get("ancestors", [])
            if ancestor["name"] == "glibc")

    def pacman(self, name, arch, files):
        packages.pacman(name, arch, self.dist, self.version, self.epoch, self.maintainer, files)

    def rpm(self, name, target, definitions, sources=()):
        packages.rpm(name, target, self.dist, self.version, self.epoch, self.maintainer,
                     definitions, sources)

    def offer_glibc_source(self):
        """Debian's glibc-source of each version linked, which its license asks to be offered."""
        sources = self.dist / "sources"
        sources.mkdir()
        for glibc in sorted(self.glibc_versions):
            if subprocess.run(["apt-get", "download", "-q", f"glibc-source={glibc}"],
                              cwd=sources, check=False, **report.into_log()).returncode != 0:
                raise Failure(
                    f"Debian's archive does not offer glibc-source {glibc}, the version of the C "
                    f"library that the static builds link (libc6-dev), so its source cannot be "
                    f"shipped beside them. The archive has most likely moved on to a newer "
                    f"version: update the C library with 'sudo apt-get update && sudo apt-get "
                    f"install libc6-dev' and make the release again")

    def keyring(self, fingerprints):
        """The keys of keys/, as they are and as one keyring, and the packages that install them."""
        (self.dist / "keys").mkdir()
        for key in fingerprints:
            shutil.copyfile(ROOT / "keys" / f"{key}.asc", self.dist / "keys" / f"{key}.asc")
        (self.dist / facts.KEYRING_FILE).write_bytes(keys.keyring(ROOT / "keys"))
        packages.keyring_deb(self.dist, self.version, self.epoch, self.maintainer,
                             self.dist / facts.KEYRING_FILE, ROOT / "build" / "doc")
        self.bom(facts.deb(facts.KEYRING_PACKAGE, self.version, "all"))
        armored = self.stage / "keys.asc"
        armored.write_bytes(b"".join((self.dist / "keys" / f"{key}.asc").read_bytes()
                                     for key in fingerprints))
        self.rpm(facts.KEYRING_PACKAGE, "noarch", {
            "xcross_keys": armored, "xcross_key_file": facts.RPM_KEY_FILE,
            "xcross_license": ROOT / "LICENSE"})
        armored.unlink()
        self.bom(facts.rpm(facts.KEYRING_PACKAGE, self.version, "noarch"))
        self.pacman_keyring()

    def pacman_keyring(self):
        """The keys for pacman-key --populate: the keyring, those trusted, and those revoked."""
        files = self.stage / "pacman-keyring"
        files.mkdir()
        for name, data in keys.pacman_keyring(ROOT / "keys", facts.PACMAN_REPOSITORY).items():
            (files / name).write_bytes(data)
        shutil.copyfile(ROOT / "LICENSE", files / "LICENSE")
        self.pacman(facts.KEYRING_PACKAGE, "any", files)
        shutil.rmtree(files)
        self.bom(facts.pacman(facts.KEYRING_PACKAGE, self.version, "any"))

    def buildinfo(self, native):
        """The .buildinfo by dpkg-genbuildinfo: the release's files and what it is built with."""
        work = self.stage / "buildinfo"
        work.mkdir()
        (work / "control").write_text(deb822.Deb822(
            {"Source": "xcross", "Build-Depends": ", ".join(facts.built_with())}).dump())
        top = sorted(path.name for path in self.dist.iterdir() if path.is_file())
        (work / "files").write_text("".join(
            f"{name} utils optional\n" if name.startswith("xcross_") and name.endswith(".deb")
            else f"{name} misc optional\n" if name.endswith(".deb")
            else f"{name} byhand -\n" for name in top if not name.endswith(".buildinfo")))
        made = tools.run("dpkg-genbuildinfo", "--build=binary", f"-c{work / 'control'}",
                         f"-l{ROOT / 'changelog'}", f"-f{work / 'files'}", f"-u{self.dist}",
                         "-O", env={"PATH": os.environ["PATH"],
                                    "SOURCE_DATE_EPOCH": str(self.epoch)})
        info = deb822.Deb822(made.stdout.decode())
        info["Build-Date"] = rfc2822(self.epoch)
        (self.dist / facts.buildinfo(self.version, native)).write_text(info.dump())
        shutil.rmtree(work)

    def apt_repository(self, suites, architectures):
        """The apt repository, its indices made by apt-ftparchive, listed in Release by hash too, so
        that a client reading during an upload never meets a mismatch; it does not expire, since
        nothing re-signs it on a schedule."""
        repository = self.dist / "apt"
        pool = repository / "pool" / "main" / "x" / "xcross"
        pool.mkdir(parents=True)
        for deb in sorted(self.dist.glob("*.deb")):
            shutil.copyfile(deb, pool / deb.name)
        for suite in suites:
            for arch in architectures:
                index = repository / "dists" / suite / "main" / f"binary-{arch}" / "Packages"
                index.parent.mkdir(parents=True)
                index.write_bytes(tools.run("apt-ftparchive", "--arch", arch, "packages",
                                            "pool/main", cwd=repository).stdout)
                tools.run("gzip", "-9nk", str(index))
                tools.run("xz", "-k", str(index))
            fields = {"Origin": facts.ORIGIN, "Label": facts.LABEL, "Suite": suite,
                      "Codename": suite, "Components": "main",
                      "Architectures": " ".join(architectures), "Date": rfc2822(self.epoch),
                      "Acquire-By-Hash": "yes", "MD5": "false", "SHA1": "false",
                      "Description": f"xcross {self.version}: draw an X-shaped cross of a given "
                                     f"size"}
            options = [f"-oAPT::FTPArchive::Release::{name}={value}"
                       for name, value in fields.items()]
            made = tools.run("apt-ftparchive", "-oAPT::FTPArchive::DoByHash=true", *options,
                             "release", f"dists/{suite}", cwd=repository)
            # apt-ftparchive writes no Changelogs field: it goes before the Date, as Debian's.
            text = made.stdout.decode().replace(
                "\nDate:", f"\nChangelogs: {facts.SITE}/{facts.CHANGELOGS}\nDate:", 1)
            (repository / "dists" / suite / "Release").write_text(text)


    def pacman_repository(self, architectures):
        """A pacman repository of each architecture: its packages, and its database."""
        for arch in architectures:
            folder = self.dist / "pacman" / arch
            folder.mkdir(parents=True)
            for package in [facts.pacman("xcross", self.version, arch),
                            facts.pacman(facts.KEYRING_PACKAGE, self.version, "any")]:
                shutil.copyfile(self.dist / package, folder / package)
            packages.pacman_database(folder, self.epoch)


def suites_of_every_system(debs):
    """The suites of every system that release/facts.conf serves, each of whose C library must be
    as new as DEBS need: a release that left one out would keep its users on an older version."""
    needed = max((packages.libc6_needed(deb) for deb in debs), key=Version)
    short = [system for system in facts.SERVED if Version(system.glibc) < Version(needed)]
    if short:
        raise Failure(f"the .debs need libc6 (>= {needed}), and release/facts.conf serves "
                      f"{', '.join(f'{system}, which ships {system.glibc}' for system in short)}:"
                      f" make the release with scripts/release, on Debian {facts.oldest_debian()}"
                      f" (docs/releasing.md), or retire a system on purpose, by a commit that "
                      f"takes its line out of release/facts.conf and the README's apt block "
                      f"(docs/publishing.md)")
    return [system.suite for system in facts.SERVED]


def make(release, fingerprints, changes):
    native = tools.run("dpkg", "--print-architecture").stdout.decode().strip()
    release.stage.mkdir(parents=True)
    with report.step("release", f"packed the source, {release.source_archive.name}"):
        release.pack_source()
    machines = facts.machines()
    for number, machine in enumerate(machines, start=1):
        kinds = "its .deb, static build, rpm and pacman package" if machine["static_kernel"] \
            else "its .deb"
        with report.step("release", f"built {machine['arch']} ({number} of {len(machines)}): "
                                    f"{kinds}"):
            release.package(machine, native)
            if machine["static_kernel"]:
                release.static_build(machine, native)
    with report.step("release", "offered the C library's source, made the keyring packages and "
                                "the .buildinfo"):
        release.offer_glibc_source()
        release.keyring(fingerprints)
        release.buildinfo(native)
    suites = suites_of_every_system(release.dist.glob("xcross_*.deb"))
    with report.step("release", f"made the apt repository ({len(suites)} suites) and the pacman "
                                f"repositories"):
        release.apt_repository(suites, [machine["arch"] for machine in machines])
        release.pacman_repository([machine["cpu"] for machine in machines
                                   if machine["static_kernel"]])
    release.stage.rmdir()
    if changes:
        mark_not_a_release(release.dist, changes)
    verify.write_sums(release.dist)


def mark_not_a_release(dist, changes):
    (dist / "NOT-A-RELEASE").write_text(
        f"Not a release: made from a clone with these uncommitted changes:\n{changes}")


def main(*options):
    # What the tools make takes the modes that the umask leaves, and the release must be the same
    # to the byte for everyone.
    os.umask(0o022)
    os.chdir(ROOT)
    if "--verbose" not in options:
        report.start("release", ROOT / "build-logs" / "release.log")
    ignore_build_environment()
    changes = uncommitted_changes(allowed="--uncommitted" in options)
    version, epoch, maintainer = facts.release_facts()
    refuse_future(epoch)
    fingerprints = keys.project_keys(ROOT / "keys")
    dist, unfinished = ROOT / "dist", ROOT / "dist.new"
    for old in (dist, unfinished):
        shutil.rmtree(old, ignore_errors=True)
    try:
        make(Release(unfinished, version, epoch, maintainer), fingerprints, changes)
        os.rename(unfinished, dist)
    finally:
        shutil.rmtree(unfinished, ignore_errors=True)
    report.say(outcome(dist))


def outcome(dist):
    """The line that ends a release: what it made, and where."""
    files = [path for path in dist.rglob("*") if path.is_file()]
    suites = sorted(path.name for path in (dist / "apt" / "dists").iterdir())
    return (f"release: made {dist}/, {len(files)} files: the packages of "
            f"{len(facts.machines())} machines, and the suites of {len(suites)} systems "
            f"({' '.join(suites)}), unsigned: sign it with scripts/sign-release")
