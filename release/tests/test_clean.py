"""Clean systems, attacked: a run killed while it makes one or while it holds a copy of one, and two
runs at once; mmdebstrap and unshare are stood in for, so that this runs off the network, as
anyone."""
import os
import signal
import subprocess
import sys
import time

import pytest

from programs import run
from release import Failure, clean, facts

# Stand-ins: unshare runs its command as it is; mmdebstrap writes half a system and waits to be
# killed, or with FINISH set, a whole one.
UNSHARE = '#!/bin/sh\nwhile [ "${1#--}" != "$1" ]; do shift; done\nexec "$@"\n'
MMDEBSTRAP = """#!/bin/sh
for argument; do case $argument in *.tar) output=$argument ;; esac; done
echo half > "$output"
[ -n "$FINISH" ] || exec sleep 600
echo whole > "$output"
"""
# A run of the tooling with the archive's state stood in for, as root of the systems whoever runs
# it: it prints what it was asked for.
RUN = """import sys, time
from pathlib import Path
from release import clean
clean.archive_state = lambda codename, architectures: "the archive today\\n"
clean.as_root = lambda: []
if sys.argv[1] == "system":
    print(clean.system("bookworm"), flush=True)
else:
    with clean.copy(Path(sys.argv[2])) as root:
        print(root, flush=True)
        time.sleep(600)
"""


@pytest.fixture
def stand_ins(tmp_path):
    programs = tmp_path / "bin"
    programs.mkdir()
    for name, text in {"unshare": UNSHARE, "mmdebstrap": MMDEBSTRAP}.items():
        (programs / name).write_text(text)
        (programs / name).chmod(0o755)
    return {**os.environ, "PATH": f"{programs}:{os.environ['PATH']}",
            "XDG_CACHE_HOME": str(tmp_path / "cache"), "PYTHONPATH": str(facts.ROOT)}


def start(environment, *arguments):
    return subprocess.Popen([sys.executable, "-c", RUN, *arguments], env=environment,
                            stdout=subprocess.PIPE, text=True, start_new_session=True)


def kill_when(process, happened):
    for _ in range(300):
        if happened():
            os.killpg(process.pid, signal.SIGKILL)
            process.wait()
            return
        time.sleep(0.1)
    pytest.fail("the run never got there")


def test_a_run_killed_while_making_a_system_leaves_none_that_a_later_run_takes(
        stand_ins, tmp_path):
    cache = tmp_path / "cache" / "xcross" / "clean"
    making = start(stand_ins, "system")
    kill_when(making, lambda: any(cache.rglob("*.tar")))
    assert not list(cache.glob("*.tar")), "a half-made system is where a made one is kept"
    made = start({**stand_ins, "FINISH": "1"}, "system")
    tarball = made.communicate()[0].splitlines()[-1]
    assert made.returncode == 0 and open(tarball).read() == "whole\n"
    assert not list(cache.glob("*.scratch")), "the killed run's scratch is left"


def test_a_copy_held_is_kept_and_one_whose_run_was_killed_is_swept(stand_ins, tmp_path):
    system = tmp_path / "system"
    (system / "etc").mkdir(parents=True)
    (system / "etc" / "os-release").write_text("ID=debian\n")
    tarball = tmp_path / "system.tar"
    run("tar", "--create", f"--file={tarball}", "-C", str(system), ".")
    killed, holding = start(stand_ins, "copy", str(tarball)), start(stand_ins, "copy", str(tarball))
    stale, held = (process.stdout.readline().strip() for process in (killed, holding))
    os.killpg(killed.pid, signal.SIGKILL)
    killed.wait()
    third = start(stand_ins, "copy", str(tarball))
    its_own = third.stdout.readline().strip()
    try:
        assert not os.path.exists(stale), "the copy of a killed run is left"
        assert os.path.isfile(f"{held}/etc/os-release"), "a copy still in use was swept"
        assert os.path.isfile(f"{its_own}/etc/os-release")
    finally:
        for process in (holding, third):
            os.killpg(process.pid, signal.SIGKILL)
            process.wait()


def test_a_user_without_subordinate_ids_is_told_how_to_get_them(monkeypatch):
    monkeypatch.setattr(os, "geteuid", lambda: 4242)
    monkeypatch.setattr(os, "getuid", lambda: 4242)
    monkeypatch.setattr(clean.pwd, "getpwuid", lambda uid: type("", (), {"pw_name": "nobody42"}))
    with pytest.raises(Failure, match=r"^/etc/sub[ug]id gives nobody42 no subordinate ids.*"
                                      r"usermod --add-subuids .* nobody42\)$"):
        clean.system("bookworm")
