"""scripts/release: what it refuses before it builds anything, and the suites it serves."""
import os
import subprocess
import time

import pytest

from conftest import committed, source_tree
from release import Failure, facts

A_YEAR_ON = str(int(time.time()) + 365 * 86400)


@pytest.fixture
def clone(tmp_path):
    """The working tree, committed in a repository of its own, with a release in dist/ from an
    earlier run."""
    tree = committed(source_tree(tmp_path, "clone"))
    (tree / "dist").mkdir()
    (tree / "dist" / "SHA256SUMS").write_text("an earlier release\n")
    return tree


def release(tree, *arguments, **environment):
    return subprocess.run(["/usr/bin/python3", "-P", "-m", "release", "release", *arguments],
                          cwd=tree, capture_output=True, text=True,
                          env={**os.environ, "PYTHONPATH": str(tree), **environment})


def changed_tracked_file(tree):
    (tree / "README.md").write_text("changed\n")


def misnamed_key(tree):
    (tree / "keys" / f"{'0' * 40}.asc").write_text("not a key\n")


@pytest.mark.parametrize("spoil, environment, fault", [
    (changed_tracked_file, {}, "these tracked files differ from the commit"),
    (None, {"SOURCE_DATE_EPOCH": A_YEAR_ON}, "which is still to come"),
    (None, {}, "keys/ holds no key"),
    (misnamed_key, {}, "not the one its name gives"),
])
def test_a_refused_release_leaves_dist_as_it_was(clone, spoil, environment, fault):
    if spoil:
        spoil(clone)
    refused = release(clone, **environment)
    assert refused.returncode == 1, refused.stderr
    assert refused.stderr.startswith("release: ") and fault in refused.stderr
    assert "Traceback" not in refused.stderr
    assert (clone / "dist" / "SHA256SUMS").read_text() == "an earlier release\n"
    assert not (clone / "dist.new").exists()


def test_usage(clone):
    refused = release(clone, "--uncommited")
    assert refused.returncode == 2
    assert refused.stderr == "release: usage: scripts/release [--uncommitted]\n"


@pytest.mark.parametrize("codename, suites", [
    (facts.SERVED_DEBIAN[0], [facts.suite_of(c) for c in facts.SERVED_DEBIAN]),
    (facts.SERVED_DEBIAN[-1], [facts.suite_of(facts.SERVED_DEBIAN[-1])]),
    ("bullseye", None),
    ("", None),
])
def test_a_release_serves_its_debian_and_every_later_one(monkeypatch, codename, suites):
    monkeypatch.setattr(facts, "os_release", lambda: {"VERSION_CODENAME": codename})
    if suites is None:
        with pytest.raises(Failure, match="which the repository does not serve"):
            facts.suites_made_here()
    else:
        assert facts.suites_made_here() == suites
