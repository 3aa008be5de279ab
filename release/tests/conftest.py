"""What the tests share: throwaway keys in a GnuPG home of their own, and small releases made and
signed as the scripts do, once per session."""
import collections
import gzip
import hashlib
import os
import shutil
import subprocess
import tempfile
import time
from pathlib import Path

import pytest

from clients import Web
from programs import run, script
from release import build, facts, keys as tooling_keys, packages, tools, verify
from release.checks.repository import empty_deb
from releases import Releases, changelog_entry

VERSION, VERSION_B = "1.9", "1.10"  # B is above A as Debian orders versions, not as text is
RPM = facts.rpm(facts.KEYRING_PACKAGE, VERSION, "noarch")  # the small release's rpm
SUITE = facts.SERVED[0].suite
DATE_A, DATE_B = 1797008400, 1797094800  # Fri, 11 and Sat, 12 Dec 2026 17:00:00 UTC


def ago(days):
    """The time DAYS ago, as gpg's --faked-system-time takes it."""
    return time.strftime("%Y%m%dT%H%M%S!", time.gmtime(time.time() - days * 86400))


def new_key(name, algorithm, usage, expiry, *options):
    """A throwaway key named NAME in the session's GnuPG home: its fingerprint."""
    run("gpg", "--batch", "--passphrase", "", "--cert-digest-algo", "SHA512", *options,
        "--quick-gen-key", f"{name} <{name}@xcross.invalid>", algorithm, usage, expiry)
    return tooling_keys.primary_fingerprints(
        tooling_keys.listing("--list-keys", f"{name}@xcross.invalid", caller=True))[0]


class Keys:
    """Throwaway keys, each made when first asked for; key 1 a day older, as a replaced key is."""

    def __init__(self):
        self.made = {}

    def __getitem__(self, name):
        if name not in self.made:
            self.made[name] = new_key(name, "rsa3072", "sign", "2y", *(
                ["--faked-system-time", ago(1)] if name == "key1" else []))
        return self.made[name]

    def export(self, name, folder, revoked=False):
        """Exports key NAME into FOLDER, or, REVOKED, as its revocation certificate leaves it (in a
        home of its own: the session's keeps signing with it)."""
        folder.mkdir(parents=True, exist_ok=True)
        key = self[name]
        exported = run("gpg", "--batch", "--armor", "--export", "--export-options",
                       "export-minimal", key)
        if revoked:
            with tempfile.TemporaryDirectory() as home:
                certificate = Path(os.environ["GNUPGHOME"], "openpgp-revocs.d", f"{key}.rev")
                run("gpg", "--batch", "--homedir", home, "--import", input=exported)
                run("gpg", "--batch", "--homedir", home, "--import", input=certificate
                    .read_bytes().replace(b":-----BEGIN", b"-----BEGIN"))
                exported = run("gpg", "--batch", "--homedir", home, "--armor", "--export", key)
        (folder / f"{key}.asc").write_bytes(exported)


@pytest.fixture(scope="session")
def keys(tmp_path_factory):
    home = tmp_path_factory.mktemp("gnupg")
    home.chmod(0o700)
    os.environ["GNUPGHOME"] = str(home)
    yield Keys()
    subprocess.run(["gpgconf", "--kill", "all"], check=False)


SPENT = collections.Counter()


def pytest_runtest_logreport(report):
    SPENT[report.nodeid.split("::")[0].rsplit("/", 1)[-1]] += report.duration


def pytest_sessionfinish(session):
    """The rehearsal's time in each module, a part of the full run's table of times."""
    if session.config.getoption("markexpr") == "rehearsal":
        for module, seconds in SPENT.items():
            tools.record_time(f"  rehearsal: {module}", seconds)


@pytest.fixture(scope="session")
def translated_locale(tmp_path_factory):
    """The environment of a French locale, which gpg, readelf, apt and sha256sum speak."""
    locales = tmp_path_factory.mktemp("locales")
    run("localedef", "-i", "fr_FR", "-f", "UTF-8", str(locales / "fr_FR.UTF-8"))
    french = {"LOCPATH": str(locales), "LANG": "fr_FR.UTF-8", "LC_ALL": "fr_FR.UTF-8"}
    # Ubuntu keeps the programs' translations in its language pack, not with the programs.
    said = subprocess.run(["gpg", "--help"], capture_output=True, text=True,
                          env={**os.environ, **french}).stdout
    if "Syntaxe" not in said:
        pytest.fail("gpg here has no French messages: install locales and gnupg-l10n "
                    "(Debian) or language-pack-fr (Ubuntu), as scripts/install-deps --tests does")
    return french


def files_of(site):
    """Each file of SITE by its name, with its bytes, but publish's lock."""
    return {p.relative_to(site).as_posix(): p.read_bytes() for p in sorted(site.rglob("*"))
            if p.is_file() and p.name != ".publish.lock"}


