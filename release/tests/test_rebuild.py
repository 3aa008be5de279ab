"""scripts/rebuild: what it refuses to rebuild, how it sets a signature aside, and, in the
rehearsal, release A made again, the same but for its signatures, and a changed copy named; and a
release killed midway in its clean system."""
import os
import signal
import subprocess
import time
from pathlib import Path

import pytest

from conftest import RPM
from programs import git, run, script
from release import Failure, clean, facts, rebuild, verify


def no_buildinfo(dist):
    next(dist.glob("*.buildinfo")).unlink()


def garbled_buildinfo(dist):
    next(dist.glob("*.buildinfo")).write_text("Format: 1.0\nnot a field of a buildinfo\n")


def unpinned_package(dist):
    buildinfo = next(dist.glob("*.buildinfo"))
    buildinfo.write_text(buildinfo.read_text() + "Build-Architecture: amd64\n"
                         "Installed-Build-Depends:\n g++ (>= 4:12),\n")


@pytest.mark.parametrize("spoil, fault", [
    (no_buildinfo, "holds 0 .buildinfo files, not one"),
    (garbled_buildinfo, "_amd64.buildinfo: not a .buildinfo that can be read: no 'Installed-Bu"),
    (unpinned_package, "_amd64.buildinfo: its Installed-Build-Depends is not a list of pinned"),
])
def test_refuses_a_release_without_a_buildinfo_that_it_can_read(unsigned_a, copy_of, spoil, fault):
    dist = copy_of(unsigned_a)
    spoil(dist)
    with pytest.raises(Failure, match=fault):
        rebuild.pins_of(dist)


def test_an_rpm_is_compared_without_its_signature(unsigned_a, release_a, copy_of):
    signed, unsigned = release_a / RPM, unsigned_a / RPM
    assert signed.read_bytes() != unsigned.read_bytes()
    assert rebuild.unsigned_part(signed) == rebuild.unsigned_part(unsigned)
    changed = copy_of(unsigned_a) / RPM
    payload = bytearray(changed.read_bytes())
    payload[-100] ^= 1
    changed.write_bytes(payload)
    assert rebuild.unsigned_part(changed) != rebuild.unsigned_part(unsigned)


@pytest.mark.rehearsal
def test_a_signed_release_is_made_again_the_same_but_for_a_changed_package(releases, work,
                                                                           copy_of):
    """A copy of signed A with one .deb changed and SHA256SUMS summed anew is made again, under
    umask 077, with TMPDIR on a setgid tmpfs and compiler flags in the environment: those two
    files alone differ, so every other file, the signed rpms among them, is made the same."""
    dist = copy_of(releases.a)
    deb = dist / facts.deb("xcross", releases.version, "armhf")
    changed = bytearray(deb.read_bytes())
    changed[2000] ^= 1
    deb.write_bytes(changed)
    verify.write_sums(dist)
    scratch = work / "tmpfs"
    scratch.mkdir()
    run("mount", "-t", "tmpfs", "-o", "mode=2777", "tmpfs", str(scratch))
    try:
        done = script(facts.ROOT, "rebuild", dist, preexec_fn=lambda: os.umask(0o077),
                      env={**os.environ, "TMPDIR": str(scratch), "CXXFLAGS": "-fno-inline",
                           "LDFLAGS": "-Wl,--build-id=none"})
    finally:
        run("umount", str(scratch))
    assert done.returncode == 1, done.stdout[-3000:] + done.stderr
    assert done.stderr.endswith(f"differ from their rebuild: SHA256SUMS {deb.name}\n"), done.stderr


@pytest.mark.rehearsal
def test_a_release_killed_midway_leaves_no_mount_and_its_copy_is_swept(releases, work):
    tree = work / "killed"
    git(work, "clone", "--quiet", str(releases.a.parent), str(tree))
    runs = clean.CACHE / "runs"
    earlier = set(runs.glob("*.lock"))
    making = subprocess.Popen([str(tree / "scripts" / "release")], cwd=tree,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                              start_new_session=True)
    for _ in range(600):
        copies = [lock.with_suffix("") for lock in set(runs.glob("*.lock")) - earlier]
        if any((copy / "root" / "xcross" / "build").exists() for copy in copies):
            break
        time.sleep(0.5)
    else:
        pytest.fail("the release never began to build")
    os.killpg(making.pid, signal.SIGKILL)
    making.wait()
    assert str(clean.CACHE) not in Path("/proc/self/mountinfo").read_text()
    assert not (tree / "dist").exists() and not (tree / "dist.new").exists()
    with clean.locked(runs / ".sweep"):
        clean.sweep(runs)
    assert not any(copy.exists() for copy in copies)
