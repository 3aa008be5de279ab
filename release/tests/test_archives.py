import re
import subprocess

import pytest

from programs import source_tree
from release import archives, facts

TESTING = facts.NAMES["debian_testing"]


@pytest.mark.parametrize("system, shipped, fault", [
    (facts.System("ubuntu", "22.04", "jammy", "2.35"), "2.35", None),
    (facts.System("ubuntu", "22.04", "jammy", "2.17"), "2.35", "2.17, but its archive's 2.35"),
    (facts.System("ubuntu", "22.04", "jammy", "2.36"), "2.35", "2.36, but its archive's 2.35"),
    (facts.System("debian", "14", TESTING, "2.43"), "2.43", None),
    (facts.System("debian", "14", TESTING, "2.9"), "2.43", None),
    (facts.System("debian", "14", TESTING, "2.44"), "2.43", "2.44, newer than its archive's 2.43"),
])
def test_a_c_library_is_judged_by_what_the_archive_ships(system, shipped, fault):
    """A released system's figure is its archive's; testing's may lag, never lead."""
    judged = archives.fault(system, shipped)
    assert judged == (fault and f"{system} has C library {fault}")


@pytest.mark.rehearsal
def test_a_wrong_c_library_in_facts_conf_is_named(tmp_path):
    tree = source_tree(tmp_path, "tree")
    conf = tree / "release" / "facts.conf"
    conf.write_text(re.sub(r"^(served_ubuntu_22\.04='jammy) [0-9.]+'$", r"\1 2.17'",
                           conf.read_text(), flags=re.M))
    done = subprocess.run(["/usr/bin/python3", str(tree / "release"), "check-facts"],
                          capture_output=True, text=True, env={"PYTHONPATH": str(tree)})
    assert done.returncode == 1, done.stdout + done.stderr
    failure = done.stderr.strip()
    assert failure.startswith(f"check-facts: {conf}: Ubuntu 22.04 (jammy) has C library 2.17, "
                              f"but its archive's 2.35 (libc6 2.35-"), failure
    assert "\n" not in failure and failure.count("C library") == 1
    assert done.stdout.count("as facts.conf says") == len(facts.SERVED) - 1
