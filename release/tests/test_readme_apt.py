"""The README's apt block, run as pasted, with its paths moved into a system folder of the run's
own; stand-ins for sudo and apt-get log each call, and the real curl and gpg fetch the key over
http. Then the block run in a clean system of the oldest Debian served, whatever this one runs."""
import os
import re
import subprocess

import pytest

from clients import readme_block
from programs import run, run_publish
from release import clean, facts

pytestmark = pytest.mark.rehearsal

SUDO = '#!/bin/sh\necho "sudo $*" >>"$(dirname "$0")/calls"\nexec "$@"\n'
APT_GET = """#!/bin/sh
echo "apt-get $*" >>"$(dirname "$0")/calls"
if [ "$1" = update ] && [ -e "{root}/etc/apt/sources.list.d/xcross.sources" ] &&
    [ -e "$(dirname "$0")/unreachable" ]; then
    echo "E: The repository is not reachable (a stand-in for apt)" >&2
    exit 100
fi
"""


def run_block(folder, os_release, site, fingerprint, unreachable=False):
    """The block run in FOLDER as on OS_RELEASE: its status, output and calls, and files left."""
    root = folder / "root"
    for made in ["etc/apt/sources.list.d", "etc/apt/preferences.d", "usr/share/keyrings"]:
        (root / made).mkdir(parents=True)
    (root / "etc" / "os-release").write_text(os_release)
    for name, text in [("sudo", SUDO), ("apt-get", APT_GET.format(root=root))]:
        (folder / name).write_text(text)
        (folder / name).chmod(0o755)
    (folder / "calls").touch()
    if unreachable:
        (folder / "unreachable").touch()
    block = readme_block("apt", site, fingerprint)
    moved = re.sub(r"(/etc/|/usr/share/keyrings/)", lambda path: f"{root}{path[0]}", block)
    assert len(re.findall(r"/(etc|usr)/", block)) == len(re.findall(f"{root}/(etc|usr)/", moved))
    done = subprocess.run(["bash", "-c", moved], stdout=subprocess.PIPE, text=True,
                          stderr=subprocess.STDOUT,
                          env={**os.environ, "PATH": f"{folder}:{os.environ['PATH']}"})
    left = sorted(p.relative_to(root).as_posix() for p in root.rglob("*")
                  if p.is_file() and p.name != "os-release")
    return done.returncode, done.stdout, (folder / "calls").read_text(), left


@pytest.mark.parametrize("os_release", [
    "ID=ubuntu\nID_LIKE=debian\nVERSION_CODENAME=noble\n",
    'ID=debian\nPRETTY_NAME="Debian GNU/Linux trixie/sid"\n',
    "ID=debian\nVERSION_CODENAME=forky\n",
    "ID=fedora\nVERSION_ID=43\n",
], ids=["ubuntu", "debian-sid", "debian-forky", "fedora"])
def test_on_a_system_it_does_not_serve_it_stops_before_it_runs_anything(
        releases, web, keys, tmp_path, os_release):
    status, said, calls, left = run_block(tmp_path, os_release, web.url(releases.site_of_a),
                                          keys["key1"])
    assert status != 0 and calls == "" and left == [], said + calls
    assert "serves Debian 12 (bookworm) and 13 (trixie) alone" in said


@pytest.mark.parametrize("codename", facts.SERVED_DEBIAN)
def test_on_a_served_debian_it_sets_up_its_suite(releases, web, keys, tmp_path, codename):
    folder = tmp_path
    status, said, calls, left = run_block(folder, f"ID=debian\nVERSION_CODENAME={codename}\n",
                                          web.url(releases.site_of_a), keys["key1"])
    assert status == 0, said
    sources = (folder / "root" / "etc" / "apt" / "sources.list.d" / "xcross.sources").read_text()
    assert f"Suites: {facts.suite_of(codename)}\n" in sources
    assert f"apt-get install -y xcross {facts.KEYRING_PACKAGE}\n" in calls
    keyring = folder / "root" / "usr" / "share" / "keyrings" / facts.KEYRING_FILE
    listing = run("gpg", "--batch", "--show-keys", "--with-colons", str(keyring)).decode()
    assert f"fpr:::::::::{keys['key1']}:" in listing
    assert len(left) == 3, left


def test_when_apt_cannot_update_it_removes_what_it_wrote(releases, web, keys, tmp_path):
    status, said, calls, left = run_block(
        tmp_path, f"ID=debian\nVERSION_CODENAME={facts.SERVED_DEBIAN[0]}\n",
        web.url(releases.site_of_a), keys["key1"], unreachable=True)
    assert status != 0 and left == [] and "sudo rm -f" in calls, said + calls


def test_a_clean_oldest_debian_installs_by_the_block_and_upgrades(releases, web, keys, work):
    """On a site that A's publishing left, the block installs A on a clean Debian 12, which then
    upgrades to B, both made on this machine, whatever Debian it runs."""
    site = releases.site_copy(work / "site-for-oldest")
    with clean.copy(clean.system(facts.SERVED_DEBIAN[0])) as root:
        (root / "root" / "block").write_text(readme_block("apt", web.url(site), keys["key1"]))

        def runs(command):
            log = work / "oldest-debian.log"
            with log.open("wb") as output:
                status = clean.run(root, command, log=output)
            assert status == 0, f"{command}: " + log.read_text()[-3000:]
            return log.read_text()

        runs("apt-get update -qq && apt-get install -y -qq sudo")
        runs("bash block")
        assert runs("echo 5 | xcross") == "X   X\n X X \n  X  \n X X \nX   X\n"
        assert run_publish(releases.b, site).returncode == 0
        runs("apt-get update -qq && apt-get upgrade -y -qq")
        assert runs("dpkg-query -W -f='${Version}' xcross") == releases.version_b
