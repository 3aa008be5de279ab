"""The release's packages and archives, as Debian, their users and a license review see them."""
import os
import re
from pathlib import Path

from debian.debian_support import Version

from release import Failure, facts, keys, tools, verify
from release.packages import libc6_needed, newest_glibc
from release.checks.context import ROOT, counted, lists, note, output

CROSS = "X   X\n X X \n  X  \n X X \nX   X\n"
C_LIBRARY = re.compile(r"lib(c|m|dl|pthread|rt)\.so\.[0-9]+|ld[-.a-z0-9_]*\.so\.[0-9]+")
# Debian 12's lintian predates Static-Built-Using, which its dpkg already knows.
UNKNOWN_FIELD = "W: xcross: unknown-field Static-Built-Using"


def draws(binary, machine, context):
    """The binary draws a cross, here or under its machine's emulator."""
    command = [str(binary)]
    if machine["arch"] != context.native:
        command = machine["emulator"].split() + command
    drawn = tools.run(*command, input=b"5\n", check=False, timeout=60).stdout
    if drawn != CROSS.encode():
        raise Failure(f"{binary} does not draw the cross of 5")


def features_of(binary):
    """The GNU property features of BINARY (IBT,SHSTK or BTI,PAC), as readelf -n shows them."""
    return {feature.strip() for line in output("readelf", "-n", binary).splitlines()
            if re.match(r" *Properties: .* feature: ", line)
            for feature in line.split(" feature: ", 1)[1].split(",")}


def marked_as_protected(binary, library_dir, machine, context):
    """A binary of a machine with control-flow protection carries its features, unless the C
    library's start files in LIBRARY_DIR, as the release was built with them, lack them (Debian
    12's): the linker marks a binary only where every object is."""
    wanted = set(filter(None, machine["features"].split(",")))
    if wanted <= features_of(binary):
        return
    if not wanted <= features_of(context.built_with(f"{library_dir}/crti.o")):
        note(f"{binary.relative_to(context.work)} is not marked {machine['features']}: "
             f"neither is {library_dir}/crti.o, where it was built")
        return
    raise Failure(f"{binary} is marked {sorted(features_of(binary))}, not "
                  f"{machine['features']}, though its C library is")


def depends_on_what_it_loads(deb, binary):
    """The binary loads the C library alone; the .deb depends on a libc6 as new as it needs, and
    no newer, which would leave out systems that can run it."""
    needed = re.findall(r"\(NEEDED\).*\[(.*)\]$", output("readelf", "-W", "--dynamic", binary),
                        re.MULTILINE)
    if not all(C_LIBRARY.fullmatch(library) for library in needed):
        raise Failure(f"{binary} loads more than the C library: {' '.join(needed)}")
    newest, needed = newest_glibc(binary), libc6_needed(deb)
    if needed != newest:
        raise Failure(f"{deb.name} depends on libc6 (>= {needed}), but its binary takes "
                      f"GLIBC_{newest} at the newest")


def deb_members(deb):
    tarball = tools.run("dpkg-deb", "--fsys-tarfile", str(deb)).stdout
    return sorted(output("tar", "-t", input=tarball).splitlines())


def members_of(files):
    """The members of a .deb that installs FILES: each, and every folder that holds them."""
    members = {"./"}
    for file in files:
        path = Path("usr") / file
        members.add(f"./{path}")
        members.update(f"./{parent}/" for parent in path.parents if parent != Path("."))
    return sorted(members)


def lintian_is_silent(context):
    debs = sorted(context.dist.glob("*.deb"))
    counted("packages", len(debs))
    # lintian leaves its scratch folders in TMPDIR: the checks' own folder, removed after them.
    said = output("lintian", "--pedantic", "--display-experimental", "--fail-on", "none", *debs,
                  env={**os.environ, "TMPDIR": str(context.work)}).splitlines()
    known = Path("/usr/share/lintian/data/fields/binary-fields").read_text().split()
    if "Static-Built-Using" not in known:
        note(f"this lintian does not know Static-Built-Using: {said.count(UNKNOWN_FIELD)} "
             f"warnings about it are expected")
        said = [line for line in said if line != UNKNOWN_FIELD]
    if said:
        raise Failure("\n  ".join(said))


def debs_hold_their_files_and_draw(context):
    installed = [line for line in (ROOT / "cmake" / "installed-files").read_text().splitlines()
                 if line and not line.startswith("#")]
    for machine in context.machines:
        arch = machine["arch"]
        deb = context.dist / facts.deb("xcross", context.version, arch)
        library_dir = machine["multiarch"] if arch == context.native else \
            f"{machine['sysroot']}/lib"
        lists(deb_members(deb), members_of(installed), f"the members of {deb.name}")
        if output("dpkg-deb", "-f", deb, "Architecture").strip() != arch:
            raise Failure(f"{deb.name} is not for {arch}")
        binary = context.unpacked(deb.name) / "usr" / "bin" / "xcross"
        draws(binary, machine, context)
        marked_as_protected(binary, library_dir, machine, context)
        depends_on_what_it_loads(deb, binary)
    counted("packages", len(context.machines))


