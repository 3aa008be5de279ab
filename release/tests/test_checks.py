"""scripts/check-release on a release made and signed as a maintainer would: it passes, and each
check fails on the release tampered with as the check guards against, though signed again by the
release's own key, so that the signatures alone would not tell."""
import json
import os
import shutil
import subprocess

import pytest

from conftest import new_key, resign, run
from release import facts
from release.checks import signatures

pytestmark = pytest.mark.rehearsal


@pytest.fixture(scope="module")
def tree(releases):
    """The clone that release A was made in, whose keys/ holds key 1."""
    return releases.a.parent


def check_release(tree, dist, **options):
    return subprocess.run([str(tree / "scripts" / "check-release"), str(dist)],
                          capture_output=True, text=True, **options)


def mark_not_a_release(dist, keys):
    (dist / "NOT-A-RELEASE").write_text("Not a release: an experiment\n")


def change_an_sbom_hash(dist, keys):
    bom_file = next(dist.glob("xcross_*_amd64.deb.cdx.json"))
    bom = json.loads(bom_file.read_text())
    bom["metadata"]["component"]["hashes"][0]["content"] = "0" * 64
    bom_file.write_text(json.dumps(bom, indent=2) + "\n")


def drop_a_buildinfo_sum(dist, keys):
    buildinfo = next(dist.glob("*.buildinfo"))
    lines = buildinfo.read_text().splitlines(keepends=True)
    sha256 = lines.index("Checksums-Sha256:\n")
    buildinfo.write_text("".join(lines[:sha256 + 1] + lines[sha256 + 2:]))


def add_a_stranger_to_the_keyring(dist, keys):
    with (dist / facts.KEYRING_FILE).open("ab") as keyring:
        keyring.write(run("gpg", "--batch", "--export", keys["stranger"]))


def test_the_release_passes_every_check_under_any_umask(tree):
    checked = check_release(tree, tree / "dist", preexec_fn=lambda: os.umask(0o077))
    assert checked.returncode == 0, checked.stdout + checked.stderr
    assert "check-release: 19 passed, 0 failed" in checked.stdout


@pytest.mark.parametrize("tamper, failing", [
    (mark_not_a_release, "is_a_release"),
    (change_an_sbom_hash, "boms_name_what_each_artifact_holds"),
    (drop_a_buildinfo_sum, "buildinfo_sums_every_artifact"),
    (add_a_stranger_to_the_keyring, "keyrings_hold_the_keys_of_keys"),
])
def test_each_check_fails_on_what_it_guards_against(tree, tmp_path, keys, tamper, failing):
    dist = tmp_path / "dist"
    shutil.copytree(tree / "dist", dist)
    tamper(dist, keys)
    resign(dist, [keys["key1"]])
    checked = check_release(tree, dist)
    assert checked.returncode == 1
    assert f"check-release: FAILED {failing} " in checked.stdout, checked.stdout


def key_of(name, primary, *subkey):
    """A throwaway key of PRIMARY (algorithm and usage), with a SUBKEY where given, exported."""
    fingerprint = new_key(name, *primary, "2y")
    if subkey:
        run("gpg", "--batch", "--passphrase", "", "--quick-add-key", fingerprint, *subkey, "1y")
    return run("gpg", "--batch", "--armor", "--export", fingerprint)


@pytest.mark.parametrize("name, primary, subkey, fault", [
    ("rsa3072", ["rsa3072", "sign"], [], None),
    ("rsa2048", ["rsa2048", "sign"], [], "primary key signs with 2048 bits, fewer than 3072"),
    ("ed25519", ["ed25519", "sign"], [], "primary key signs, and is EdDSA, not RSA"),
    ("certifier", ["rsa3072", "cert"], ["rsa3072", "sign"], "its primary key may not sign"),
    ("edsubkey", ["rsa3072", "sign"], ["ed25519", "sign"], "signs, and is EdDSA, not RSA"),
])
def test_a_key_that_a_client_cannot_verify_is_refused(keys, tmp_path, name, primary, subkey,
                                                      fault):
    exported = tmp_path / "key.asc"
    exported.write_bytes(key_of(name, primary, *subkey))
    faults = signatures.policy_faults(exported)
    assert faults == [] if fault is None else any(fault in said for said in faults), faults
