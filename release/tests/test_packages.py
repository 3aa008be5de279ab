"""The Debian package as the package preset makes it, and a pacman package, where others build
too."""
import os
import shutil
import subprocess
import tempfile
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

import pytest

from conftest import open_folder
from programs import source_tree
from release import Failure, facts, packages

pytestmark = pytest.mark.rehearsal


def as_ordinary_user():
    """The command prefix that drops root, where the tests run as root."""
    if os.geteuid() != 0:
        return []
    return ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"]


def package(tree, user=()):
    built = "cmake --preset package && cmake --build --preset package"
    return subprocess.Popen([*user, "sh", "-c", built], cwd=tree, stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE, text=True)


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


def test_two_pacman_packages_made_at_once_are_each_whole(tmp_path):
    """makepkg works in one folder, which it records in the package: two makers take it in turn,
    and each gets what it alone would have made."""
    files = tmp_path / "files"
    files.mkdir()
    for name in ("xcross.gpg", "xcross-trusted", "xcross-revoked", "LICENSE"):
        (files / name).write_text(f"{name}\n")

    def make(version):
        (tmp_path / version).mkdir(exist_ok=True)
        packages.pacman(facts.KEYRING_PACKAGE, "any", tmp_path / version, version, 1, "tests",
                        files)
        return (tmp_path / version / facts.pacman(facts.KEYRING_PACKAGE, version, "any"))

    with ThreadPoolExecutor() as pool:
        made = [path.read_bytes() for path in pool.map(make, ["1.0", "2.0"] * 2)]
    assert made[0] == made[2] != made[1] == made[3]
    assert made[0] == make("1.0").read_bytes()


def test_a_pacman_package_is_not_made_in_a_folder_another_user_left(tmp_path):
    work = Path(tempfile.gettempdir()) / "xcross-pacman"
    assert not os.path.lexists(work), f"{work} is in use"
    work.symlink_to(tmp_path)
    try:
        with pytest.raises(Failure, match=f"^{work} is another user's"):
            packages.pacman(facts.KEYRING_PACKAGE, "any", tmp_path, "1.0", 1, "tests", tmp_path)
    finally:
        work.unlink()
    assert list(tmp_path.iterdir()) == []