def served_systems_can_install_the_debs(context):
    """The release holds the suite of each system that release/facts.conf serves, and no other,
    and each ships a C library as new as each .deb needs, as facts.conf gives it."""
    suites = verify.exact_release(context.dist, signed=False).suites
    systems = {system.suite: system for system in facts.SERVED}
    unknown = [suite for suite in suites if suite not in systems]
    if unknown:
        raise Failure(f"the release holds suites of no system that release/facts.conf serves: "
                      f"{' '.join(unknown)}")
    missing = [str(system) for suite, system in systems.items() if suite not in suites]
    if missing:
        raise Failure(f"the release holds no suite of {', '.join(missing)}, which "
                      f"release/facts.conf serves")
    for machine in context.machines:
        deb = context.dist / facts.deb("xcross", context.version, machine["arch"])
        needed = libc6_needed(deb)
        for system in (systems[suite] for suite in suites):
            if Version(system.glibc) < Version(needed):
                raise Failure(f"{deb.name} needs libc6 (>= {needed}), and {system}, which the "
                              f"release serves ({system.suite}), ships {system.glibc}, as "
                              f"release/facts.conf says")
    counted("suites", len(suites))


def keyrings_hold_the_keys_of_keys(context):
    """The keyring, and what its .deb and rpm install, hold the keys of keys/ alone."""
    package = facts.KEYRING_PACKAGE
    deb = facts.deb(package, context.version, "all")
    lists(deb_members(context.dist / deb), members_of([
        f"share/doc/{package}/changelog.gz", f"share/doc/{package}/copyright",
        f"share/keyrings/{facts.KEYRING_FILE}"]), f"the members of {deb}")
    if output("dpkg-deb", "-f", context.dist / deb, "Architecture").strip() != "all":
        raise Failure(f"{deb} is not for every machine")
    fingerprints = keys.project_keys(context.keys_folder)
    keyring = keys.keyring(context.keys_folder)
    rpm = facts.rpm(package, context.version, "noarch")
    held = [(facts.KEYRING_FILE, context.dist / facts.KEYRING_FILE, keyring),
            (deb, context.unpacked(deb) / "usr/share/keyrings" / facts.KEYRING_FILE, keyring),
            (rpm, context.unpacked(rpm) / facts.RPM_KEY_FILE.lstrip("/"), b"".join(
                (context.keys_folder / f"{key}.asc").read_bytes() for key in fingerprints))]
    for name, path, expected in held:
        if not path.is_file() or path.read_bytes() != expected:
            raise Failure(f"{name} does not hold the keys of keys/ alone")
    if "secret" in keys.gpg("--list-packets", context.dist / facts.KEYRING_FILE).stdout.decode():
        raise Failure(f"{facts.KEYRING_FILE} holds a secret key")
    counted("keys", len(fingerprints))


def static_archives_are_whole_static_and_draw(context):
    static = [machine for machine in context.machines if machine["static_kernel"]]
    readme = (ROOT / "README.md").read_text()
    for machine in static:
        archive = context.dist / facts.static_archive(context.version, machine["cpu"])
        name = archive.name.removesuffix(".tar.gz")
        binary = context.unpacked(archive.name) / "xcross"
        lists(output("tar", "-tzf", archive).splitlines(),
              [f"{name}/{file}" for file in ("", "LICENSE", "README.md", "THIRD-PARTY-NOTICES",
                                             "xcross", "xcross.1")], f"the files of {name}")
        headers = output("readelf", "-W", "--program-headers", "--dynamic", binary)
        if "INTERP" in headers or "(NEEDED)" in headers:
            raise Failure(f"{binary} needs a program interpreter or a shared library")
        draws(binary, machine, context)
        marked_as_protected(binary, machine["multiarch"], machine, context)
        tag = re.findall(r"^ *OS: Linux, ABI: (.*)$", output("readelf", "-n", binary),
                         re.MULTILINE)
        oldest = machine["static_kernel"].removesuffix(".0")
        if tag != [machine["static_kernel"]] or f"(kernel {oldest} or later)" not in readme:
            raise Failure(f"{binary} starts on Linux {tag}; cmake/architectures and the README "
                          f"must name it")
    counted("static archives", len(static))


def offered_sources_unpack(context):
    """Each glibc that a static build's notices name is offered, and unpacks to its source."""
    versions = set()
    for machine in context.machines:
        if machine["static_kernel"]:
            archive = facts.static_archive(context.version, machine["cpu"])
            notices = (context.unpacked(archive) / "THIRD-PARTY-NOTICES").read_text()
            versions.update(re.findall(r"^  Source package: glibc (\S+)$", notices, re.MULTILINE))
    for glibc in sorted(versions):
        offered = f"sources/{facts.deb('glibc-source', glibc, 'all')}"
        fault = Failure(f"{offered} does not unpack to glibc's source {glibc}")
        if not (context.dist / offered).is_file() or output(
                "dpkg-deb", "-f", context.dist / offered, "Package", "Version") != \
                f"Package: glibc-source\nVersion: {glibc}\n":
            raise fault
        if not list(context.unpacked(offered).glob("usr/src/glibc/glibc-*.tar.*")):
            raise fault
    counted("glibc sources", len(versions))


def source_archive_is_its_manifest(context):
    """The source archive holds xcross-<version>/ with exactly MANIFEST and what it names."""
    archive = facts.source_archive(context.version)
    name = archive.removesuffix(".tar.gz")
    unpacked = context.work / "source"
    unpacked.mkdir()
    output("tar", "-xzf", context.dist / archive, "-C", unpacked)
    lists([path.name for path in unpacked.iterdir()], [name], "the source archive's folders")
    manifest = (unpacked / name / "MANIFEST").read_text().splitlines()
    lists(sorted(path.relative_to(unpacked / name).as_posix()
                 for path in (unpacked / name).rglob("*")
                 if path.is_file() and not path.is_symlink()),
          sorted(["MANIFEST", *manifest]), "the source archive's files")
    counted("files", len(manifest))


CHECKS = [lintian_is_silent, debs_hold_their_files_and_draw, served_systems_can_install_the_debs,
          keyrings_hold_the_keys_of_keys, static_archives_are_whole_static_and_draw,
          offered_sources_unpack, source_archive_is_its_manifest]
