"""scripts/release [--uncommitted]: refuses what it must on this machine, then makes the release in
a clean system of the oldest Debian served, whatever this machine runs (docs/releasing.md)."""
import contextlib
import os
import shutil

from release import Failure, build, clean, facts, keys, report, tools, verify

ROOT = facts.ROOT
# Where the source is built in the clean system: the same on every host, so the same bytes.
TREE = "xcross"
INNER_LOG = "build-logs/release.log"


def build_system():
    """The clean system of the oldest Debian served that releases are built in, with what they are
    built with, and the C library of each machine that a static build links."""
    native = tools.run("dpkg", "--print-architecture").stdout.decode().strip()
    return clean.system(facts.oldest_debian(), facts.built_with(),
                        [machine["arch"] for machine in facts.machines()
                         if machine["static_kernel"] and machine["arch"] != native])


def clean_systems():
    """python3 release clean-systems: makes, or brings up to date, every clean system that the
    full run uses, while it runs the rest: those of the Quick start first, then the one releases
    are built in, then the other systems served."""
    first = [system for system in facts.SERVED if system.codename in facts.QUICK_START]
    for system in first:
        with report.step("clean-systems", f"a clean {system}", fetches=True):
            clean.system(system.codename)
    with report.step("clean-systems", "the clean system releases are built in", fetches=True):
        build_system()
    for system in [system for system in facts.SERVED if system not in first]:
        with report.step("clean-systems", f"a clean {system}", fetches=True):
            clean.system(system.codename)


@contextlib.contextmanager
def built(system, lay_out, verbose=False, command="release"):
    """The release built in a copy of the clean SYSTEM from the source that LAY_OUT(FOLDER) lays
    out there: its dist/, for as long as the copy lasts. The build's steps are said as it makes
    them, and what its programs say goes to this run's log."""
    with clean.copy(system) as root:
        tree = root / "root" / TREE
        tree.mkdir()
        lay_out(tree)
        # The glibc source that the release offers comes from the system's own archive, to be read.
        quiet = "" if verbose else f" >>{INNER_LOG} 2>&1"
        logged = f"XCROSS_LOG={INNER_LOG} " if not verbose else ""
        codename = facts.assignments(root / "etc" / "os-release")["VERSION_CODENAME"]
        with report.step(command, f"built it all in a copy of the clean {codename}"):
            status = clean.run(root, f"cd {TREE} && mkdir -p build-logs && apt-get update "
                                     f"-qq{quiet} && {logged}PYTHONPATH=. python3 -P -m release "
                                     f"build{' --verbose' if verbose else ''}")
            if report.log and (tree / INNER_LOG).exists():
                report.log.write((tree / INNER_LOG).read_text(errors="replace"))
            if status != 0:
                raise Failure(f"the build failed in a clean Debian {codename} (exit {status})")
        yield tree / "dist"


def main(*options):
    os.umask(0o022)
    os.chdir(ROOT)
    verbose = "--verbose" in options
    if not verbose:
        report.start("release", ROOT / "build-logs" / "release.log")
    build.ignore_build_environment()
    changes = build.uncommitted_changes(allowed="--uncommitted" in options)
    version, epoch, _ = facts.release_facts()
    build.refuse_future(epoch)
    keys.project_keys(ROOT / "keys")
    with report.step("release", f"a clean {facts.system_named(facts.oldest_debian())} to build "
                                f"in", fetches=True):
        system = build_system()
    dist, unfinished = ROOT / "dist", ROOT / "dist.new"
    shutil.rmtree(unfinished, ignore_errors=True)
    try:
        with built(system, lambda tree: build.copy_source(tree, working_tree=bool(changes)),
                   verbose) as made:
            shutil.copytree(made, unfinished, symlinks=True)
        if changes:
            build.mark_not_a_release(unfinished, changes)
            verify.write_sums(unfinished)
        shutil.rmtree(dist, ignore_errors=True)
        os.rename(unfinished, dist)
    finally:
        shutil.rmtree(unfinished, ignore_errors=True)
    report.say(build.outcome(dist))
