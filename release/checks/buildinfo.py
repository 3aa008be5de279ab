"""The release's .buildinfo, as someone who rebuilds it to compare would read it."""
import hashlib

from release import Failure, facts, verify
from release.checks.context import counted


def buildinfo_sums_every_artifact(context):
    """The .buildinfo sums each file at the top of the release but signatures; no build path."""
    files = sorted(p for p in context.dist.iterdir() if p.is_file() and
                   p.name != "SHA256SUMS" and p.suffix not in (".buildinfo", ".asc"))
    count = 0
    for field, algorithm in verify.BUILDINFO_CHECKSUMS.items():
        listed = {line.split()[-1]: line for line in context.buildinfo_lines(field)}
        expected = {p.name: f"{hashlib.new(algorithm, p.read_bytes()).hexdigest()} "
                            f"{p.stat().st_size} {p.name}" for p in files}
        differ = sorted(n for n in {*listed, *expected} if listed.get(n) != expected.get(n))
        if differ:
            raise Failure(f"the {field} of {context.buildinfo_name} do not sum these files as "
                          f"the release holds them: {' '.join(differ)}")
        count += len(listed)
    if "Build-Path" in context.buildinfo:
        raise Failure(f"{context.buildinfo_name} names the build path")
    counted("checksums", count)


def buildinfo_pins_what_a_release_needs(context):
    """Installed-Build-Depends pins each package of scripts/install-deps --list --release."""
    pinned = {pin.split(" (= ")[0] for pin in context.buildinfo_lines("Installed-Build-Depends")}
    asked = facts.built_with()
    missing = [package for package in asked if package not in pinned]
    if missing:
        raise Failure(f"Installed-Build-Depends does not pin {' '.join(missing)}")
    counted("packages asked for, pinned", len(asked))


CHECKS = [buildinfo_sums_every_artifact, buildinfo_pins_what_a_release_needs]
