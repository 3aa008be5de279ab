"""scripts/check-release passes a release made and signed as a maintainer would, and each check
fails on the release tampered with as it guards against, though signed again by its own key."""
import json
import os
import re
import shutil
from dataclasses import replace

import pytest

from conftest import new_key
from programs import run, script
from release import Failure, facts, sign, verify
from release.checks import buildinfo, packages, signatures
from release.checks.context import Context


def misspell_an_sbom(dist, keys):
    bom_file = next(dist.glob("xcross_*_arm64.deb.cdx.json"))
    bom_file.write_text(bom_file.read_text().replace('"CycloneDX"', '"CycloneDx"', 1))
    return bom_file.name


def change_an_sbom_hash(dist, keys):
    bom_file = next(dist.glob("xcross_*_amd64.deb.cdx.json"))
    bom = json.loads(bom_file.read_text())
    bom["metadata"]["component"]["hashes"][0]["content"] = "0" * 64
    bom_file.write_text(json.dumps(bom, indent=2) + "\n")
    return bom_file.name


def add_a_stranger_to_the_keyring(dist, keys):
    with (dist / facts.KEYRING_FILE).open("ab") as keyring:
        keyring.write(run("gpg", "--batch", "--export", keys["stranger"]))
    return facts.KEYRING_FILE


@pytest.mark.rehearsal
def test_the_release_passes_every_check_under_any_umask(releases):
    checked = script(releases.a.parent, "check-release", releases.a,
                     preexec_fn=lambda: os.umask(0o077))
    assert checked.returncode == 0, checked.stdout + checked.stderr
    said = checked.stdout[checked.stdout.index("check-release: "):].splitlines()  # after installs
    assert said[-1] == "check-release: 19 passed, 0 failed" and len(said) == 20, checked.stdout
    assert all(re.fullmatch(r"check-release: passed \w+ \(\d+ s\).*", line) for line in said[:-1])
    assert verify.exact_release(releases.a).suites == sorted(s.suite for s in facts.SERVED)


@pytest.mark.rehearsal
@pytest.mark.parametrize("tamper, failing", [
    (misspell_an_sbom, "boms_are_valid_cyclonedx"),
    (change_an_sbom_hash, "boms_name_what_each_artifact_holds"),
    (add_a_stranger_to_the_keyring, "keyrings_hold_the_keys_of_keys"),
])
def test_each_check_fails_on_what_it_guards_against(releases, tmp_path, keys, tamper, failing):
    dist = tmp_path / "dist"
    shutil.copytree(releases.a, dist)
    named = tamper(dist, keys)
    sign.sign_files(dist, [keys["key1"]], keys["key1"])
    checked = script(releases.a.parent, "check-release", dist)
    assert checked.returncode == 1
    said = checked.stdout[:checked.stdout.index(f"check-release: FAILED {failing} ")]
    assert named in said.splitlines()[-1], checked.stdout


@pytest.mark.rehearsal
def test_a_served_system_whose_c_library_is_older_than_a_deb_needs_fails(releases, tmp_path,
                                                                         monkeypatch):
    newest = facts.SERVED[-1]
    packages.served_systems_can_install_the_debs(Context(releases.a, tmp_path))
    monkeypatch.setattr(facts, "SERVED", [*facts.SERVED[:-1], replace(newest, glibc="2.0")])
    with pytest.raises(Failure, match=rf"^xcross_\S+\.deb needs libc6 \(>= [0-9.]+\), "
                                      rf"and {re.escape(str(newest))}, .* ships 2\.0"):
        packages.served_systems_can_install_the_debs(Context(releases.a, tmp_path))


@pytest.mark.rehearsal
def test_a_release_without_the_suite_of_a_served_system_fails(releases, tmp_path):
    dist = tmp_path / "dist"
    shutil.copytree(releases.a, dist)
    shutil.rmtree(dist / "apt" / "dists" / facts.suite_of("jammy"))
    verify.write_sums(dist)
    with pytest.raises(Failure, match=r"holds no suite of Ubuntu 22\.04 \(jammy\), which "):
        packages.served_systems_can_install_the_debs(Context(dist, tmp_path))


def test_the_buildinfo_check_names_each_file_it_does_not_sum(release_a, copy_of, tmp_path):
    buildinfo.buildinfo_sums_every_artifact(Context(release_a, tmp_path))
    dist = copy_of(release_a)
    path = next(dist.glob("*.buildinfo"))
    lines = path.read_text().splitlines(keepends=True)
    dropped = lines.index("Checksums-Sha256:\n") + 1
    path.write_text("".join(lines[:dropped] + lines[dropped + 1:]))
    with pytest.raises(Failure, match=f"{path.name} do not sum these files .*: "
                                      f"{lines[dropped].split()[-1]}$"):
        buildinfo.buildinfo_sums_every_artifact(Context(dist, tmp_path))


def test_reads_the_control_flow_marks_under_a_translated_locale(tmp_path, monkeypatch,
                                                                 translated_locale):
    machine = facts.machines()[0]
    marked = tmp_path / "marked.o"
    run("gcc", "-c", machine["control_flow"], "-x", "c", "-", "-o", str(marked),
        input=b"int f(void) { return 0; }\n")
    for name, value in translated_locale.items():
        monkeypatch.setenv(name, value)
    assert "Propri\u00e9t\u00e9s" in run("readelf", "-n", str(marked)).decode()
    assert packages.features_of(marked) == set(machine["features"].split(","))


@pytest.mark.parametrize("name, primary, subkey, fault", [
    ("rsa3072", ["rsa3072", "sign"], [], None),
    ("rsa2048", ["rsa2048", "sign"], [], "of algorithm 1 with 2048 bits, not RSA of 3072"),
    ("ed25519", ["ed25519", "sign"], [], "of algorithm 22 with 255 bits, not RSA of 3072"),
    ("certifier", ["rsa3072", "cert"], ["rsa3072", "sign"], "its primary key may not sign"),
    ("rsasubkey", ["rsa3072", "sign"], ["rsa3072", "sign"], "it has a subkey"),
    ("sha256", ["rsa3072", "sign", "--cert-digest-algo", "SHA256"], [], "not SHA-512"),
])
def test_a_key_that_a_client_cannot_verify_is_refused(keys, tmp_path, name, primary, subkey,
                                                      fault):
    fingerprint = new_key(name, *primary[:2], "2y", *primary[2:])
    if subkey:
        run("gpg", "--batch", "--passphrase", "", "--quick-add-key", fingerprint, *subkey, "1y")
    exported = tmp_path / "key.asc"
    exported.write_bytes(run("gpg", "--batch", "--armor", "--export", fingerprint))
    faults = signatures.policy_faults(exported)
    assert faults == [] if fault is None else any(fault in said for said in faults), faults
