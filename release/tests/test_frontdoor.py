"""The site's front door as publish writes it: what a script, a feed reader and apt read of it,
and pages that link only what the site holds."""
import hashlib
import html
import json
import re

import feedparser
import pytest

from clients import dangling
from conftest import VERSION, VERSION_B, files_of, make_checkout, make_signed
from programs import run_publish
from release import facts, frontdoor


def published(site, checkout, *releases):
    for dist in releases:
        done = run_publish(dist, site, checkout)
        assert done.returncode == 0, done.stderr
    return site


@pytest.fixture(scope="module")
def site(release_a, release_b, tmp_path_factory, keys):
    folder = tmp_path_factory.mktemp("front")
    return published(folder / "site", make_checkout(folder / "checkout", keys), release_a,
                     release_b)


def test_two_sites_of_the_same_releases_are_the_same_to_the_byte(site, checkout, release_a,
                                                                 release_b, tmp_path):
    other = published(tmp_path / "other", checkout, release_a, release_b)
    assert files_of(other) == files_of(site)
    assert dangling(site) == []
    assert not any("<script" in page.read_text() for page in site.rglob("*.html"))


def test_latest_json_names_each_file_of_the_newest_by_its_sum(site):
    latest = json.loads((site / "latest.json").read_text())
    assert latest["version"] == VERSION_B and len(latest["files"]) > 3
    for file in latest["files"]:
        path = site / file["address"].removeprefix(facts.SITE + "/")
        assert hashlib.sha256(path.read_bytes()).hexdigest() == file["sha256"], file
        assert path.stat().st_size == file["size"]


def test_the_feed_has_an_entry_per_version_newest_first(site):
    feed = feedparser.parse((site / "releases.atom").read_bytes())
    assert not feed.bozo, feed.bozo_exception
    assert [entry.title for entry in feed.entries] == [f"xcross {VERSION_B}", f"xcross {VERSION}"]
    assert "A release of the rehearsal." in feed.entries[0].content[0].value
    front = (site / "index.html").read_text()
    assert '<link rel="alternate" type="application/atom+xml"' in front


def test_the_front_page_holds_the_blocks_that_the_tests_run(site, keys):
    front = html.unescape((site / "index.html").read_text())
    for heading in ("apt", "dnf", "zypper", "pacman"):
        assert frontdoor.block(heading, facts.SITE, keys["key1"]) in front, heading
    assert f"The newest version: {VERSION_B}" in front


def test_apt_finds_each_versions_changelog_where_release_says(site):
    release = next(site.glob("apt/dists/*/Release")).read_text()
    assert f"\nChangelogs: {facts.SITE}/{facts.CHANGELOGS}\n" in release
    for version in (VERSION, VERSION_B):
        text = (site / frontdoor.changelog_path(version)).read_text()
        assert text.startswith(f"xcross ({version}) "), text


def test_a_release_whose_pages_cannot_be_made_is_refused_whole(checkout, keys, tmp_path):
    dist = make_signed(tmp_path / "dist", keys, changelog=False)
    refused = run_publish(dist, tmp_path / "site", checkout)
    assert refused.returncode == 1 and "changelog.gz, so its release gets no page" in \
        refused.stderr, refused.stderr
    assert files_of(tmp_path / "site") == {}


def test_the_docs_hold_the_address_of_facts_conf():
    for name in ("README.md", "docs/install.md"):
        written = re.findall(r"^XCROSS_SITE=(.*)$", (facts.ROOT / name).read_text(), re.M)
        assert written and set(written) == {facts.SITE}, name
