"""The site's front door, made from what the site holds once a release is in: index.html, a page
per release, an Atom feed, latest.json, and the changelogs that apt changelog reads."""
import gzip
import io
import json
import re
import shutil
import tarfile
import tempfile
import time
from dataclasses import dataclass
from pathlib import Path

import jinja2
from debian import changelog
from debian.debian_support import Version

from release import Failure, facts, keys, packages, tools, verify

TEMPLATES = Path(__file__).parent / "templates"
# Each kind of file of a release, as the release page groups them: its heading, and its names.
KINDS = [("Debian and Ubuntu", r"[^/]*_(?P<machine>[^_]+)\.deb"),
         ("Fedora, RHEL and openSUSE", r".*\.(?P<machine>[^.]+)\.rpm"),
         ("Arch Linux", r".*-(?P<machine>[^-]+)\.pkg\.tar\.zst"),
         ("Any other Linux: the static build", r"xcross-.*-(?P<machine>[^-]+)-linux\.tar\.gz"),
         ("The source, and that of the C library in the static builds",
          r"xcross-[^-]+\.tar\.gz|sources/.*"),
         ("The build's record and the keys", r".*")]


def fenced(heading):
    """The first shell block of README.md or docs/install.md under the heading ending in HEADING."""
    text = "".join((facts.ROOT / name).read_text() for name in ("README.md", "docs/install.md"))
    found = re.search(rf"^#+ [^\n]*{heading}\n.*?^```(?:sh|console)\n(.*?)^```$", text,
                      re.M | re.S)
    if not found:
        raise Failure(f"README.md and docs/install.md have no block under a heading ending in "
                      f"'{heading}'")
    return found[1]


def block(heading, site, fingerprint):
    """The install block of the system under "..., with HEADING", for SITE and FINGERPRINT."""
    text = fenced(f", with {heading}")
    text = re.sub(r"^XCROSS_SITE=.*", f"XCROSS_SITE={site}", text, flags=re.M)
    return re.sub(r"^XCROSS_FINGERPRINT=.*", f"XCROSS_FINGERPRINT={fingerprint}", text,
                  flags=re.M)


def changelog_path(version):
    """Where apt changelog finds VERSION's changelog: @CHANGEPATH@ of the source xcross in main."""
    return facts.CHANGELOGS.replace("@CHANGEPATH@", f"main/x/xcross/xcross_{version}")


@dataclass
class Published:
    """A release as its pages show it."""
    version: str
    date: int
    items: list
    changelog: bytes
    files: list
    signers: list


def kind_of(name):
    """The place in KINDS of the kind of file NAME is, its heading, and the machine it is for."""
    for order, (heading, pattern) in enumerate(KINDS):
        match = re.fullmatch(pattern, name)
        if match:
            return order, heading, match.groupdict().get("machine") or "any"


def listed_files(folder, sums):
    """The files of a release that its folder of the site holds, grouped as KINDS orders them."""
    rows = []
    for name in sums:
        if not name.startswith(("apt/", "rpm/", "pacman/")) and not name.endswith(".cdx.json"):
            order, kind, machine = kind_of(name)
            rows.append({"name": name, "order": order, "kind": kind, "machine": machine,
                         "size": (folder / name).stat().st_size, "sha256": sums[name],
                         "sbom": f"{name}.cdx.json" if f"{name}.cdx.json" in sums else None})
    return sorted(rows, key=lambda row: (row["order"], row["machine"], row["name"]))


def changelog_of(folder, version):
    """The whole changelog that the keyring package of VERSION carries, and VERSION's entry."""
    deb = folder / facts.deb(facts.KEYRING_PACKAGE, version, "all")
    tree = tarfile.open(fileobj=io.BytesIO(tools.run("dpkg-deb", "--fsys-tarfile", deb).stdout))
    member = f"./usr/share/doc/{facts.KEYRING_PACKAGE}/changelog.gz"
    try:
        text = gzip.decompress(tree.extractfile(member).read())
    except KeyError:
        raise Failure(f"{deb.name} holds no {member[1:]}, so its release gets no page") from None
    entry = next((e for e in changelog.Changelog(text) if str(e.version) == version), None)
    if entry is None:
        raise Failure(f"the changelog of {deb.name} has no entry for {version}")
    return text, entry


