"""The release's rpms, as rpm, rpmlint and their users see them."""
import os
import subprocess

from release import Failure, facts, keys, tools
from release.checks.context import ROOT, counted, output


def static_packages_hold_the_programs(context):
    """Each static archive's rpm and pacman package hold its program, and the rpm requires nothing
    of the system but rpmlib."""
    for cpu in context.static_cpus:
        program = context.unpacked(facts.static_archive(context.version, cpu)) / "xcross"
        rpm = context.dist / facts.rpm("xcross", context.version, cpu)
        for name in (rpm.name, facts.pacman("xcross", context.version, cpu)):
            if not (context.dist / name).is_file() or program.read_bytes() != \
                    (context.unpacked(name) / "usr" / "bin" / "xcross").read_bytes():
                raise Failure(f"{name} does not hold the program of its static archive")
        requires = [line for line in output("rpm", "-qp", "--requires", rpm).splitlines()
                    if not line.startswith("rpmlib(")]
        if requires:
            raise Failure(f"{rpm.name} requires {' '.join(requires)}")
    counted("packages of static archives", 2 * len(context.static_cpus))


def rpmlint_is_silent(context):
    """rpmlint, set up by rpm/rpmlint.toml, says nothing, with the keys of keys/ known to rpm."""
    rpms = sorted(context.dist.glob("*.rpm"))
    counted("packages", len(rpms))
    home = context.work / "rpmlint-home"
    home.mkdir()
    (home / ".rpmmacros").write_text(f"%_dbpath {home / 'rpmdb'}\n")
    environment = {**os.environ, "HOME": str(home)}
    for key in keys.project_keys(context.keys_folder):
        tools.run("rpmkeys", "--import", str(context.keys_folder / f"{key}.asc"),
                  env=environment)
    said = tools.run("rpmlint", "--config", ROOT / "rpm" / "rpmlint.toml", *rpms,
                     env=environment, stderr=subprocess.STDOUT, check=False)
    text = said.stdout.decode()
    if said.returncode != 0 or " 0 errors, 0 warnings" not in text:
        raise Failure(text.strip().replace("\n", "\n  "))


CHECKS = [static_packages_hold_the_programs, rpmlint_is_silent]
