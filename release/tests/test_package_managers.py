"""The dnf, zypper and pacman blocks, each run in a Debian system that debootstrap makes and the
client manages whole: each installs A and updates through the rotation of the keys, and sets up
nothing on a site whose key, metadata or package is not the named key's, which it would take if
the block did not turn its checks of signatures on."""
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
    "pacman": "pacman -Syu --noconfirm",
}
VERSION_OF = {"rpm": "rpm -q --qf '%{{VERSION}}' {0}",
              "pacman": r"pacman -Q {0} 2>/dev/null | sed -n 's/^[^ ]* \(.*\)-1$/\1/p'"}
CPU = os.uname().machine
PACMAN = f"pacman/{CPU}"
REPOSITORY_SIGNATURE = {"dnf": "rpm/repodata/repomd.xml.asc",
                        "zypper": "rpm/repodata/repomd.xml.asc",
                        "pacman": f"{PACMAN}/{facts.PACMAN_REPOSITORY}.db.sig"}


class System:
    """A copy of BASE in FOLDER, with /proc, for one client."""

    def __init__(self, base, folder, client):
        run("cp", "-a", str(base), str(folder))
        run("mount", "-t", "proc", "proc", str(folder / "proc"))
        self.root, self.query = folder, VERSION_OF["pacman" if client == "pacman" else "rpm"]

    def run(self, command):
        """The exit status of the shell COMMAND, run as root in the system, and what it said; in a
        PID namespace of its own, so that what it leaves running ends with it."""
        done = subprocess.run(["unshare", "--fork", "--pid", "chroot", str(self.root), "env", "-i",
                               "PATH=/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin", "HOME=/root",
                               "LC_ALL=C.UTF-8", "sh", "-c", command],
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        return done.returncode, done.stdout

    def version_of(self, package):
        status, version = self.run(self.query.format(package) + " 2>/dev/null")
        return version.strip() if status == 0 and version.strip() else None

    def holds(self, version):
        """xcross and its keyring are at VERSION, and xcross draws."""
        assert [self.version_of("xcross"), self.version_of(facts.KEYRING_PACKAGE)] == [version] * 2
        assert self.run("echo 5 | xcross")[1] == "X   X\n X X \n  X  \n X X \nX   X\n"


@pytest.fixture(scope="module")
def base(work):
    """A Debian system of this machine's release, with dnf, zypper and pacman."""
    codename = facts.os_release()["VERSION_CODENAME"]
    mirror = run("apt-get", "indextargets", "--format", "$(REPO_URI)", f"Release: {codename}",
                 "Identifier: Packages").decode().split("\n")[0]
    assert mirror, f"apt knows no mirror of Debian {codename}"
    root = work / "rpm-base"
    # Debian's pacman-key reads makepkg's shell functions.
    made = subprocess.run(["debootstrap", "--variant=minbase", "--include=dnf,zypper,curl,gpg,"
                           "ca-certificates,pacman-package-manager,makepkg", codename, str(root),
                           mirror], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    assert made.returncode == 0, made.stdout[-3000:]
    (root / "usr" / "local" / "bin" / "sudo").write_text('#!/bin/sh\nexec "$@"\n')
    (root / "usr" / "local" / "bin" / "sudo").chmod(0o755)
    # As on an rpm distribution: the folders of .repo files, and the system's rpm database for
    # rpm, dnf and zypper alike (Debian's rpm keeps its own in ~/.rpmdb).
    for folder in ["etc/yum.repos.d", "etc/zypp/repos.d", "etc/rpm"]:
        (root / folder).mkdir(parents=True, exist_ok=True)
    (root / "etc" / "rpm" / "macros.dbpath").write_text("%_dbpath /var/lib/rpm\n")
    # As on Arch Linux: pacman's keyring made, and pacman-key reading the keyring packages' files
    # from /usr/share/pacman/keyrings (Debian's reads /usr/share/keyrings). In a chroot pacman
    # cannot tell the mount points whose free space it would check.
    conf = root / "etc" / "pacman.conf"
    conf.write_text(conf.read_text().replace("\nCheckSpace\n", "\n"))
    shutil.rmtree(root / "usr" / "share" / "keyrings")
    (root / "usr" / "share" / "pacman" / "keyrings").mkdir(parents=True)
    (root / "usr" / "share" / "keyrings").symlink_to("pacman/keyrings")
    initialized = subprocess.run(["chroot", str(root), "pacman-key", "--init"],
                                 stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    assert initialized.returncode == 0, initialized.stdout
    return root


@pytest.fixture
def system(base, work, request):
    made = System(base, work / f"system-{request.node.name}".replace("/", "-"),
                  request.node.callspec.params["client"])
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
    for dist, version in [(releases.b, releases.version_b), (releases.c, releases.version_c),
                          *([(releases.d, releases.version_d)] if client == "pacman" else [])]:
        if version == releases.version_d:
            assert signed_by_key_1_is_taken(system, site, keys, previous)
        signature = site / REPOSITORY_SIGNATURE[client]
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
    if client == "pacman":
        assert not signed_by_key_1_is_taken(system, site, keys, previous)


def signed_by_key_1_is_taken(system, site, keys, version):
    """Whether pacman takes the package of VERSION signed by key 1 (as by whoever stole it), which
    it trusts until a keyring package names it revoked."""
    package = site / PACMAN / facts.pacman("xcross", version, CPU)
    sign.sign([keys["key1"]], "--detach-sign", "-o", f"{package}.sig", str(package))
    status, said = system.run("rm -f /var/cache/pacman/pkg/* && pacman -S --noconfirm xcross")
    assert status == 0 or "invalid or corrupted package (PGP signature)" in said, said
    return status == 0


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


def stranger_database(site, releases, keys):
    database = site / PACMAN / f"{facts.PACMAN_REPOSITORY}.db"
    sign.sign([keys["stranger"]], "--detach-sign", "-o", f"{database}.sig", str(database))


def changed_package(site, releases, keys):
    """One byte of the package changed, its size kept: pacman refuses a larger one unread."""
    package = site / PACMAN / facts.pacman("xcross", releases.version, CPU)
    data = bytearray(package.read_bytes())
    data[len(data) // 2] ^= 1
    package.write_bytes(data)


def unsigned_package(site, releases, keys):
    (site / PACMAN / (facts.pacman("xcross", releases.version, CPU) + ".sig")).unlink()


@pytest.mark.parametrize("client, spoil, said", [
    *((client, wrong_key, "nothing was set up") for client in UPDATES),
    *((client, spoil, said) for client in ("dnf", "zypper") for spoil, said in [
        (stranger_metadata, "signature verification error|Signature verification failed for "
                            "repomd.xml"),
        (stranger_rpm, "GPG check FAILED|public key is not available")]),
    ("pacman", stranger_database, "invalid or corrupted database (PGP signature)"),
    ("pacman", changed_package, "invalid or corrupted package"),
    ("pacman", unsigned_package, "failed retrieving file|missing required signature"),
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
    assert not (system.root / "etc" / "pacman.d" / "xcross.conf").exists()
    assert "xcross" not in (system.root / "etc" / "pacman.conf").read_text()
    assert system.run(f"pacman-key --list-keys {keys['key1']}")[0] != 0
    assert any(words.lower() in output.lower() for words in said.split("|")), output
