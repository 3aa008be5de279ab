"""The release's rpms, as rpm, rpmlint and their users see them."""
import os
import subprocess

from release import Failure, facts, keys, tools
from release.checks.context import ROOT, counted, output


def rpms_hold_the_static_programs(context):
    """Each static archive's rpm holds its program and requires nothing of the system but rpmlib."""
    static = [machine["cpu"] for machine in context.machines if machine["static_kernel"]]
    for cpu in static:
        rpm = context.dist / facts.rpm("xcross", context.version, cpu)
        if not rpm.is_file():
            raise Failure(f"no rpm for the static archive of {cpu}")
        if (context.unpacked(rpm.name) / "usr" / "bin" / "xcross").read_bytes() != \
                (context.unpacked(facts.static_archive(context.version, cpu)) /
                 "xcross").read_bytes():
            raise Failure(f"the program of {rpm.name} is not its static archive's")
        requires = [line for line in output("rpm", "-qp", "--requires", rpm).splitlines()
                    if not line.startswith("rpmlib(")]
        if requires:
            raise Failure(f"{rpm.name} requires {' '.join(requires)}")
    counted("rpms of static archives", len(static))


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


CHECKS = [rpms_hold_the_static_programs, rpmlint_is_silent]
