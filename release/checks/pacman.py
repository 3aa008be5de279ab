"""The release's pacman packages and repositories, as pacman and its users see them."""
import re
import tarfile

from release import Failure, facts, keys, verify
from release.checks.context import counted, lists


def pacman_keyring_holds_the_keys_of_keys(context):
    """The keyring package holds the keys of keys/, the list of those trusted and of those revoked,
    and gives them to pacman-key."""
    name, keyring = facts.pacman(facts.KEYRING_PACKAGE, context.version, "any"), \
        facts.PACMAN_REPOSITORY
    folder = context.unpacked(name)
    for file, expected in keys.pacman_keyring(context.keys_folder, keyring).items():
        path = folder / "usr" / "share" / "pacman" / "keyrings" / file
        if not path.is_file() or path.read_bytes() != expected:
            raise Failure(f"{name} does not hold the keys of keys/ as {file}")
    if f"pacman-key --populate {keyring}\n" not in (folder / ".INSTALL").read_text():
        raise Failure(f"{name} does not give pacman-key its keys when it is installed")
    counted("keys", len(keys.project_keys(context.keys_folder)))


def described(database):
    """The packages that a pacman DATABASE names, each file name with its SHA-256."""
    named = {}
    with tarfile.open(database) as entries:
        for entry in entries.getmembers():
            if entry.name.endswith("/desc"):
                fields = dict(re.findall(r"^%(\w+)%\n(.*)$",
                                         entries.extractfile(entry).read().decode(), re.M))
                named[fields["FILENAME"]] = fields["SHA256SUM"]
    return named


def pacman_databases_name_the_packages(context):
    """Each machine's database names its xcross and the keyring package, by their sums."""
    for cpu in context.static_cpus:
        folder = context.dist / "pacman" / cpu
        named = described(folder / f"{facts.PACMAN_REPOSITORY}.db")
        lists(sorted(named), sorted([facts.pacman("xcross", context.version, cpu),
                                     facts.pacman(facts.KEYRING_PACKAGE, context.version, "any")]),
              f"the packages that pacman/{cpu}'s database names")
        for file, digest in named.items():
            if verify.sha256(folder / file) != digest or \
                    (folder / file).read_bytes() != (context.dist / file).read_bytes():
                raise Failure(f"pacman/{cpu}/{file} is not the release's, as its database sums it")
    counted("pacman databases", len(context.static_cpus))


CHECKS = [pacman_keyring_holds_the_keys_of_keys, pacman_databases_name_the_packages]
