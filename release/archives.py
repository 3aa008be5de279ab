"""The archives that the systems served come from: a package's field in a release's own index, the
key that signs Ubuntu's archive, checked by its fingerprint, and python3 -m release check-facts,
which holds the C library that facts.conf gives each system to the one its archive ships."""
import lzma
import re
import tempfile
import urllib.request
from pathlib import Path

from release import Failure, facts, tools


def read(url):
    try:
        with urllib.request.urlopen(url, timeout=120) as answer:
            return answer.read()
    except OSError as error:
        raise Failure(f"{url}: cannot be read ({error})") from None


def field(system, package, name):
    """The index of amd64's main in SYSTEM's own release pocket, and PACKAGE's field NAME there."""
    url = f"{facts.MIRRORS[system.family]}/dists/{system.codename}/main/binary-amd64/Packages.xz"
    try:
        index = lzma.decompress(read(url)).decode()
    except (lzma.LZMAError, UnicodeError) as error:
        raise Failure(f"{url}: not an index ({error})") from None
    found = re.search(rf"^Package: {re.escape(package)}\n(?:.+\n)*?{name}: (.+)$", index, re.M)
    if not found:
        raise Failure(f"{url}: gives {package} no {name}")
    return url, found[1]


def ubuntu_keyring(path):
    """Writes to PATH the one key that facts.conf says signs Ubuntu's archive, as the archive's own
    ubuntu-keyring package holds it: a package without that fingerprint gives nothing."""
    system = next(system for system in facts.SERVED if system.family == "ubuntu")
    _, filename = field(system, "ubuntu-keyring", "Filename")
    url = f"{facts.MIRRORS['ubuntu']}/{filename}"
    with tempfile.TemporaryDirectory() as scratch:
        scratch = Path(scratch)
        (scratch / "keyring.deb").write_bytes(read(url))
        tools.run("dpkg-deb", "--extract", scratch / "keyring.deb", scratch / "files")
        home = scratch / "gnupg"
        home.mkdir(mode=0o700)
        gpg = ["gpg", "--batch", "--homedir", home]
        tools.run(*gpg, "--import", scratch / "files/usr/share/keyrings/ubuntu-archive-keyring.gpg")
        key = tools.run(*gpg, "--export", facts.UBUNTU_ARCHIVE_KEY).stdout
    if not key:
        raise Failure(f"{url}: holds no key {facts.UBUNTU_ARCHIVE_KEY}, which release/facts.conf "
                      f"says signs Ubuntu's archive")
    partial = path.with_suffix(".partial")
    partial.write_bytes(key)
    partial.replace(path)


def numbers(version):
    return tuple(int(part) for part in version.split("."))


def fault(system, shipped):
    """What is wrong with the C library that facts.conf gives SYSTEM, whose archive ships SHIPPED:
    anything but that figure; for testing, whose C library moves on, a newer one alone."""
    testing = system.codename == facts.NAMES["debian_testing"]
    if system.glibc == shipped or testing and numbers(system.glibc) < numbers(shipped):
        return None
    newer = " newer than" if testing else " but"
    return f"{system} has C library {system.glibc},{newer} its archive's {shipped}"


def check_facts():
    faults = []
    for system in facts.SERVED:
        url, version = field(system, "libc6", "Version")
        shipped = version.split(":", 1)[-1].rsplit("-", 1)[0]
        wrong = fault(system, shipped)
        faults += [f"{wrong} (libc6 {version} in {url})"] if wrong else []
        print(f"check-facts: {system}: C library {shipped} "
              f"{'differs' if wrong else 'as facts.conf says'}", flush=True)
    if faults:
        raise Failure(f"{facts.ROOT / 'release' / 'facts.conf'}: " + "; ".join(faults))
