"""What makes a release one: exactly its files, each as summed, signed by a keys/ alone."""
import hashlib
import re
import stat
import tempfile
from dataclasses import dataclass
from pathlib import Path

from release import Failure, facts, keys, tools

SUMS_LINE = re.compile(r"([0-9a-f]{64})  (\S.*)")
BUILDINFO_CHECKSUMS = {"Checksums-Md5": "md5", "Checksums-Sha1": "sha1",
                       "Checksums-Sha256": "sha256"}
FAULTY = {"BADSIG", "ERRSIG", "REVKEYSIG", "EXPSIG", "KEYREVOKED", "NO_PUBKEY"}


def judge(status):
    """Whether gpgv's status lines tell of one signature at least, and of none that is not good:
    made by a key of the keyring, not revoked, that had not expired when it signed, so that the
    verdict does not depend on the clock."""
    signatures = []
    for line in status.splitlines():
        fields = line.split()
        if len(fields) < 2 or fields[0] != "[GNUPG:]":
            continue
        word = fields[1]
        if word == "NEWSIG":
            signatures.append({"expired": float("inf")})
        elif not signatures:
            continue
        elif word == "GOODSIG":
            signatures[-1]["good"] = True
        elif word == "EXPKEYSIG":
            signatures[-1]["expired_key"] = True
        elif word == "KEYEXPIRED":
            signatures[-1]["expired"] = min(signatures[-1]["expired"], int(fields[2]))
        elif word == "VALIDSIG":
            signatures[-1]["signed"] = int(fields[4])
        elif word in FAULTY:
            signatures[-1]["bad"] = True
    return bool(signatures) and all(
        "signed" in s and not s.get("bad") and
        (s.get("good") or (s.get("expired_key") and s["signed"] < s["expired"]))
        for s in signatures)


def signed_by(keyring, signature, data=None):
    """SIGNATURE (inline, or detached over DATA) is signed by the keys of KEYRING alone."""
    arguments = [str(p) for p in (signature, data) if p is not None]
    done = tools.run("gpgv", "--status-fd", "1", "--keyring", str(keyring), *arguments,
                     check=False)
    return judge(done.stdout.decode(errors="replace"))


def signed_text(keyring, inline):
    return tools.run("gpgv", "--keyring", str(keyring), "--output", "-", str(inline)).stdout


def rpms_signed_by(keys_folder, rpms):
    """Each rpm carries a good signature by a key of KEYS_FOLDER, as rpm finds with those alone."""
    with tempfile.TemporaryDirectory() as database:
        define = ["--define", f"_dbpath {database}"]
        for key in sorted(Path(keys_folder).glob("*.asc")):
            tools.run("rpmkeys", *define, "--import", str(key))
        done = tools.run("rpmkeys", *define, "--define", "_pkgverify_level signature",
                         "--checksig", *map(str, rpms), check=False)
    return done.returncode == 0


def sha256(path):
    return hashlib.sha256(Path(path).read_bytes()).hexdigest()


def write_sums(dist):
    """The sum of every file in DIST, in name order, as its SHA256SUMS."""
    names = sorted(p.relative_to(dist).as_posix() for p in dist.rglob("*")
                   if p.is_file() and p.name != "SHA256SUMS")
    (dist / "SHA256SUMS").write_text("".join(f"{sha256(dist / n)}  {n}\n" for n in names))


def named_sums(dist):
    """The files that DIST's SHA256SUMS names, with their sums."""
    sums_file = Path(dist) / "SHA256SUMS"
    if sums_file.is_symlink() or not sums_file.is_file():
        raise Failure(f"{dist} holds no release: make one with scripts/release")
    sums = {}
    for line in sums_file.read_text().splitlines():
        match = SUMS_LINE.fullmatch(line)
        if not match:
            raise Failure(f"{sums_file} has lines that are not a checksum and a file name")
        sums[match[2]] = match[1]
    return sums


def strays(dist, expected):
    """What DIST holds beside the EXPECTED files, a symlink or other special file above all."""
    found = []
    for path in sorted(Path(dist).rglob("*")):
        name = path.relative_to(dist).as_posix()
        mode = path.lstat().st_mode
        if not (stat.S_ISREG(mode) or stat.S_ISDIR(mode)):
            found.append(f"{name} (not a regular file)")
        elif stat.S_ISREG(mode) and name not in expected:
            found.append(name)
    return found


