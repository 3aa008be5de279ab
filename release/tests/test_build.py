"""scripts/release's refusals before it builds, the suites it serves, and wrong usages of commands.
"""
import os
import re
import shlex
import subprocess
import time

import pytest

from programs import committed, git, source_tree
from release import Failure, build, facts
from release.checks.repository import empty_deb

A_YEAR_ON = str(int(time.time()) + 365 * 86400)


@pytest.fixture
def clone(tmp_path):
    """The working tree committed with no key in keys/, and dist/ left by an earlier run."""
    tree = source_tree(tmp_path, "clone")
    for key in (tree / "keys").glob("*.asc"):
        key.unlink()
    committed(tree)
    (tree / "dist").mkdir()
    (tree / "dist" / "SHA256SUMS").write_text("an earlier release\n")
    return tree


def tooling(tree, *arguments, **environment):
    """python3 -m release ARGUMENTS, run as the scripts run it, with TREE's tooling."""
    return subprocess.run(["/usr/bin/python3", str(tree / "release"), *arguments],
                          cwd=tree, capture_output=True, text=True,
                          env={**os.environ, "PYTHONPATH": str(tree), **environment})


def changed_tracked_file(tree):
    (tree / "README.md").write_text("changed\n")


def misnamed_key(tree):
    (tree / "keys" / f"{'0' * 40}.asc").write_text("not a key\n")


def debian_revision(tree):
    changelog = tree / "changelog"
    changelog.write_text(changelog.read_text().replace(") unstable;", "-2) unstable;", 1))
    git(tree, "commit", "--quiet", "--all", "--message", "a Debian revision")


@pytest.mark.parametrize("spoil, environment, fault", [
    (changed_tracked_file, {}, "these tracked files differ from the commit"),
    (None, {"SOURCE_DATE_EPOCH": A_YEAR_ON}, "which is still to come"),
    (None, {}, "keys/ holds no key"),
    (misnamed_key, {}, "not the one its name gives"),
    (debian_revision, {}, "-2' of the newest entry is not one a release"),
])
def test_a_refused_release_leaves_dist_as_it_was(clone, spoil, environment, fault):
    if spoil:
        spoil(clone)
    refused = tooling(clone, "release", **environment)
    assert refused.returncode == 1, refused.stderr
    assert refused.stderr.startswith("release: ") and fault in refused.stderr, refused.stderr
    assert "Traceback" not in refused.stderr and len(refused.stderr.splitlines()) == 1
    assert (clone / "dist" / "SHA256SUMS").read_text() == "an earlier release\n"
    assert not (clone / "dist.new").exists()


@pytest.mark.parametrize("depends, fault", [
    ("libc6 (>= 2.35)", None),
    ("libc6 (>= 2.36)", "serves Ubuntu 22.04 (jammy), which ships 2.35: make"),
    ("libc6 (>= 2.40)", "serves Debian 12 (bookworm), which ships 2.36, Ubuntu 22.04 (jammy), "
                        "which ships 2.35, Ubuntu 24.04 (noble), which ships 2.39: make"),
    ("libc6 (>= 2.35), libstdc++6", "not on the C library alone"),
])
def test_a_release_serves_every_system_or_is_refused(tmp_path, depends, fault):
    """A system that the .debs leave out is named, with its C library, and how to retire it."""
    debs = [empty_deb(tmp_path, "xcross", "1.0", "amd64", Depends=depends)]
    if fault:
        with pytest.raises(Failure, match=re.escape(fault)):
            build.suites_of_every_system(debs)
        return
    assert build.suites_of_every_system(debs) == [s.suite for s in facts.SERVED]


@pytest.mark.parametrize("command", [["release", "--uncommited"], ["publish", "dist"], ["verify"],
                                     ["sign-release", "a", "b"], ["nonsense"]])
def test_a_wrong_usage_is_told_in_one_line(command):
    done = tooling(facts.ROOT, *command)
    assert done.returncode == 2 and re.fullmatch(f"{command[0]}: usage: .*\n", done.stderr)


def test_a_step_that_fetches_says_how_much_on_a_terminal_alone():
    command = ["/usr/bin/python3", "-c", "import time; from release import report\n"
               "with report.step('demo', 'fetched', fetches=True): time.sleep(1.5)\n"]
    # A progress line is cut to the terminal's width, which script(1) takes from wherever it runs.
    environment = {**os.environ, "PYTHONPATH": str(facts.ROOT), "COLUMNS": "200"}
    shown = subprocess.run(["script", "--quiet", "--return", "--command", shlex.join(command),
                            "/dev/null"], env=environment, capture_output=True, text=True).stdout
    shown = shown.replace("\033[K", "")
    assert re.search(r"demo: fetched \.\.\. \d+ MB fetched in 1 s", shown), shown
    logged = subprocess.run(command, env=environment, capture_output=True, text=True).stdout
    assert re.fullmatch(r"demo: fetched \(\d s\)\n", logged), logged


def test_an_unpacked_source_gives_what_its_manifest_names_alone(tmp_path, monkeypatch):
    """What earlier runs left beside the files (an old build, npm's packages) is not built from."""
    tree, copied = tmp_path / "xcross-1.9", tmp_path / "copied"
    for name in ["src/main.cpp", "build-old/CMakeCache.txt", "node_modules/left/index.js", "notes"]:
        (tree / name).parent.mkdir(parents=True, exist_ok=True)
        (tree / name).write_text(f"{name}\n")
    (tree / "MANIFEST").write_text("src/main.cpp\n")
    copied.mkdir()
    monkeypatch.setattr(build, "ROOT", tree)
    monkeypatch.chdir(tree)
    build.copy_source(copied)
    assert sorted(p.relative_to(copied).as_posix() for p in copied.rglob("*") if p.is_file()) == \
        ["MANIFEST", "src/main.cpp"]


@pytest.mark.rehearsal
def test_a_failing_cross_build_shows_its_last_lines_and_the_log(tmp_path, keys):
    tree = source_tree(tmp_path, "tree")
    keys.export("key1", tree / "keys")
    with (tree / "cmake" / "cross-toolchain.cmake").open("a") as toolchain:
        toolchain.write('message(FATAL_ERROR "this toolchain is broken")\n')
    committed(tree)
    # On a terminal, which script(1) gives it, with a progress line rewritten in place.
    done = subprocess.run(["script", "--quiet", "--return", "--command", "scripts/release",
                           "/dev/null"], cwd=tree, stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    shown = done.stdout.decode().replace("\r\n", "\n")
    assert re.search(r"\r\x1b\[Krelease: built amd64 \(1 of 7\)[^\n]*\r\x1b\[K", shown), shown
    said = re.sub(r"\r\x1b\[K[^\r\n]*(?=\r)|\r\x1b\[K", "", shown).splitlines()
    log = tree / "build-logs" / "release.log"
    assert done.returncode == 1 and len(said) <= 30, shown
    assert said[0] == f"release: what the programs say goes to {log}", said[0]
    assert any("this toolchain is broken" in line for line in said[-18:]), shown
    assert f"  (the whole log: {log})" in said and "this toolchain is broken" in log.read_text()
    assert said[-1].startswith("release: the build failed in a clean Debian"), said[-1]
