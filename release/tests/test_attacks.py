"""scripts/publish attacked with real releases, on copies of the site that publishing A left:
whatever it is handed, the site stays one that apt reads without an error."""
import os
import shutil
import subprocess
from pathlib import Path

import pytest

from clients import native, AptClient, client_suite, dangling
from conftest import files_of
from programs import run, run_publish
from release import facts

pytestmark = pytest.mark.rehearsal


def test_refuses_an_inrelease_that_signs_another_text_and_writes_nothing(releases, tmp_path):
    """A's InRelease, validly signed by key 1, in place of B's."""
    dist = shutil.copytree(releases.b, tmp_path / "dist", symlinks=True)
    inrelease = f"apt/dists/{client_suite()}/InRelease"
    shutil.copy(releases.site_of_a / inrelease, dist / inrelease)
    site = releases.site_copy(tmp_path / "site")
    done = run_publish(dist, site, releases.b.parent)
    assert done.returncode == 1, done.stderr
    assert f"{inrelease} signs another text than its Release" in done.stderr
    assert files_of(site) == files_of(releases.site_of_a)


@pytest.fixture(scope="module")
def revoked_checkout(releases, keys, tmp_path_factory):
    """A checkout of B whose keys/ holds key 1 revoked, as its owner would once it was stolen."""
    checkout = tmp_path_factory.mktemp("revoked") / "checkout"
    run("git", "clone", "-q", str(releases.b.parent), str(checkout))
    owner, key1 = ["--batch", "--homedir", str(tmp_path_factory.mktemp("owner"))], keys["key1"]
    revocation = Path(os.environ["GNUPGHOME"]) / "openpgp-revocs.d" / f"{key1}.rev"
    run("gpg", *owner, "--import", input=run("gpg", "--batch", "--armor", "--export", key1) +
        revocation.read_bytes().replace(b":-----BEGIN", b"-----BEGIN"))
    (checkout / "keys" / f"{key1}.asc").write_bytes(run(
        "gpg", *owner, "--armor", "--export", "--export-options", "export-minimal", key1))
    run("gpgconf", "--homedir", owner[2], "--kill", "all")  # the agent that the import started
    return checkout


def test_a_revoked_key_vouches_for_nothing(releases, revoked_checkout, tmp_path):
    """B, which B's own keyring still takes, signed by key 1 among others."""
    site = releases.site_copy(tmp_path / "site")
    done = run_publish(releases.b, site, revoked_checkout)
    assert done.returncode == 1 and "not by the keys of keys/" in done.stderr, done.stderr
    assert files_of(site) == files_of(releases.site_of_a)


RENAMES = "rename,renameat,renameat2"


def publish_traced(releases, site, *options):
    # publish's own renames: its children (gpg, gpgv, rpmkeys) are not traced.
    return run_publish(releases.b, site, wrapper=("strace", "-qq", "-o", os.devnull,
                                                  "-e", f"trace={RENAMES}", *options))


@pytest.fixture(scope="module")
def published_b(releases, tmp_path_factory):
    """The site after B, and how many renames publishing B took."""
    site = releases.site_copy(tmp_path_factory.mktemp("reference") / "site")
    trace = site.parent / "trace"
    done = publish_traced(releases, site, "-o", str(trace))
    assert done.returncode == 0, done.stderr
    return site, sum(" = 0" in line for line in trace.read_text().splitlines())


@pytest.mark.parametrize("point", [*range(10), -3, -1])
def test_a_kill_at_any_rename_is_finished_by_a_second_run(releases, published_b, work, web,
                                                          point):
    """Killed at any rename (a tenth of the way in each, and among the pages, written last),
    publish leaves a site that serves every client, and pages that link only what it holds; a
    rerun finishes it."""
    reference, renames = published_b
    killed = releases.site_copy(work / f"killed-{point}")
    keyring_deb = releases.a / facts.deb(facts.KEYRING_PACKAGE, releases.version, "all")
    with_a = AptClient(work / f"kill-client-{point}", web.url(killed / "apt"), keyring_deb)
    with_a.update()
    at = 1 + renames * point // 10 if point >= 0 else renames + 1 + point
    done = publish_traced(releases, killed, "-e", f"inject={RENAMES}:signal=KILL:when={at}")
    assert done.returncode == -9 and dangling(killed) == [], done.stderr
    deb = facts.deb("xcross", releases.version, native())
    assert with_a.download().read_bytes() == (releases.a / deb).read_bytes()
    updated = AptClient(work / f"kill-client-new-{point}", web.url(killed / "apt"), keyring_deb)
    updated.update()
    updated.download()
    assert run_publish(releases.b, killed).returncode == 0
    assert files_of(killed) == files_of(reference)


@pytest.mark.parametrize("trial", range(4))
def test_two_publishes_at_once_make_what_one_after_the_other_makes(releases, published_b,
                                                                    tmp_path, trial):
    """B and C at once: both are published (B first), or C alone is and B is refused."""
    only_c = releases.site_copy(tmp_path / "only-c")
    assert run_publish(releases.c, only_c).returncode == 0
    after_b_and_c = shutil.copytree(published_b[0], tmp_path / "b-and-c", symlinks=True)
    assert run_publish(releases.c, after_b_and_c).returncode == 0
    together = releases.site_copy(tmp_path / "together")
    b, c = (subprocess.Popen([str(dist.parent / "scripts" / "publish"), str(dist),
                              str(together)], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                             text=True) for dist in [releases.b, releases.c])
    b_said, c_said = b.communicate()[1], c.communicate()[1]
    assert c.returncode == 0, c_said
    if b.returncode == 0:
        assert files_of(together) == files_of(after_b_and_c)
    else:
        assert "is not above it" in b_said and files_of(together) == files_of(only_c)
