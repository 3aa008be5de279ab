"""What the tests share: throwaway keys in a GnuPG home of their own, and small releases made and
signed as scripts/release and scripts/sign-release make them, in a checkout of the tooling whose
keys/ holds the signer's key. Dear to make, each is made once per session."""
import hashlib
import os
import shutil
import subprocess
import textwrap
from pathlib import Path

import pytest

from release import facts

VERSION = "1.0"
SUITE = facts.suite_of(facts.SERVED_DEBIAN[0])


def run(*arguments, **options):
    return subprocess.run(arguments, check=True, capture_output=True, **options).stdout


class Keys:
    """Throwaway keys: each made once, by name."""

    def __init__(self, home):
        self.home = home
        self.made = {}

    def __getitem__(self, name):
        if name not in self.made:
            run("gpg", "--batch", "--passphrase", "", "--quick-gen-key",
                f"{name} <{name}@xcross.invalid>", "rsa2048", "sign", "2y")
            listing = run("gpg", "--batch", "--with-colons", "--list-keys", f"{name}@xcross.invalid")
            self.made[name] = next(line.split(":")[9] for line in listing.decode().splitlines()
                                   if line.startswith("fpr:"))
        return self.made[name]

    def export(self, name, folder):
        folder.mkdir(parents=True, exist_ok=True)
        key = self[name]
        (folder / f"{key}.asc").write_bytes(
            run("gpg", "--batch", "--armor", "--export", "--export-options", "export-minimal", key))


@pytest.fixture(scope="session")
def keys(tmp_path_factory):
    home = tmp_path_factory.mktemp("gnupg")
    home.chmod(0o700)
    os.environ["GNUPGHOME"] = str(home)
    yield Keys(home)
    subprocess.run(["gpgconf", "--kill", "all"], check=False)


def sign(signers, *arguments):
    users = [f"--local-user={key}" for key in signers]
    run("gpg", "--batch", "--yes", "--digest-algo", "SHA512", *users, *arguments)


def keyring_package(folder, version):
    tree = folder / "tree"
    (tree / "DEBIAN").mkdir(parents=True)
    (tree / "DEBIAN" / "control").write_text(textwrap.dedent(f"""\
        Package: {facts.KEYRING_PACKAGE}
        Version: {version}
        Architecture: all
        Maintainer: tests <tests@xcross.invalid>
        Description: keys
        """))
    deb = folder / f"{facts.KEYRING_PACKAGE}_{version}_all.deb"
    run("dpkg-deb", "--root-owner-group", "--build", str(tree), str(deb))
    shutil.rmtree(tree)
    return deb


def rpm_package(folder, version, signer):
    spec = folder / "t.spec"
    spec.write_text(textwrap.dedent(f"""\
        Name: t
        Version: {version}
        Release: 1
        Summary: t
        License: MIT
        BuildArch: noarch
        %description
        t
        %files
        """))
    run("rpmbuild", "--quiet", "-bb", "--define", f"_topdir {folder / 'rpmbuild'}",
        "--define", "_rpmdir %{_topdir}", "--define", "_build_name_fmt %%{NAME}.rpm", str(spec))
    rpm = folder / "t.rpm"
    (folder / "rpmbuild" / "t.rpm").rename(rpm)
    run("rpmsign", "--addsign", "--define", f"_gpg_name {signer}", "--define",
        f"__gpg {shutil.which('gpg')}", str(rpm))
    shutil.rmtree(folder / "rpmbuild")
    spec.unlink()
    return rpm


def write_sums(dist):
    names = sorted(p.relative_to(dist).as_posix() for p in dist.rglob("*")
                   if p.is_file() and p.name != "SHA256SUMS")
    (dist / "SHA256SUMS").write_text("".join(
        f"{hashlib.sha256((dist / n).read_bytes()).hexdigest()}  {n}\n" for n in names))


def sign_release(dist, signers, rpm_signer=None):
    """Signs DIST as sign-release does: its sums, each suite and the rpm metadata."""
    sums = dist / "SHA256SUMS"
    for name in facts.signature_files(sums.read_text().split()[1::2] if sums.exists() else []):
        dist.joinpath(name).unlink(missing_ok=True)
    write_sums(dist)
    sign(signers, "--armor", "--detach-sign", "-o", str(dist / "SHA256SUMS.asc"),
         str(dist / "SHA256SUMS"))
    for release in dist.glob("apt/dists/*/Release"):
        sign(signers, "--clearsign", "-o", str(release.with_name("InRelease")), str(release))
        sign(signers, "--armor", "--detach-sign", "-o", str(release) + ".gpg", str(release))
    repomd = dist / "rpm" / "repodata" / "repomd.xml"
    sign([rpm_signer or signers[0]], "--armor", "--detach-sign", "-o", str(repomd) + ".asc",
         str(repomd))


def make_release(dist, keys, version=VERSION, signer="key1", date="Fri, 11 Dec 2026 17:00:00 +0000"):
    """A release of the files that publish takes, small and made in a second."""
    key = keys[signer]
    keys.export(signer, dist / "keys")
    deb = keyring_package(dist, version)
    pool = dist / "apt" / "pool" / "main" / "x" / "xcross"
    pool.mkdir(parents=True)
    shutil.copy(deb, pool)
    index = dist / "apt" / "dists" / SUITE / "main" / "binary-amd64"
    index.mkdir(parents=True)
    packages = f"Package: {facts.KEYRING_PACKAGE}\nVersion: {version}\n".encode()
    (index / "Packages").write_bytes(packages)
    by_hash = index / "by-hash" / "SHA256"
    by_hash.mkdir(parents=True)
    (by_hash / hashlib.sha256(packages).hexdigest()).write_bytes(packages)
    (index.parent.parent / "Release").write_text(
        f"Origin: {facts.ORIGIN}\nSuite: {SUITE}\nDate: {date}\n")
    rpm = rpm_package(dist, version, key)
    (dist / "rpm" / "packages").mkdir(parents=True)
    shutil.copy(rpm, dist / "rpm" / "packages")
    (dist / "rpm" / "repodata").mkdir()
    (dist / "rpm" / "repodata" / "repomd.xml").write_text(f"<repomd>{version}</repomd>\n")
    sign_release(dist, [key])
    return dist


@pytest.fixture(scope="session")
def release_a(tmp_path_factory, keys):
    return make_release(tmp_path_factory.mktemp("a"), keys)


@pytest.fixture(scope="session")
def release_b(tmp_path_factory, keys):
    return make_release(tmp_path_factory.mktemp("b"), keys, version="1.0.1",
                        date="Sat, 12 Dec 2026 17:00:00 +0000")


@pytest.fixture
def checkout(tmp_path, keys):
    """The tooling as a clone of the project holds it, with key 1 in its keys/."""
    root = tmp_path / "checkout"
    shutil.copytree(facts.ROOT / "release", root / "release",
                    ignore=shutil.ignore_patterns("tests", "__pycache__"))
    shutil.copytree(facts.ROOT / "scripts", root / "scripts")
    keys.export("key1", root / "keys")
    return root


@pytest.fixture
def copy_of(tmp_path):
    def copy(dist, name="dist"):
        return Path(shutil.copytree(dist, tmp_path / name, symlinks=True))
    return copy
