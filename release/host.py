"""scripts/release [--uncommitted]: refuses what it must on this machine, then makes the release in
a clean system of the oldest Debian served, whatever this machine runs (docs/releasing.md)."""
import contextlib
import os
import shutil

from release import Failure, build, clean, facts, keys, tools, verify

ROOT = facts.ROOT
# Where the source is built in the clean system: the same on every host, so the same bytes.
TREE = "xcross"


def foreign_architectures(native):
    """The machines whose C library a static build links: the clean system holds theirs too."""
    return [machine["arch"] for machine in facts.machines()
            if machine["static_kernel"] and machine["arch"] != native]


@contextlib.contextmanager
def built(system, lay_out):
    """The release built in a copy of the clean SYSTEM from the source that LAY_OUT(FOLDER) lays
    out there: its dist/, for as long as the copy lasts."""
    with clean.copy(system) as root:
        tree = root / "root" / TREE
        tree.mkdir()
        lay_out(tree)
        # The glibc source that the release offers comes from the system's own archive, to be read.
        status = clean.run(root, f"apt-get update -qq && cd {TREE} && PYTHONPATH=. python3 -P -m "
                                 f"release build")
        if status != 0:
            codename = facts.assignments(root / "etc" / "os-release")["VERSION_CODENAME"]
            raise Failure(f"the build failed in a clean Debian {codename} (exit {status}); "
                          f"what it said is above")
        yield tree / "dist"


def main(*options):
    os.umask(0o022)
    os.chdir(ROOT)
    build.ignore_build_environment()
    changes = build.uncommitted_changes(allowed="--uncommitted" in options)
    version, epoch, _ = facts.release_facts()
    build.refuse_future(epoch)
    keys.project_keys(ROOT / "keys")
    native = tools.run("dpkg", "--print-architecture").stdout.decode().strip()
    system = clean.system(facts.oldest_debian(), facts.built_with(), foreign_architectures(native))
    dist, unfinished = ROOT / "dist", ROOT / "dist.new"
    shutil.rmtree(unfinished, ignore_errors=True)
    try:
        with built(system, lambda tree: build.copy_source(tree, working_tree=bool(changes))) \
                as made:
            shutil.copytree(made, unfinished, symlinks=True)
        if changes:
            build.mark_not_a_release(unfinished, changes)
            verify.write_sums(unfinished)
        shutil.rmtree(dist, ignore_errors=True)
        os.rename(unfinished, dist)
    finally:
        shutil.rmtree(unfinished, ignore_errors=True)
    build.list_files(dist)