def signers(folder, keyring):
    """The primary keys whose signatures of FOLDER's SHA256SUMS are good."""
    done = tools.run("gpgv", "--status-fd", "1", "--keyring", keyring, folder / "SHA256SUMS.asc",
                     folder / "SHA256SUMS", check=False)
    return [line.split()[-1] for line in done.stdout.decode().splitlines()
            if line.startswith("[GNUPG:] VALIDSIG ")]


def published(folder, keyring):
    sums = verify.named_sums(folder)
    version = verify.version_of(sums)
    text, entry = changelog_of(folder, version)
    return Published(version, packages.entry_date(entry), packages.changelog_items(entry), text,
                     listed_files(folder, sums), signers(folder, keyring))


def key_rows(folder, releases):
    """Each key of FOLDER with its dates and its state, oldest first."""
    rows, gone = [], keys.revoked(folder)
    for key in keys.project_keys(folder):
        listed = keys.listing("--show-keys", folder / f"{key}.asc")
        pub = next(row for row in listed if row[0] == "pub")
        signed = [r.version for r in releases if key in r.signers]
        if key in gone:
            state = "revoked: trust nothing it signs"
        elif key in releases[-1].signers:
            state = f"signs now; first signed {signed[0]}"
        elif signed:
            state = f"signed {signed[0]} to {signed[-1]}; no longer signs"
        else:
            state = "has signed no release yet"
        rows.append({"fingerprint": key, "created": int(pub[5]),
                     "expires": int(pub[6]) if pub[6] else None, "state": state,
                     "user": next(row[9] for row in listed if row[0] == "uid")})
    return sorted(rows, key=lambda row: row["created"])


def day(epoch):
    return time.strftime("%Y-%m-%d", time.gmtime(epoch))


def instant(epoch):
    return time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(epoch))


def environment():
    templates = jinja2.Environment(loader=jinja2.FileSystemLoader(TEMPLATES), autoescape=True,
                                   undefined=jinja2.StrictUndefined, keep_trailing_newline=True)
    templates.filters.update(day=day, instant=instant)
    return templates


def latest(release):
    files = [{"name": f["name"], "address": f"{facts.SITE}/releases/{release.version}/{f['name']}",
              "size": f["size"], "sha256": f["sha256"]} for f in release.files]
    return json.dumps({"version": release.version, "date": instant(release.date),
                       "files": files}, indent=2) + "\n"


def front_door(releases, key_folder):
    """The generated files, by their names in the site, in the order they are written: each names
    only files written before it."""
    templates = environment()
    newest, keys_listed = releases[-1], key_rows(key_folder, releases)
    fingerprint = next(row["fingerprint"] for row in keys_listed
                       if row["fingerprint"] in newest.signers)
    blocks = {heading: block(heading, facts.SITE, fingerprint)
              for heading in ("apt", "dnf", "zypper", "pacman")}
    made = {changelog_path(r.version): r.changelog for r in releases}
    made["style.css"] = (TEMPLATES / "style.css").read_bytes()
    for release in releases:
        made[f"releases/{release.version}/index.html"] = templates.get_template(
            "release.html").render(release=release, site=facts.SITE).encode()
    context = {"releases": releases[::-1], "newest": newest, "keys": keys_listed,
               "served": facts.SERVED,
               "site": facts.SITE, "blocks": blocks, "fingerprint": fingerprint,
               "example": fenced("xcross"), "check": fenced("Without a repository"),
               "rotating": [row for row in keys_listed if row["fingerprint"] in newest.signers]}
    made["releases.atom"] = templates.get_template("releases.atom").render(context).encode()
    made["latest.json"] = latest(newest).encode()
    made["index.html"] = templates.get_template("index.html").render(context).encode()
    return made


def pages(site, release):
    """The front door of SITE once RELEASE (a verified release) is in it, by the names it takes."""
    folders = {p.name: p for p in sorted((site / "releases").glob("*")) if p.is_dir()}
    folders[release.version] = release.path
    with tempfile.TemporaryDirectory() as scratch:
        key_folder = Path(scratch) / "keys"
        key_folder.mkdir()
        for source in (site / "keys", release.path / "keys"):
            for key in sorted(source.glob("*.asc")):
                shutil.copyfile(key, key_folder / key.name)
        keyring = Path(scratch) / "keys.gpg"
        keyring.write_bytes(keys.keyring(key_folder))
        releases = [published(folders[v], keyring) for v in sorted(folders, key=Version)]
        return front_door(releases, key_folder)
