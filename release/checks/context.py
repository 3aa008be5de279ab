"""What every check reads, and the words it fails with."""
import functools

from debian import deb822

from release import Failure, facts, rebuild, sbom, tools, verify

ROOT = facts.ROOT


class Context:
    """What the checks read: the release and its .buildinfo, the machines, keys/, a folder."""

    def __init__(self, dist, work):
        self.dist, self.work = dist, work
        self.version = verify.version_of(verify.named_sums(dist))
        found = sorted(dist.glob(facts.buildinfo(self.version, "*")))
        if len(found) != 1:
            raise Failure(f"{dist} has no one .buildinfo")
        self.buildinfo = deb822.Deb822(found[0].read_text())
        self.buildinfo_name = found[0].name
        self.native = output("dpkg", "--print-architecture").strip()
        self.machines = facts.machines()
        self.static_cpus = [machine["cpu"] for machine in self.machines if machine["static_kernel"]]
        self.keys_folder = ROOT / "keys"

    def buildinfo_lines(self, field):
        return [line.strip() for line in self.buildinfo.get(field, "").splitlines()
                if line.strip()]

    def pinned(self, name, version, arch):
        """The .buildinfo pins the package NAME of ARCH at VERSION: it was built with it."""
        if arch not in ("all", self.buildinfo["Build-Architecture"]):
            name += f":{arch}"
        pins = {pin.rstrip(",") for pin in self.buildinfo_lines("Installed-Build-Depends")}
        if f"{name} (= {version})" not in pins:
            raise Failure(f"the release was not built with {name} {version}: its .buildinfo "
                          f"does not pin it")

    @functools.cached_property
    def clean_system(self):
        """The clean system that the release was built in: a kept one that holds the versions its
        .buildinfo pins, or one made with them."""
        buildinfo, _, native, pins = rebuild.pins_of(self.dist)
        archive = self.dist / facts.source_archive(self.version)
        return rebuild.pinned_system(rebuild.oldest_served(archive), pins, buildinfo, native)

    def built_with(self, path):
        """The file PATH of the clean system that the release was built in."""
        copied = self.work / "built-with" / path.lstrip("/")
        if not copied.exists():
            copied.parent.mkdir(parents=True, exist_ok=True)
            copied.write_bytes(tools.run("tar", "-xOf", self.clean_system, f".{path}").stdout)
        return copied

    def unpacked(self, name):
        """The release's file NAME, unpacked once into a folder of its own."""
        folder = self.work / "unpacked" / name
        if not folder.exists():
            folder.mkdir(parents=True)
            sbom.unpack(self.dist / name, folder)
        return folder


def output(*arguments, **options):
    return tools.run(*arguments, **options).stdout.decode()


NOTES = []  # what the running check has to say beside its outcome, in its one line


def note(text):
    NOTES.append(text)


def counted(noun, number):
    """Says how many things a check looked at, and fails when that is none."""
    note(f"checked {number} {noun}")
    if number == 0:
        raise Failure(f"nothing to check: no {noun}")


def lists(actual, expected, what):
    """Fails unless ACTUAL is EXPECTED, in its order, saying what is missing and what is more."""
    actual, expected = list(actual), list(expected)
    if actual != expected:
        missing = [item for item in expected if item not in actual] or "nothing"
        more = [item for item in actual if item not in expected] or "nothing"
        raise Failure(f"{what} are not as they should be: missing {missing}, more {more}")
