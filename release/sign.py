"""scripts/sign-release [DIST]: signs the release in DIST with the keys that XCROSS_SIGNING_KEY
names, whole in a copy that is verified and swapped in at once (docs/releasing.md)."""
import ctypes
import email.utils
import errno
import hashlib
import os
import shutil
import sys
import tempfile
import time
from pathlib import Path

from debian import deb822

from release import Failure, facts, keys, report, sbom, tools, verify

YEAR = 365 * 24 * 3600


def sign(signers, *arguments):
    """Signs with each of SIGNERS (fingerprints) of the caller's keyring, with SHA-512."""
    users = [f"--local-user={signer}" for signer in signers]
    keys.gpg("--yes", "--digest-algo", "SHA512", *users, *arguments, caller=True)


def summed_parts(release):
    """Each part of RELEASE that something sums, as (what sums it, its folder, its sums)."""
    yield "SHA256SUMS", release.path, release.sums
    for suite in release.suites:
        folder = release.path / "apt" / "dists" / suite
        indices = deb822.Release((folder / "Release").read_text())["SHA256"]
        yield f"the Release of {suite}", folder, {e["name"]: e["sha256"] for e in indices}
        packages = [p for index in sorted(folder.glob("main/binary-*/Packages"))
                    for p in deb822.Packages.iter_paragraphs(index.read_text(), use_apt_pkg=False)]
        yield (f"the indices of {suite}", release.path / "apt",
               {p["Filename"]: p["SHA256"] for p in packages})


def release_is_whole(release):
    """Each file, index and pooled package is the one that SHA256SUMS, Release or an index names."""
    for summer, folder, sums in summed_parts(release):
        found = verify.differing(folder, sums)
        if found:
            raise Failure(f"these files differ from {summer}, so nothing was signed: "
                          + " ".join(f"{name}: FAILED" for name in found))


def warn_if_expiring(what, expiry):
    if expiry and int(expiry) < time.time() + YEAR:
        day = time.strftime("%Y-%m-%d", time.gmtime(int(expiry)))
        print(f"sign-release: warning: {what} expires on {day}: add its successor to keys/ and "
              f"sign with both, before users are cut off (rpm never takes an extended key)",
              file=sys.stderr)


def signing_fingerprint(named, release_keys):
    """The fingerprint of the one key that NAMED names, which must be able to sign and be one of
    RELEASE_KEYS; warns when it, or the subkey it signs with, expires within a year."""
    fingerprints = keys.primary_fingerprints(
        keys.listing("--list-secret-keys", "--", named, caller=True))
    if not fingerprints:
        raise Failure(f"no secret key for '{named}' in the keyring "
                      f"({os.environ.get('GNUPGHOME', '~/.gnupg')})")
    if len(fingerprints) > 1:
        raise Failure(f"'{named}' names several keys: give the fingerprint of one")
    key = fingerprints[0]
    rows = [row for row in keys.listing("--list-keys", "--", key, caller=True)
            if row[0] in ("pub", "sub")]
    primary = rows[0]
    if primary[1] == "e":
        raise Failure(f"key {key} has expired")
    if primary[1] == "r":
        raise Failure(f"key {key} is revoked")
    # gpg signs with the newest key that may sign and is neither expired nor revoked.
    signing = [row for row in rows if "s" in row[11] and not set(row[1]) & set("erid")]
    if not signing:
        raise Failure(f"key {key} has no key that may sign: each has expired, or been revoked")
    warn_if_expiring(f"key {key}", primary[6])
    newest = max(signing, key=lambda row: int(row[5]))
    if newest[0] == "sub":
        warn_if_expiring(f"the signing subkey of {key}", newest[6])
    if key not in release_keys:
        raise Failure(f"key {key} is not one of the release's keys/: commit its public key as "
                      f"keys/{key}.asc (gpg --armor --export --export-options export-minimal "
                      f"{key} > keys/{key}.asc), and make the release again")
    return key


def oldest(signers):
    """rpm holds one signature, and clients check the metadata against the keys they hold: the
    oldest key is one the previous keyring package brought to every client."""
    def created(signer):
        return int(next(row[5] for row in keys.listing("--list-keys", signer, caller=True)
                        if row[0] == "pub"))
    return min(signers, key=created)


def rehash_buildinfo(dist, names):
    """The .buildinfo's checksums of the files NAMES, as they now are."""
    path = next(dist.glob("*.buildinfo"))
    buildinfo = deb822.BuildInfo(path.read_text())
    for field, algorithm in verify.BUILDINFO_CHECKSUMS.items():
        for entry in buildinfo[field]:
            if entry["name"] in names:
                data = (dist / entry["name"]).read_bytes()
                entry[algorithm] = hashlib.new(algorithm, data).hexdigest()
                entry["size"] = str(len(data))
    path.write_text(buildinfo.dump())


def sign_rpms(dist, signer):
    rpms = sorted(dist.glob("*.rpm"))
    for rpm in rpms:
        try:
            tools.run("rpmsign", "--addsign", "--define", f"_gpg_name {signer}", "--define",
                      f"__gpg {shutil.which('gpg')}", "--define", "_gpg_digest_algo sha512", rpm)
        except Failure as fault:
            raise Failure(f"{rpm.name}: {fault}, so nothing was signed") from None
    rewrite_for_signed_rpms(dist, rpms)


