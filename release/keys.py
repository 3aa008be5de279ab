"""The keys that may sign a release: keys/<FINGERPRINT>.asc, one key each."""
import re
import tempfile
from pathlib import Path

from release import Failure, tools


def gpg(*arguments, **options):
    """gpg for what needs no keyring of the caller's: a GnuPG home of its own, thrown away."""
    with tempfile.TemporaryDirectory() as home:
        return tools.run("gpg", "--batch", "--homedir", home, *arguments, **options)


def fingerprints_in(path):
    """The fingerprints of the primary keys that the file at PATH holds."""
    listing = gpg("--show-keys", "--with-colons", str(path), check=False).stdout.decode()
    fingerprints, primary = [], False
    for line in listing.splitlines():
        fields = line.split(":")
        if fields[0] == "pub":
            primary = True
        elif fields[0] == "fpr" and primary:
            fingerprints.append(fields[9])
            primary = False
    return fingerprints


def project_keys(folder):
    """The fingerprints of the keys of FOLDER (a keys/), in the order of their names, each
    checked against its file's name; there must be one at least."""
    folder = Path(folder)
    keys = []
    for path in sorted(folder.iterdir()) if folder.is_dir() else []:
        if path.name == "README.md":
            continue
        held = fingerprints_in(path) if path.suffix == ".asc" else []
        if held != [path.stem] or not re.fullmatch(r"[0-9A-F]{40}", path.stem):
            raise Failure(f"{path} holds the key(s) {' '.join(held) or 'none'}, not the one its "
                          f"name gives: keys/ holds each key as <FINGERPRINT>.asc, alone")
        keys.append(path.stem)
    if not keys:
        raise Failure(f"{folder}/ holds no key, and a release is signed only by the keys there: "
                      "commit the public key of each signing key, as keys/<FINGERPRINT>.asc (gpg "
                      "--armor --export --export-options export-minimal FINGERPRINT > "
                      "keys/FINGERPRINT.asc)")
    return keys


def keyring(folder):
    """The keys of FOLDER as one binary keyring, in the order of their fingerprints."""
    folder = Path(folder)
    return b"".join(gpg("--dearmor", input=(folder / f"{key}.asc").read_bytes()).stdout
                    for key in project_keys(folder))
