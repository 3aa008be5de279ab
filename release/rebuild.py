"""scripts/rebuild DIST: makes the release in DIST again from its own source archive, in a clean
system holding the versions that its .buildinfo pins, and says whether the bytes are the same."""
import filecmp
import re
import shutil
import struct
from pathlib import Path

from debian import deb822

from release import Failure, clean, facts, host, report, sign, tools, verify

PIN = re.compile(r"([a-z0-9][a-z0-9+.-]*(?::[a-z0-9]+)?) \(= ([^()\s]+)\)")
GONE = re.compile(r"Version '([^']+)' for '([^']+)' was not found")
SNAPSHOTS = "https://snapshot.debian.org/"


def pins_of(dist):
    """DIST's one .buildinfo, the version and machine it is of, and the packages it pins, (name,
    version)."""
    found = sorted(dist.glob("*.buildinfo"))
    if len(found) != 1:
        raise Failure(f"{dist} holds {len(found)} .buildinfo files, not one: the .buildinfo "
                      f"names what a release is built with")
    try:
        info = deb822.BuildInfo(found[0].read_text())
        pins = [PIN.fullmatch(entry.strip())
                for entry in info["Installed-Build-Depends"].split(",")]
        version, native = info["Version"], info["Build-Architecture"]
    except (KeyError, UnicodeError) as fault:
        raise Failure(f"{found[0]}: not a .buildinfo that can be read: no {fault} field") from None
    if not all(pins):
        raise Failure(f"{found[0]}: its Installed-Build-Depends is not a list of pinned packages")
    return found[0], version, native, [pin.groups() for pin in pins]


def oldest_served(archive):
    """The oldest Debian that the release's own facts.conf serves: where it was built."""
    conf = f"{archive.name.removesuffix('.tar.gz')}/release/facts.conf"
    text = tools.run("tar", "-xzOf", archive, conf).stdout.decode()
    return facts.oldest_debian(facts.assignments(conf, text))


def installed(tarball, native):
    """The packages installed in the system TARBALL, as a .buildinfo pins them."""
    status = tools.run("tar", "-xOf", tarball, "./var/lib/dpkg/status").stdout.decode()
    return {(package["Package"] + ("" if package["Architecture"] in (native, "all")
                                   else f":{package['Architecture']}"), package["Version"])
            for package in deb822.Packages.iter_paragraphs(status, use_apt_pkg=False)
            if package.get("Status") == "install ok installed"}


def pinned_system(codename, pins, buildinfo, native):
    """A kept system that holds every pinned version, as the one that made the release does, or
    one made with them."""
    for tarball in sorted(clean.CACHE.glob(f"{codename}-*.tar")):
        if set(pins) <= installed(tarball, native):
            return tarball
    architectures = sorted({name.partition(":")[2] for name, _ in pins} - {""})
    try:
        return clean.system(codename, [f"{name}={version}" for name, version in pins],
                            architectures)
    except Failure as failure:
        gone = GONE.findall(str(failure))
        if not gone:
            raise
        raise Failure(f"{buildinfo.name} pins versions that the mirror serves no longer: "
                      f"{', '.join(f'{name} {version}' for version, name in gone)}; Debian keeps "
                      f"every version it published at {SNAPSHOTS}") from None


def unsigned_part(rpm):
    """An rpm's bytes but its signature header: its lead, its header and its payload."""
    data = rpm.read_bytes()
    count, size = struct.unpack(">II", data[104:112])
    end = 112 + 16 * count + size
    return data[:96] + data[end + -end % 8:]


def take_signatures(release, rebuilt):
    """The rebuilt rpms that are RELEASE's but for their signatures take those, and what signing
    writes again is written again: only the signatures are not made anew."""
    rpms = [rpm for rpm in sorted(rebuilt.glob("*.rpm")) if (release / rpm.name).is_file()
            and unsigned_part(release / rpm.name) == unsigned_part(rpm)]
    for rpm in rpms:
        shutil.copyfile(release / rpm.name, rpm)
    sign.rewrite_for_signed_rpms(rebuilt, rpms)
    sign.rpm_repository(rebuilt)
    verify.write_sums(rebuilt)


def files(folder):
    return {path.relative_to(folder).as_posix() for path in folder.rglob("*") if path.is_file()}


def differing(release, rebuilt, compared):
    ours, theirs = compared, files(rebuilt)
    return sorted((ours ^ theirs) | {name for name in ours & theirs
                                     if not filecmp.cmp(release / name, rebuilt / name, False)})


def show_differences(release, rebuilt, names):
    if not shutil.which("diffoscope"):
        print("rebuild: install diffoscope for a report of how they differ")
        return
    for name in names:
        if (release / name).is_file() and (rebuilt / name).is_file():
            said = tools.run("diffoscope", "--text", "-", "--max-text-report-size", "200000",
                             release / name, rebuilt / name, check=False)
            print(said.stdout.decode(errors="replace"), end="")


def main(dist):
    dist = Path(dist).resolve()
    report.start("rebuild", facts.ROOT / "build-logs" / "rebuild.log")
    buildinfo, version, native, pins = pins_of(dist)
    here = tools.run("dpkg", "--print-architecture").stdout.decode().strip()
    if native != here:
        raise Failure(f"{buildinfo}: the release was made on {native}: rebuild it there, not on "
                      f"{here}")
    archive = dist / facts.source_archive(version)
    if not archive.is_file():
        raise Failure(f"{dist} holds no {archive.name}, the source it is made again from")
    with report.step("rebuild", f"a clean system of the versions {buildinfo.name} pins",
                     fetches=True):
        system = pinned_system(oldest_served(archive), pins, buildinfo, native)
    compared = files(dist) - set(facts.signature_files(verify.named_sums(dist)))

    def unpack(tree):
        tools.run("tar", "-xzf", archive, "-C", tree, "--strip-components=1")

    with host.built(system, unpack, command="rebuild") as rebuilt:
        with report.step("rebuild", f"compared the {len(compared)} files, but the signatures"):
            if (dist / "SHA256SUMS.asc").is_file():
                take_signatures(dist, rebuilt)
            found = differing(dist, rebuilt, compared)
        if found:
            show_differences(dist, rebuilt, found)
            raise Failure(f"{len(found)} files of {dist} differ from their rebuild: "
                          f"{' '.join(found)}")
    report.say(f"rebuild: the same: the {len(compared)} files of {dist} but its signatures, "
               f"made again byte for byte")