def rewrite_for_signed_rpms(dist, rpms):
    """Signing changes the rpms' bytes, so their SBOMs and the .buildinfo are written again."""
    for rpm in rpms:
        sbom.rewrite_for_signed(rpm, rpm.with_name(rpm.name + ".cdx.json"))
    rehash_buildinfo(dist, [name for rpm in rpms for name in (rpm.name, f"{rpm.name}.cdx.json")])


def rpm_repository(dist):
    """The rpms and createrepo_c's metadata of them, dated as the release, gzip for RHEL 8."""
    buildinfo = deb822.BuildInfo(next(dist.glob("*.buildinfo")).read_text())
    epoch = int(email.utils.parsedate_to_datetime(buildinfo["Build-Date"]).timestamp())
    packages = dist / "rpm" / "packages"
    packages.mkdir(parents=True)
    for rpm in sorted(dist.glob("*.rpm")):
        shutil.copyfile(rpm, packages / rpm.name)
        os.utime(packages / rpm.name, (epoch, epoch))
    tools.run("createrepo_c", "--quiet", "--no-database", "--general-compress-type=gz",
              "--revision", str(epoch), "--set-timestamp-to-revision", str(dist / "rpm"))


def sign_files(dist, signers, rpm_signer):
    """SHA256SUMS anew, it and each Release signed by SIGNERS; the rpm metadata, and the pacman
    packages and databases, by RPM_SIGNER: pacman, too, refuses a signature by a key it lacks."""
    for name in facts.signature_files(verify.named_sums(dist)):
        (dist / name).unlink(missing_ok=True)
    verify.write_sums(dist)
    sign(signers, "--armor", "--detach-sign", "--output", dist / "SHA256SUMS.asc",
         dist / "SHA256SUMS")
    repomd = dist / "rpm" / "repodata" / "repomd.xml"
    sign([rpm_signer], "--armor", "--detach-sign", "--output", f"{repomd}.asc", repomd)
    for name in facts.signature_files(verify.named_sums(dist)):
        if name.startswith("pacman/"):
            sign([rpm_signer], "--detach-sign", "--output", dist / name, dist / name[:-4])
    for release in sorted(dist.glob("apt/dists/*/Release")):
        sign(signers, "--clearsign", "--output", release.with_name("InRelease"), release)
        sign(signers, "--armor", "--detach-sign", "--output", f"{release}.gpg", release)


def sign_copy(signed, signers, rpm_signer):
    with report.step("sign-release", "signed the rpms, and made their repository again"):
        sign_rpms(signed, rpm_signer)
        rpm_repository(signed)
    with report.step("sign-release", "signed the pacman packages and databases, the apt and rpm "
                                     "indices and SHA256SUMS"):
        sign_files(signed, signers, rpm_signer)
    with report.step("sign-release", "verified each signature by the release's own keys"):
        try:
            verify.verify(signed, signed / "keys")
        except Failure as fault:
            raise Failure(f"the release's own keys do not take its signatures ({fault}): is a "
                          f"key revoked there? Nothing was signed") from None


def exchange(first, second):
    """Swaps two folders in one step where the file system can (renameat2's RENAME_EXCHANGE),
    so that no moment leaves either name empty; elsewhere, in two renames."""
    libc = ctypes.CDLL(None, use_errno=True)
    at_cwd, rename_exchange = -100, 2
    if hasattr(libc, "renameat2") and libc.renameat2(
            at_cwd, os.fsencode(first), at_cwd, os.fsencode(second), rename_exchange) == 0:
        return
    if hasattr(libc, "renameat2") and ctypes.get_errno() not in (errno.EINVAL, errno.ENOSYS):
        raise OSError(ctypes.get_errno(), os.strerror(ctypes.get_errno()), str(first))
    aside = second.with_name(second.name + ".old")
    os.rename(first, aside)
    os.rename(second, first)
    os.rename(aside, second)


def main(dist="dist"):
    dist = Path(dist).absolute()
    named = os.environ.get("XCROSS_SIGNING_KEY", "").split()
    if not named:
        raise Failure("XCROSS_SIGNING_KEY names no key: set it to the fingerprint of each "
                      "signing key")
    tools.require("gpg", "gpg-agent", "gpgv", "rpmsign", "createrepo_c")
    with report.step("sign-release", f"verified {dist}, unsigned"):
        release = verify.exact_release(dist, signed=False)
    if not (dist / facts.KEYRING_FILE).is_file() or not release.suites:
        raise Failure(f"{dist} holds no release: make one with scripts/release")
    release_is_whole(release)
    release_keys = keys.project_keys(dist / "keys")
    signers = [signing_fingerprint(name, release_keys) for name in named]
    rpm_signer = oldest(signers)
    staging = Path(tempfile.mkdtemp(prefix=".sign-release.", dir=dist.parent))
    try:
        signed = staging / "dist"
        shutil.copytree(dist, signed, symlinks=True)
        shutil.rmtree(signed / "rpm", ignore_errors=True)
        sign_copy(signed, signers, rpm_signer)
        exchange(dist, signed)
    finally:
        if dist.is_dir():
            shutil.rmtree(staging)
        else:
            print(f"sign-release: {dist} is in {staging}, whole: move it back", file=sys.stderr)
    print(f"sign-release: signed {dist} with {' '.join(signers)}, and its rpms with {rpm_signer}")
