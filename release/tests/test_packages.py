"""The Debian package as the package preset makes it, where others build too."""
import os
import shutil
import subprocess

import pytest

from conftest import open_folder
from programs import source_tree

pytestmark = pytest.mark.rehearsal


def as_ordinary_user():
    """The command prefix that drops root, where the tests run as root."""
    if os.geteuid() != 0:
        return []
    return ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"]


def package(tree, user=()):
    return subprocess.Popen([*user, "cmake", "--workflow", "--preset", "package"], cwd=tree,
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)


@pytest.fixture
def shared_folder():
    """A folder that an ordinary user may write in, as /tmp is."""
    yield from open_folder(0o1777)


def test_the_package_preset_builds_as_an_ordinary_user(shared_folder):
    tree = source_tree(shared_folder, "tree")
    if os.geteuid() == 0:
        shutil.chown(tree, "nobody")
        for path in tree.rglob("*"):
            shutil.chown(path, "nobody")
    built = package(tree, as_ordinary_user())
    assert built.wait(timeout=600) == 0, built.stderr.read()
    assert list((tree / "build").glob("xcross_*.deb"))


def test_two_package_builds_at_once_make_the_same_bytes(shared_folder):
    trees = [source_tree(shared_folder, name) for name in ("one", "two")]
    builds = [package(tree) for tree in trees]
    for built in builds:
        assert built.wait(timeout=600) == 0, built.stderr.read()
    debs = [sorted((tree / "build").glob("xcross_*.deb")) for tree in trees]
    assert len(debs[0]) == 1 and [d.name for d in debs[0]] == [d.name for d in debs[1]]
    assert debs[0][0].read_bytes() == debs[1][0].read_bytes()
