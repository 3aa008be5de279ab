import os
import signal
import subprocess
import types

import time

import pytest

from conftest import RPM, ago, new_key, sign_release
from programs import run, script
from release import facts, sign, verify


def test_signs_under_a_translated_locale(unsigned_a, copy_of, keys, translated_locale):
    """gpg speaks French there (the fixture makes sure), and the tooling reads it in C."""
    dist = copy_of(unsigned_a)
    done = sign_release(dist, keys["key1"], **translated_locale)
    assert done.returncode == 0, done.stderr
    verify.verify(dist, dist / "keys")


def test_signs_nothing_when_an_sbom_cannot_be_written_again(unsigned_a, copy_of, keys):
    dist = copy_of(unsigned_a)
    (dist / f"{RPM}.cdx.json").write_text("not an SBOM\n")
    verify.write_sums(dist)
    before = {p: p.read_bytes() for p in dist.rglob("*") if p.is_file()}
    done = sign_release(dist, keys["key1"])
    assert done.returncode == 1
    assert f"{RPM}.cdx.json is not an SBOM" in done.stderr and "nothing was signed" in done.stderr
    assert {p: p.read_bytes() for p in dist.rglob("*") if p.is_file()} == before
    assert [p.name for p in dist.parent.iterdir()] == ["dist"]


def test_an_interrupt_at_the_swap_loses_nothing(unsigned_a, tmp_path, keys):
    """SIGINT at the rename that swaps the signed copy in: the release is still there, whole."""
    dist = tmp_path / "dist"
    subprocess.run(["cp", "-a", str(unsigned_a), str(dist)], check=True)
    renames = "rename,renameat,renameat2"
    done = script(
        facts.ROOT, "sign-release", dist, wrapper=[
            "strace", "-f", "-qq", "-o", "/dev/null", "-P", str(dist), "-e", f"trace={renames}",
            "-e", f"inject={renames}:signal=INT:when=1"],
        env={**os.environ, "XCROSS_SIGNING_KEY": keys["key1"]},
        # A run in the background ignores SIGINT, and so would sign-release.
        preexec_fn=lambda: signal.signal(signal.SIGINT, signal.SIG_DFL))
    assert done.returncode != 0, "the interrupt did not land"
    release = verify.exact_release(dist, signed=False)
    verify.sums_hold(release)


def test_swaps_in_two_renames_where_the_file_system_cannot_exchange(tmp_path, monkeypatch):
    first, second = tmp_path / "dist", tmp_path / "staging" / "dist"
    first.mkdir()
    second.mkdir(parents=True)
    (first / "unsigned").touch()
    (second / "signed").touch()
    monkeypatch.setattr(sign.ctypes, "CDLL", lambda *_, **__: types.SimpleNamespace())
    sign.exchange(first, second)
    assert [p.name for p in first.iterdir()] == ["signed"]
    assert [p.name for p in second.iterdir()] == ["unsigned"]


def foreign_key(keys, dist):
    return keys["key2"]


def expired_key(keys, dist):
    return new_key("expired", "ed25519", "sign", "1y", "--faked-system-time", ago(2 * 365))


def changed_package(keys, dist):
    deb = next(dist.glob("apt/pool/**/*.deb"))
    deb.write_bytes(deb.read_bytes()[:-1] + b"!")
    return keys["key1"]


def changed_package_summed_anew(keys, dist):
    """SHA256SUMS vouches for the changed package, but the suite's index does not."""
    changed_package(keys, dist)
    verify.write_sums(dist)
    return keys["key1"]


def stray_file(keys, dist):
    (dist / "apt" / "notes.txt").write_text("not signed\n")
    return keys["key1"]


@pytest.mark.parametrize("case, said", [
    (foreign_key, "is not one of the release's keys/"),
    (expired_key, "has expired"),
    (changed_package, "_all.deb: FAILED"),
    (changed_package_summed_anew, "differ from the indices of"),
    (stray_file, "apt/notes.txt"),
])
def test_refuses_and_signs_nothing(unsigned_a, copy_of, keys, case, said):
    dist = copy_of(unsigned_a)
    done = sign_release(dist, case(keys, dist))
    assert done.returncode == 1 and said in done.stderr
    assert not any((dist / name).exists() for name in facts.signature_files(
        dist.joinpath("SHA256SUMS").read_text().split()[1::2]))


def test_warns_of_a_signing_subkey_that_expires_soon(unsigned_a, copy_of):
    """A primary key that only certifies, with a signing subkey that expires in 30 days, of RSA,
    which every rpm verifies (Ubuntu 22.04's takes no Ed25519)."""
    key = new_key("subkeyed", "rsa3072", "cert", "never")
    run("gpg", "--batch", "--passphrase", "", "--quick-add-key", key, "rsa3072", "sign", "30d")
    dist = copy_of(unsigned_a)
    (dist / "keys" / f"{key}.asc").write_bytes(run("gpg", "--batch", "--armor", "--export", key))
    verify.write_sums(dist)
    done = sign_release(dist, key)
    day = time.strftime("%Y-%m-%d", time.gmtime(time.time() + 30 * 86400))
    assert done.returncode == 0, done.stderr
    assert f"the signing subkey of {key} expires on {day}" in done.stderr
