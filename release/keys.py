"""The keys that may sign a release: keys/<FINGERPRINT>.asc, one key each."""
import re
import tempfile
from pathlib import Path

from release import Failure, tools


def gpg(*arguments, caller=False, **options):
    """gpg in a GnuPG home of its own, thrown away, or, for the CALLER, in the caller's."""
    if caller:
        return tools.run("gpg", "--batch", *arguments, **options)
    with tempfile.TemporaryDirectory() as home:
        return tools.run("gpg", "--batch", "--homedir", home, *arguments, **options)


def listing(*arguments, caller=False):
    """gpg's colon listing, as rows of fields."""
    done = gpg("--with-colons", "--fixed-list-mode", *arguments, caller=caller, check=False)
    return [line.split(":") for line in done.stdout.decode().splitlines()]


def primary_fingerprints(rows):
    """The fingerprints of the primary keys of a listing's ROWS."""
    return [row[9] for before, row in zip(rows, rows[1:])
            if before[0] in ("pub", "sec") and row[0] == "fpr"]


def project_keys(folder):
    """The fingerprints of FOLDER's keys, each checked against its file's name; one at least."""
    folder = Path(folder)
    keys = []
    for path in sorted(folder.iterdir()) if folder.is_dir() else []:
        if path.name == "README.md":
            continue
        held = primary_fingerprints(listing("--show-keys", path)) if path.suffix == ".asc" \
            else []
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


def revoked(folder):
    """The fingerprints of FOLDER's keys that are revoked there."""
    return [key for key in project_keys(folder)
            if next(row for row in listing("--show-keys", Path(folder) / f"{key}.asc")
                    if row[0] == "pub")[1] == "r"]


def pacman_keyring(folder, name):
    """What pacman-key --populate NAME reads: FOLDER's keys as one keyring, and the lists of those
    trusted and of those revoked, each by its file's name."""
    fingerprints, gone = project_keys(folder), revoked(folder)
    return {f"{name}.gpg": keyring(folder),
            f"{name}-trusted": "".join(f"{key}:4:\n" for key in fingerprints
                                       if key not in gone).encode(),
            f"{name}-revoked": "".join(f"{key}\n" for key in gone).encode()}


def keyring(folder):
    """The keys of FOLDER as one binary keyring, in the order of their fingerprints."""
    folder = Path(folder)
    return b"".join(gpg("--dearmor", input=(folder / f"{key}.asc").read_bytes()).stdout
                    for key in project_keys(folder))
