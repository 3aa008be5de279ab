"""The site's pages as publishing A and B leaves them, served over http: in Debian's chromium, by
axe-core, html-validate and linkchecker; and the apt block as the front page shows it, run in a
clean Debian, which then reads the changelog of what it installed from the site."""
import hashlib
import json
import subprocess
import urllib.request
from pathlib import Path

import pytest

from release import clean, facts, frontdoor

pytestmark = pytest.mark.rehearsal

BROWSER = Path(__file__).parent / "browser"


def pages(releases):
    return ["index.html", *(f"releases/{v}/index.html" for v in (releases.version,
                                                                 releases.version_b))]


@pytest.fixture(scope="module")
def rendered(releases):
    """What chromium showed of each page, on a wide screen and on a phone."""
    shots = facts.ROOT / "build-logs" / "screenshots"
    shots.mkdir(parents=True, exist_ok=True)
    releases.site
    done = subprocess.run(["node", "check.mjs", f"{releases.address}/", str(shots),
                           *pages(releases)], cwd=BROWSER, capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    return json.loads(done.stdout)


def test_each_page_loads_whole_from_the_site_and_meets_wcag_21_aa(rendered, releases):
    assert len(rendered) == 2 * len(pages(releases))
    for view, seen in rendered.items():
        assert (seen["failed"], seen["foreign"], seen["violations"]) == ([], [], []), view


def test_the_front_page_shows_each_block_as_the_tests_run_it(rendered, releases, keys):
    shown = rendered["index.html phone"]["blocks"]
    for heading in ("apt", "dnf", "zypper", "pacman"):
        assert frontdoor.block(heading, releases.address, keys["key1"]) in shown, heading


def test_html_validate_and_linkchecker_find_no_fault(releases):
    validated = subprocess.run(
        [BROWSER / "node_modules" / ".bin" / "html-validate", "--config",
         BROWSER / "htmlvalidate.json", *sorted(map(str, releases.site.rglob("*.html")))],
        capture_output=True, text=True)
    assert validated.returncode == 0, validated.stdout + validated.stderr
    checked = subprocess.run(["linkchecker", "--no-status", f"{releases.address}/index.html"],
                             capture_output=True, text=True)
    assert checked.returncode == 0 and " 0 errors found" in checked.stdout, checked.stdout


def test_latest_json_gives_each_file_of_the_newest_with_its_sum(releases):
    releases.site
    with urllib.request.urlopen(f"{releases.address}/latest.json") as answer:
        latest = json.load(answer)
    assert latest["version"] == releases.version_b
    for file in latest["files"]:
        with urllib.request.urlopen(file["address"]) as answer:
            assert hashlib.sha256(answer.read()).hexdigest() == file["sha256"], file


def test_a_clean_debian_installs_by_the_block_the_page_shows_and_reads_its_changelog(
        rendered, releases, work):
    block = next(shown for shown in rendered["index.html wide"]["blocks"]
                 if "/etc/apt/sources.list.d/" in shown)
    log = work / "block-of-the-page.log"
    with clean.copy(clean.system(facts.oldest_debian())) as root:
        (root / "root" / "block").write_text(block)

        def runs(command):
            with log.open("wb") as output:
                status = clean.run(root, command, log=output)
            assert status == 0, f"{command}: " + log.read_text()[-3000:]
            return log.read_text()

        runs("apt-get update -qq && apt-get install -y -qq sudo && bash block")
        uri = f"{releases.address}/{frontdoor.changelog_path(releases.version_b)}"
        assert uri in runs("apt-get changelog --print-uris xcross")
        said = runs("apt-get -o Acquire::Changelogs::AlwaysOnline=true changelog xcross "
                    f"{facts.KEYRING_PACKAGE}")
    assert said.count(f"xcross ({releases.version_b}) unstable") == 2, said
