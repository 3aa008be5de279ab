"""Releases A, B and C published in turn to apt clients while the keys rotate."""
import time

import pytest

from clients import native, AptClient
from programs import run, run_publish
from release import facts

pytestmark = pytest.mark.rehearsal


def mid_upload(site, site_of_a, folder):
    """SITE while B is uploaded: the rest of B is there, but each suite's Release is still A's."""
    run("cp", "-a", str(site), str(folder))
    for served in site_of_a.glob("apt/dists/*/*"):
        if served.name in ["InRelease", "Release", "Release.gpg"]:
            (folder / served.relative_to(site_of_a)).write_bytes(served.read_bytes())
    return folder


def test_keys_rotate_through_apt(releases, work, web, keys):
    """Clients read the site without a warning while B adds key 2 and C retires key 1, the keyring
    package bringing each key before it alone signs: one with A's lists, or that read A's InRelease
    during B's upload, still finds what it names; one that never upgraded its keyring cannot verify
    C."""
    a, b, c, version = releases.a, releases.b, releases.c, releases.version
    site = releases.site_copy(work / "site")
    keyring_deb = a / facts.deb(facts.KEYRING_PACKAGE, version, "all")
    current, stale, old = (AptClient(work / name, web.url(site / "apt"), keyring_deb)
                           for name in ["current", "stale", "old"])
    for client in current, stale, old:
        client.update()
        client.installed(version)

    assert run_publish(b, site).returncode == 0
    deb = facts.deb("xcross", version, native())
    assert stale.download().read_bytes() == (a / deb).read_bytes()

    midway = AptClient(work / "midway", web.url(mid_upload(site, releases.site_of_a,
                                                           work / "mid-upload") / "apt"),
                       keyring_deb)
    midway.update()
    midway.download()
    current.update()
    current.upgrades(releases.version_b)

    time.sleep(1)  # Last-Modified has whole seconds: C's InRelease must not pass for B's
    assert run_publish(c, site).returncode == 0
    current.update()
    current.upgrades(releases.version_c)
    key2 = f"keys/{keys['key2']}.asc"
    assert (site / key2).read_bytes() == (c / key2).read_bytes()
    said = old.apt("update")[0]
    assert f"NO_PUBKEY {keys['key2'][-16:]}" in said or f"Missing key {keys['key2']}" in said, said
