"""The release's rpms, as rpm, rpmlint and their users see them: each holds the program of its
machine's static archive, byte for byte, and requires nothing of the system; the keyring rpm holds
the keys of keys/; rpmlint has no word to say about any of them beyond what rpm/rpmlint.toml
explains."""
import os
import re
import subprocess

from release import Failure, facts, keys, tools
from release.checks import ROOT, counted, output


def unpack_rpm(rpm, folder):
    folder.mkdir(parents=True, exist_ok=True)
    tools.run("cpio", "-idm", "--quiet", input=tools.run("rpm2cpio", str(rpm)).stdout,
              cwd=folder)


def rpms_hold_the_static_programs(context):
    """Each static archive has its rpm, whose program is the archive's own, and which requires
    only rpm's own features (rpmlib(...)): nothing rpm would look for on the system."""
    pattern = re.compile(rf"xcross-{re.escape(context.version)}-(.+)-linux\.tar\.gz")
    archives = sorted(p for p in context.dist.iterdir() if pattern.fullmatch(p.name))
    for archive in archives:
        cpu = pattern.fullmatch(archive.name)[1]
        rpm = context.dist / f"xcross-{context.version}-1.{cpu}.rpm"
        if not rpm.is_file():
            raise Failure(f"no rpm for the static archive of {cpu}")
        unpacked = context.work / f"rpm-{cpu}"
        unpack_rpm(rpm, unpacked / "rpm")
        output("tar", "-xzf", archive, "-C", unpacked)
        if (unpacked / "rpm" / "usr" / "bin" / "xcross").read_bytes() != \
                (unpacked / archive.name.removesuffix(".tar.gz") / "xcross").read_bytes():
            raise Failure(f"the program of {rpm.name} is not its static archive's")
        requires = [line for line in output("rpm", "-qp", "--requires", rpm).splitlines()
                    if not line.startswith("rpmlib(")]
        if requires:
            raise Failure(f"{rpm.name} requires {' '.join(requires)}")
    counted("rpms of static archives", len(archives))


def keyring_rpm_holds_the_keys(context):
    """The keyring rpm installs, where the .repo file reads them, exactly the keys of keys/."""
    rpm = context.dist / f"{facts.KEYRING_PACKAGE}-{context.version}-1.noarch.rpm"
    unpack_rpm(rpm, context.work / "keyring-rpm")
    fingerprints = keys.project_keys(context.keys_folder)
    expected = b"".join((context.keys_folder / f"{key}.asc").read_bytes()
                        for key in fingerprints)
    installed = context.work / "keyring-rpm" / facts.RPM_KEY_FILE.lstrip("/")
    if not installed.is_file() or installed.read_bytes() != expected:
        raise Failure(f"{rpm.name} does not install the keys of keys/ as {facts.RPM_KEY_FILE}")
    counted("keys", len(fingerprints))


def rpmlint_is_silent(context):
    """rpmlint, set up by rpm/rpmlint.toml, whose every filter says why, finds nothing to say.
    It checks the signatures with an rpm database that holds the keys of keys/, as a user's
    does."""
    rpms = sorted(context.dist.glob("*.rpm"))
    counted("packages", len(rpms))
    home = context.work / "rpmlint-home"
    home.mkdir()
    (home / ".rpmmacros").write_text(f"%_dbpath {home / 'rpmdb'}\n")
    environment = {**os.environ, "HOME": str(home)}
    for key in keys.project_keys(context.keys_folder):
        tools.run("rpmkeys", "--import", str(context.keys_folder / f"{key}.asc"),
                  env=environment)
    tools.require("rpmlint")
    said = subprocess.run(["rpmlint", "--config", str(ROOT / "rpm" / "rpmlint.toml"),
                           *map(str, rpms)], env=environment, stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, check=False)
    text = said.stdout.decode()
    if said.returncode != 0 or " 0 errors, 0 warnings" not in text:
        raise Failure(text.strip().replace("\n", "\n  "))


CHECKS = [rpms_hold_the_static_programs, keyring_rpm_holds_the_keys, rpmlint_is_silent]