def sign_rpm(rpm, key):
    """Signs RPM with KEY, in place of any signature it had."""
    run("rpmsign", "--addsign", "--define", f"_gpg_name {key}",
        "--define", f"__gpg {shutil.which('gpg')}", str(rpm))


def rpm_package(folder, version, keys):
    """The keyring rpm of the armored KEYS, as scripts/release makes it, and a stand-in SBOM."""
    packages.rpm(facts.KEYRING_PACKAGE, "noarch", folder, version, 1, "tests <t@xcross.invalid>",
                 {"xcross_keys": keys, "xcross_key_file": facts.RPM_KEY_FILE,
                  "xcross_license": facts.ROOT / "LICENSE"})
    rpm = folder / facts.rpm(facts.KEYRING_PACKAGE, version, "noarch")
    (folder / f"{rpm.name}.cdx.json").write_text('{"metadata": {"component": {}}}\n')
    return rpm


def make_unsigned(dist, keys, version=VERSION, date=DATE_A, signer="key1", suite=SUITE,
                  changelog=True):
    """A release as scripts/release makes it, unsigned, small and made in a second: a keyring
    package (with its CHANGELOG) in the pool of one suite, an rpm, the keys, a .buildinfo and
    SHA256SUMS."""
    dist.mkdir(parents=True, exist_ok=True)
    keys.export(signer, dist / "keys")
    (dist / facts.KEYRING_FILE).write_bytes(
        run("gpg", "--batch", "--export", keys[signer]))
    entry = gzip.compress(changelog_entry(version, "tests <t@xcross.invalid>", date).encode(),
                          mtime=0)
    empty_deb(dist, facts.KEYRING_PACKAGE, version, files=[
        (f"usr/share/doc/{facts.KEYRING_PACKAGE}/changelog.gz", entry)] if changelog else [])
    build.Release(dist, version, date, "tests").apt_repository([suite], ["all"])
    rpm_package(dist, version, next((dist / "keys").iterdir()))
    top = sorted(p for p in dist.iterdir() if p.is_file())
    (dist / facts.buildinfo(version, "amd64")).write_text(
        f"Format: 1.0\nSource: xcross\nVersion: {version}\n" + "".join(
            f"{field}:\n" + "".join(f" {hashlib.new(algorithm, p.read_bytes()).hexdigest()} "
                                    f"{p.stat().st_size} {p.name}\n" for p in top)
            for field, algorithm in verify.BUILDINFO_CHECKSUMS.items()) +
        f"Build-Date: {build.rfc2822(date)}\n")
    verify.write_sums(dist)
    return dist


def sign_release(dist, signer="key1", **environment):
    return script(facts.ROOT, "sign-release", dist,
                  env={**os.environ, "XCROSS_SIGNING_KEY": signer, **environment})


def make_signed(dist, keys, **options):
    make_unsigned(dist, keys, **options)
    done = sign_release(dist, keys["key1"])
    assert done.returncode == 0, done.stderr
    return dist


@pytest.fixture(scope="session")
def unsigned_a(tmp_path_factory, keys):
    return make_unsigned(tmp_path_factory.mktemp("unsigned") / "a", keys)


@pytest.fixture(scope="session")
def release_a(tmp_path_factory, keys):
    return make_signed(tmp_path_factory.mktemp("signed") / "a", keys)


@pytest.fixture(scope="session")
def release_b(tmp_path_factory, keys):
    return make_signed(tmp_path_factory.mktemp("signed") / "b", keys, version=VERSION_B,
                       date=DATE_B)


@pytest.fixture
def checkout(tmp_path, keys):
    return make_checkout(tmp_path / "checkout", keys)


def make_checkout(root, keys):
    """The tooling as a clone of the project holds it, with key 1 in its keys/."""
    shutil.copytree(facts.ROOT / "release", root / "release",
                    ignore=shutil.ignore_patterns("tests", "__pycache__"))
    shutil.copytree(facts.ROOT / "scripts", root / "scripts")
    shutil.copytree(facts.ROOT / "docs", root / "docs")
    shutil.copyfile(facts.ROOT / "README.md", root / "README.md")
    keys.export("key1", root / "keys")
    return root


def open_folder(mode):
    """A temporary folder of MODE, made outside pytest's, which only their owner may enter."""
    folder = Path(tempfile.mkdtemp())
    folder.chmod(mode)
    yield folder
    shutil.rmtree(folder)


@pytest.fixture(scope="session")
def work():
    """A folder for the rehearsal's files, which apt's _apt user may read."""
    yield from open_folder(0o755)


@pytest.fixture(scope="session")
def releases(work, keys, web):
    return Releases(work, keys, web)


@pytest.fixture(scope="session")
def web(work):
    served = Web(work)
    yield served
    served.close()


@pytest.fixture
def copy_of(tmp_path):
    def copy(dist, name="dist"):
        return Path(shutil.copytree(dist, tmp_path / name, symlinks=True))
    return copy
