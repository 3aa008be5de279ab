"""The README's apt block, run as pasted, with its paths moved into a system folder of the run's
own; stand-ins for sudo and apt-get log each call, and the real curl and gpg fetch the key over
http. Then the block run in clean systems of those served, whatever this one runs."""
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


def run_block(folder, os_release, site, fingerprint, locale=None, unreachable=False):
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
                          env={**os.environ, **(locale or {}),
                               "PATH": f"{folder}:{os.environ['PATH']}"})
    left = sorted(p.relative_to(root).as_posix() for p in root.rglob("*")
                  if p.is_file() and p.name != "os-release")
    return done.returncode, done.stdout, (folder / "calls").read_text(), left


def test_names_the_systems_served_as_facts_conf_does():
    block = readme_block("apt", "site", "key")
    listed = re.search(r'^served="(.*?)"$', block, re.M | re.S)[1].splitlines()
    assert listed == [f"{s.family} {s.version} {s.codename}" for s in facts.SERVED]


NEWEST = {family: [s for s in facts.SERVED if s.family == family][-1] for family in
          ("debian", "ubuntu")}
# The systems that the block runs on for real, in clean systems made from their archives.
REAL = [facts.oldest_debian(), facts.NAMES["debian_testing"],
        *(s.codename for s in facts.SERVED if s.family == "ubuntu")]


@pytest.mark.parametrize("os_release, suite", [
    *((f"ID={s.family}\nVERSION_ID={s.version}\nVERSION_CODENAME={s.codename}\n", s.suite)
      for s in facts.SERVED if s.codename not in REAL),
    ('ID=debian\nPRETTY_NAME="Debian GNU/Linux forky/sid"\nVERSION_CODENAME=forky\n',
     facts.suite_of("forky")),
    ("ID=debian\nVERSION_ID=15\nVERSION_CODENAME=duke\n", NEWEST["debian"].suite),
    ("ID=debian\nVERSION_CODENAME=duke\n", NEWEST["debian"].suite),
    ('ID=ubuntu\nVERSION_ID="27.04"\nVERSION_CODENAME=zesty\n', NEWEST["ubuntu"].suite),
    ("ID=debian\nVERSION_ID=11\nVERSION_CODENAME=bullseye\n", None),
    ('ID=ubuntu\nVERSION_ID="20.04"\nVERSION_CODENAME=focal\n', None),
    ("ID=fedora\nVERSION_ID=43\n", None),
])
def test_sets_up_the_suite_of_the_system_os_release_names(releases, web, keys, tmp_path,
                                                           translated_locale, os_release, suite):
    """Each system served that no real one proves, unstable, later releases (with a note) and older
    ones (refused before anything runs), under a locale whose decimal point is a comma."""
    status, said, calls, left = run_block(tmp_path, os_release, web.url(releases.site_of_a),
                                          keys["key1"], translated_locale)
    if suite is None:
        assert status != 0 and calls == "" and left == [], said + calls
        assert "nothing was set up" in said
        return
    assert status == 0, said
    sources = (tmp_path / "root" / "etc" / "apt" / "sources.list.d" / "xcross.sources").read_text()
    assert f"Suites: {suite}\n" in sources
    newer = not any(f"CODENAME={s.codename}\n" in os_release and s.suite == suite
                    for s in facts.SERVED)
    assert ("is newer than every release served" in said) == newer, said
    assert f"apt-get install -y xcross {facts.KEYRING_PACKAGE}\n" in calls
    keyring = tmp_path / "root" / "usr" / "share" / "keyrings" / facts.KEYRING_FILE
    listing = run("gpg", "--batch", "--show-keys", "--with-colons", str(keyring)).decode()
    assert f"fpr:::::::::{keys['key1']}:" in listing
    assert len(left) == 3, left


def test_when_apt_cannot_update_it_removes_what_it_wrote(releases, web, keys, tmp_path):
    status, said, calls, left = run_block(
        tmp_path, f"ID=debian\nVERSION_CODENAME={facts.SERVED[0].codename}\n",
        web.url(releases.site_of_a), keys["key1"], unreachable=True)
    assert status != 0 and left == [] and "sudo rm -f" in calls, said + calls


@pytest.mark.parametrize("codename", REAL)
def test_a_clean_system_installs_by_the_block_and_upgrades(releases, web, keys, work, codename):
    """On a site that A's publishing left, the block installs A on a clean Debian 12, Debian
    testing and each Ubuntu served, made from their archives on this machine, whatever it runs;
    each then upgrades to B."""
    site = releases.site_copy(work / f"site-for-{codename}")
    with clean.copy(clean.system(codename)) as root:
        (root / "root" / "block").write_text(readme_block("apt", web.url(site), keys["key1"]))

        def runs(command):
            log = work / f"{codename}.log"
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