@dataclass
class Release:
    path: Path
    version: str
    sums: dict
    suites: list


def version_of(sums):
    """The version of a release, as its SHA256SUMS names its one keyring package."""
    pattern = re.compile(rf"{re.escape(facts.KEYRING_PACKAGE)}_([^/]+)_all\.deb")
    versions = [m[1] for m in map(pattern.fullmatch, sums) if m]
    if len(versions) != 1:
        raise Failure(f"SHA256SUMS names {len(versions)} keyring packages, not one: "
                      f"{' '.join(versions)}")
    return versions[0]


def exact_release(dist, signed=True):
    """The release in DIST, which must hold exactly its files and, when SIGNED, its signatures."""
    dist = Path(dist)
    if (dist / "NOT-A-RELEASE").exists():
        raise Failure(f"{dist} is marked NOT-A-RELEASE, made with uncommitted changes: it is not "
                      f"signed, checked or published")
    sums = named_sums(dist)
    signatures = set(facts.signature_files(sums))
    found = strays(dist, {"SHA256SUMS", *sums, *signatures})
    if found:
        raise Failure(f"{dist} holds other files than its release's, which nothing signed or "
                      f"signs; nothing was done: {', '.join(found)}")
    missing = [name for name in sorted(signatures) if not (dist / name).is_file()]
    if signed and missing:
        raise Failure(f"{dist} is not signed: it lacks {' '.join(missing)}; sign it with "
                      f"scripts/sign-release")
    suites = sorted(m[1] for m in map(re.compile(r"apt/dists/([^/]+)/Release").fullmatch, sums)
                    if m)
    return Release(dist, version_of(sums), sums, suites)


def differing(folder, sums):
    """The files of SUMS (name: SHA-256) that FOLDER lacks or holds with other bytes."""
    return sorted(name for name, digest in sums.items()
                  if not (folder / name).is_file() or sha256(folder / name) != digest)


def sums_hold(release):
    found = differing(release.path, release.sums)
    if found:
        raise Failure(f"{release.path} differs from its SHA256SUMS: {' '.join(found)}")


def verify(dist, keys_folder):
    """The release in DIST, its files, sums and signatures checked by KEYS_FOLDER's keys alone."""
    release = exact_release(dist)
    dist = release.path

    def not_signed(what):
        return Failure(f"{what} is not signed, or not by the keys of keys/ alone: sign it with "
                       f"scripts/sign-release")

    with tempfile.TemporaryDirectory() as scratch:
        keyring = Path(scratch) / "keys.gpg"
        keyring.write_bytes(keys.keyring(keys_folder))
        if not signed_by(keyring, dist / "SHA256SUMS.asc", dist / "SHA256SUMS"):
            raise not_signed(dist / "SHA256SUMS")
        sums_hold(release)
        for suite in release.suites:
            folder = dist / "apt" / "dists" / suite
            if not (signed_by(keyring, folder / "InRelease") and
                    signed_by(keyring, folder / "Release.gpg", folder / "Release")):
                raise not_signed(folder)
            if signed_text(keyring, folder / "InRelease") != (folder / "Release").read_bytes():
                raise Failure(f"apt/dists/{suite}/InRelease signs another text than its Release:"
                              f" sign it with scripts/sign-release")
        repomd = dist / "rpm" / "repodata" / "repomd.xml"
        if not signed_by(keyring, repomd.with_name("repomd.xml.asc"), repomd):
            raise not_signed(repomd)
        for name in facts.signature_files(release.sums):
            if name.startswith("pacman/") and not signed_by(keyring, dist / name,
                                                            dist / name[:-4]):
                raise not_signed(dist / name[:-4])
    rpms = [dist / name for name in sorted(release.sums) if name.endswith(".rpm")]
    if not rpms_signed_by(keys_folder, rpms):
        raise Failure(f"the rpms of {dist} are not all signed by the keys of keys/: sign it "
                      f"with scripts/sign-release")
    return release


def main(dist):
    """Says what a verification of DIST by the keys of the checkout's keys/ found, or fails."""
    release = verify(dist, facts.ROOT / "keys")
    rpms = sum(name.endswith(".rpm") for name in release.sums)
    signatures = len(list(facts.signature_files(release.sums)))
    print(f"verify: {release.path} holds exactly its {len(release.sums)} files, each as summed; "
          f"its {signatures} signature files and {rpms} rpms are signed by the keys of keys/")
