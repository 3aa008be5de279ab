import fcntl
import os
import re
import shutil
import subprocess
from pathlib import Path

from release import facts, publish, sign, verify
from release.checks.repository import empty_deb
from conftest import DATE_B, RPM, SUITE, VERSION, VERSION_B, files_of, make_signed, sign_rpm
from programs import run_publish

def test_publishes_under_any_umask_and_again_as_a_no_op(checkout, release_a, tmp_path):
    site = tmp_path / "site"
    done = run_publish(release_a, site, checkout, preexec_fn=lambda: os.umask(0o077))
    assert "publishes xcross" in done.stdout, done.stderr
    first = files_of(site)
    assert f"releases/{VERSION}/SHA256SUMS.asc" in first
    modes = {oct(p.stat().st_mode & 0o777) for p in site.rglob("*") if p.name != ".publish.lock"}
    assert modes == {"0o644", "0o755"}
    assert run_publish(release_a, site, checkout).returncode == 0
    assert files_of(site) == first


def test_the_plan_puts_each_file_before_what_names_it(release_a):
    release = verify.exact_release(release_a)
    steps = publish.plan(release)
    assert {source for _, source, _ in steps} == {
        "SHA256SUMS", *release.sums, *facts.signature_files(release.sums)}
    targets = [target for _, _, target in steps]
    assert sorted(targets) == sorted(set(targets))
    order = {target: at for at, target in enumerate(targets)}
    suite = f"apt/dists/{release.suites[0]}"
    assert targets[0].startswith("keys/") and targets[-2:] == [
        "rpm/repodata/repomd.xml", "rpm/repodata/repomd.xml.asc"]
    assert (max(order[t] for t in targets if t.startswith(("apt/pool", f"{suite}/main"))) <
            order[f"{suite}/Release"] < order[f"{suite}/Release.gpg"] < order[f"{suite}/InRelease"])


def test_refuses_a_lower_version_and_a_back_dated_release(checkout, release_a, release_b,
                                                          tmp_path, copy_of, keys):
    site = tmp_path / "site"
    assert run_publish(release_b, site, checkout).returncode == 0
    before = files_of(site)
    assert "is not above it" in run_publish(release_a, site, checkout).stderr
    back_dated = copy_of(release_b, "back-dated")
    release_file = next(back_dated.glob("apt/dists/*/Release"))
    release_file.write_text(release_file.read_text().replace("Sat, 12 Dec", "Thu, 10 Dec"))
    sign.sign_files(back_dated, [keys["key1"]], keys["key1"])
    shutil.rmtree(site / "releases" / VERSION_B)  # as if B had only half reached the site
    assert "not after the" in run_publish(back_dated, site, checkout).stderr
    assert files_of(site) == {n: b for n, b in before.items() if not n.startswith("releases/")}


def test_refuses_a_release_that_strands_a_served_system_until_it_is_retired(
        checkout, release_a, tmp_path, keys):
    """A release whose packages only a later system can install, which serves that system's suite
    alone, would keep the users of the oldest where they are, told nothing."""
    site, oldest = tmp_path / "site", facts.SERVED[0]
    later = make_signed(tmp_path / "later" / "dist", keys, version=VERSION_B, date=DATE_B,
                        suite=facts.SERVED[-1].suite)
    assert run_publish(release_a, site, checkout).returncode == 0
    before = files_of(site)
    refused = run_publish(later, site, checkout)
    assert refused.returncode == 1 and f"leaves out {SUITE}, which {site} serves at {VERSION}" in \
        refused.stderr, refused.stderr
    assert files_of(site) == before
    facts_conf = checkout / "release" / "facts.conf"
    facts_conf.write_text(re.sub(rf"(?m)^served_{oldest.family}_{oldest.version}=.*\n", "",
                                 facts_conf.read_text()))
    assert run_publish(later, site, checkout).returncode == 0


def test_trusts_the_checkouts_keys_not_the_releases(checkout, release_a, copy_of, keys):
    """rpms signed by a stranger whose key the release itself ships are refused."""
    dist = copy_of(release_a)
    keys.export("stranger", dist / "keys")
    for rpm in [dist / RPM, dist / "rpm" / "packages" / RPM]:
        sign_rpm(rpm, keys["stranger"])
    sign.sign_files(dist, [keys["key1"]], keys["key1"])
    done = run_publish(dist, dist.parent / "site", checkout)
    assert "are not all signed by the keys of keys/" in done.stderr


def test_publishes_what_it_verified_though_the_release_changes_while_it_waits(
        checkout, release_a, copy_of, tmp_path):
    dist, site = copy_of(release_a), tmp_path / "site"
    site.mkdir()
    with open(site / ".publish.lock", "a") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        waiting = subprocess.Popen([str(checkout / "scripts" / "publish"), str(dist), str(site)],
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        assert "waiting for another publish" in waiting.stderr.readline()
        swapped = next(dist.glob("apt/pool/**/*.deb"))
        swapped.unlink()
        empty_deb(swapped.parent, facts.KEYRING_PACKAGE, "9.9").rename(swapped)
    said = waiting.communicate(timeout=60)[1]
    assert waiting.returncode == 1 and "differs from its SHA256SUMS" in said
    assert files_of(site) == {}


def test_every_file_reaches_the_disk_before_the_rename_that_publishes_it(checkout, release_a,
                                                                        tmp_path):
    site, trace = tmp_path / "site", tmp_path / "trace"
    done = run_publish(release_a, site, checkout, wrapper=(
        "strace", "-f", "-qq", "-y", "-o", str(trace),
        "-e", "trace=fsync,fdatasync,rename,renameat,renameat2"))
    assert done.returncode == 0, done.stderr
    synced, renamed, unsynced, published = set(), [], [], 0
    for line in trace.read_text().splitlines():
        if match := re.search(r"f(?:data)?sync\(\d+<(.*)>\) = 0", line):
            synced.add(match[1])
            if renamed and match[1] == str(Path(renamed[-1]).parent):
                renamed.pop()
        elif match := re.search(r'rename(?:at2?)?\(.*?"(.*?)", .*?"(.*?)".*\) = 0', line):
            if not match[2].startswith(str(site)) or ".publish.tmp" in match[2]:
                continue
            published += 1
            if match[1] not in synced or renamed:
                unsynced.append(match[2])
            synced.discard(match[1])
            renamed.append(match[2])
    assert published > 10
    assert unsynced == [] and renamed == []
