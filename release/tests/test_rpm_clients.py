"""The README's dnf and zypper blocks, each run in a Debian system that debootstrap makes and the
client manages whole: each installs A and updates through the rotation of the keys, and sets up
nothing on a site whose key, metadata or rpm is not the named key's, which it would take if the
block did not turn its checks of signatures on."""
import os
import shutil
import subprocess

import pytest

from clients import readme_block
from conftest import sign_rpm
from programs import run
from release import facts, sign

pytestmark = pytest.mark.rehearsal

UPDATES = {
    "dnf": "dnf upgrade -y --refresh",
    "zypper": f"rpm --import {facts.RPM_KEY_FILE} && zypper --non-interactive refresh && "
              "zypper --non-interactive update",
}


class System:
    """A copy of BASE in FOLDER, with /proc, for one client."""

    def __init__(self, base, folder):
        run("cp", "-a", str(base), str(folder))
        run("mount", "-t", "proc", "proc", str(folder / "proc"))
        self.root = folder

    def run(self, command):
        """The exit status of the shell COMMAND, run as root in the system, and what it said; in a
        PID namespace of its own, so that what it leaves running ends with it."""
        done = subprocess.run(["unshare", "--fork", "--pid", "chroot", str(self.root), "env", "-i",
                               "PATH=/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin", "HOME=/root",
                               "LC_ALL=C.UTF-8", "sh", "-c", command],
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        return done.returncode, done.stdout

    def version_of(self, package):
        status, version = self.run(f"rpm -q --qf '%{{VERSION}}' {package} 2>/dev/null")
        return version if status == 0 else None

    def holds(self, version):
        """xcross and its keyring are at VERSION, and xcross draws."""
        assert [self.version_of("xcross"), self.version_of(facts.KEYRING_PACKAGE)] == [version] * 2
        assert self.run("echo 5 | xcross")[1] == "X   X\n X X \n  X  \n X X \nX   X\n"


@pytest.fixture(scope="module")
def base(work):
    """A Debian system of this machine's release, with dnf and zypper."""
    codename = facts.os_release()["VERSION_CODENAME"]
    mirror = run("apt-get", "indextargets", "--format", "$(REPO_URI)", f"Release: {codename}",
                 "Identifier: Packages").decode().split("\n")[0]
    assert mirror, f"apt knows no mirror of Debian {codename}"
    root = work / "rpm-base"
    made = subprocess.run(["debootstrap", "--variant=minbase",
                           "--include=dnf,zypper,curl,gpg,ca-certificates", codename, str(root),
                           mirror], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    assert made.returncode == 0, made.stdout[-3000:]
    (root / "usr" / "local" / "bin" / "sudo").write_text('#!/bin/sh\nexec "$@"\n')
    (root / "usr" / "local" / "bin" / "sudo").chmod(0o755)
    # As on an rpm distribution: the folders of .repo files, and the system's rpm database for
    # rpm, dnf and zypper alike (Debian's rpm keeps its own in ~/.rpmdb).
    for folder in ["etc/yum.repos.d", "etc/zypp/repos.d", "etc/rpm"]:
        (root / folder).mkdir(parents=True, exist_ok=True)
    (root / "etc" / "rpm" / "macros.dbpath").write_text("%_dbpath /var/lib/rpm\n")
    return root


@pytest.fixture
def system(base, work, request):
    made = System(base, work / f"system-{request.node.name}".replace("/", "-"))
    yield made
    run("umount", "--lazy", str(made.root / "proc"))
    shutil.rmtree(made.root)


@pytest.mark.parametrize("client", UPDATES)
def test_installs_with_its_block_and_updates_through_the_rotation(releases, web, keys, work,
                                                                  system, client):
    site = releases.site_copy(work / f"rpm-site-{client}")
    block = readme_block(client, web.url(site), keys["key1"])
    status, said = system.run(block)
    assert status == 0, said
    system.holds(releases.version)
    previous = releases.version
    for dist, version in [(releases.b, releases.version_b), (releases.c, releases.version_c)]:
        signature = site / "rpm" / "repodata" / "repomd.xml.asc"
        old_signature = signature.read_bytes()
        run(str(dist.parent / "scripts" / "publish"), str(dist), str(site))
        # As a client sees the site between publish's last two writes: the new repomd.xml, the
        # old one's signature.
        new_signature = signature.read_bytes()
        signature.write_bytes(old_signature)
        assert system.run(UPDATES[client])[0] != 0
        system.holds(previous)
        signature.write_bytes(new_signature)
        status, said = system.run(UPDATES[client])
        assert status == 0, said
        system.holds(version)
        previous = version


def wrong_key(site, releases, keys):
    (site / "keys" / f"{keys['key1']}.asc").write_bytes(
        run("gpg", "--batch", "--armor", "--export", keys["stranger"]))


def stranger_metadata(site, releases, keys):
    repomd = site / "rpm" / "repodata" / "repomd.xml"
    sign.sign([keys["stranger"]], "--armor", "--detach-sign", "-o", f"{repomd}.asc",
              str(repomd))
    repomd.with_name("repomd.xml.key").write_bytes(
        run("gpg", "--batch", "--armor", "--export", keys["stranger"]))


def stranger_rpm(site, releases, keys):
    """The rpm signed by a stranger, and the metadata made anew and signed by key 1."""
    rpm = facts.rpm("xcross", releases.version, os.uname().machine)
    sign_rpm(site / "rpm" / "packages" / rpm, keys["stranger"])
    run("createrepo_c", "--quiet", "--no-database", "--general-compress-type=gz",
        str(site / "rpm"))
    repomd = site / "rpm" / "repodata" / "repomd.xml"
    sign.sign([keys["key1"]], "--armor", "--detach-sign", "-o", f"{repomd}.asc", str(repomd))


@pytest.mark.parametrize("client", UPDATES)
@pytest.mark.parametrize("spoil, said", [
    (wrong_key, "nothing was set up"),
    (stranger_metadata, "signature verification error|Signature verification failed for "
                        "repomd.xml"),
    (stranger_rpm, "GPG check FAILED|public key is not available"),
])
def test_its_block_sets_up_nothing_on_a_site_it_cannot_trust(releases, web, keys, work, system,
                                                             client, spoil, said):
    site = releases.site_copy(work / f"rpm-{spoil.__name__}-{client}")
    spoil(site, releases, keys)
    status, output = system.run(readme_block(client, web.url(site), keys["key1"]))
    assert status != 0, output
    assert system.version_of("xcross") is None
    assert not (system.root / facts.RPM_KEY_FILE.lstrip("/")).exists()
    assert not list((system.root / "etc").rglob("xcross.repo"))
    assert any(words.lower() in output.lower() for words in said.split("|")), output
