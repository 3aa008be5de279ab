"""The release's apt repository, as users' apt reads it. Each client has its own configuration and
state, so that nothing of this machine's apt is read or changed; apt's _apt user fetches, as on
every Debian system, so it reads copies it can read."""
import os
import re
import shutil
import subprocess

from debian.deb822 import Deb822

from release import Failure, facts, tools
from release.checks.context import ROOT, counted, output, note


def readable(context):
    """The repository and the keyring, copied where apt's _apt user may read them."""
    folder = context.work / "readable"
    if not folder.exists():
        folder.mkdir()
        shutil.copytree(context.dist / "apt", folder / "apt")
        shutil.copyfile(context.dist / facts.KEYRING_FILE, folder / facts.KEYRING_FILE)
        for path in [folder, *folder.rglob("*")]:
            path.chmod(0o755 if path.is_dir() else 0o644)
    return folder


def client_suite():
    return facts.suite_of(facts.os_release()["VERSION_CODENAME"])


def apt_client(context, state, uri, suite, keyring):
    """A client in STATE of the repository at URI and SUITE, signed by KEYRING, as users add it."""
    for folder in ("etc/apt.conf.d", "etc/sources.list.d", "etc/preferences.d",
                   "etc/trusted.gpg.d", "lists/partial", "cache/archives/partial", "download"):
        (state / folder).mkdir(parents=True)
    shutil.chown(state / "download", "_apt")
    (state / "status").touch()
    machines = "".join(f'  "{machine["arch"]}";\n' for machine in context.machines)
    (state / "apt.conf").write_text(
        f'Dir::Etc "{state}/etc/"; Dir::State "{state}/";\n'
        f'Dir::State::status "{state}/status"; Dir::Cache "{state}/cache/";\n'
        f'APT::Architecture "{context.native}"; APT::Architectures {{\n{machines}}};\n')
    (state / "etc" / "sources.list.d" / "xcross.sources").write_text(
        f"Types: deb\nURIs: {uri}\nSuites: {suite}\nComponents: main\nSigned-By: {keyring}\n")
    return state


def apt_in(state, *arguments):
    """apt-get of the client in STATE, in its download folder: what it said, and whether it did."""
    done = tools.run("apt-get", "-q", *arguments, cwd=state / "download", check=False,
                     env={**os.environ, "APT_CONFIG": str(state / "apt.conf")},
                     stderr=subprocess.STDOUT)
    return done.stdout.decode(), done.returncode == 0


def complaints(said):
    return [line for line in said.splitlines() if re.match(r"(W|E|Err):", line)]


def apt_updates(state):
    """The client updates its lists without a word of warning."""
    said, updated = apt_in(state, "update")
    if not updated or complaints(said):
        raise Failure(said.strip().replace("\n", "\n  "))


def apt_installs_from_repository(context):
    """apt updates without a warning, with or without InRelease, and gets the very .debs."""
    source, keyring = readable(context) / "apt", readable(context) / facts.KEYRING_FILE
    without = context.work / "without-inrelease"
    shutil.copytree(source, without)
    for inrelease in without.rglob("InRelease"):
        inrelease.unlink()
    apt_updates(apt_client(context, context.work / "client-without-inrelease",
                           f"file:{without}", client_suite(), keyring))
    state = apt_client(context, context.work / "apt-good", f"file:{source}", client_suite(),
                       keyring)
    apt_updates(state)
    wanted = [(f"xcross:{m['arch']}", facts.deb("xcross", context.version, m["arch"]))
              for m in context.machines]
    wanted.append((facts.KEYRING_PACKAGE, facts.deb(facts.KEYRING_PACKAGE, context.version, "all")))
    for package, deb in wanted:
        said, downloaded = apt_in(state, "download", package)
        if not downloaded or (state / "download" / deb).read_bytes() != \
                (context.dist / deb).read_bytes():
            raise Failure(f"apt did not download {deb} of the release: {said.strip()}")
    counted("packages downloaded with apt", len(wanted))


def empty_deb(folder, package, version, arch="all", files=(), **fields):
    """A stand-in: a package of the control FIELDS and FILES (path, bytes), built by dpkg-deb in
    FOLDER."""
    tree = folder / "tree"
    (tree / "DEBIAN").mkdir(parents=True)
    for path, data in files:
        (tree / path).parent.mkdir(parents=True, exist_ok=True)
        (tree / path).write_bytes(data)
    (tree / "DEBIAN" / "control").write_text(Deb822({
        "Package": package, "Version": version, "Architecture": arch,
        "Maintainer": "nobody <nobody@xcross.invalid>", "Description": "a stand-in",
        **fields}).dump())
    deb = folder / facts.deb(package, version, arch)
    output("dpkg-deb", "--root-owner-group", "--build", tree, deb)
    shutil.rmtree(tree)
    return deb


def fake_repository(context, folder, origin, package, version):
    """A flat repository in FOLDER of origin ORIGIN, with an empty PACKAGE of VERSION."""
    empty_deb(folder, package, version, context.native)
    (folder / "Packages").write_text(output("apt-ftparchive", "packages", ".", cwd=folder))
    (folder / "Release").write_text(output(
        "apt-ftparchive", "-o", f"APT::FTPArchive::Release::Origin={origin}", "release", ".",
        cwd=folder))


def pin_keeps_the_repository_to_xcross(context):
    """The README's pin keeps a gpgv 99 of the repository from being the candidate beside Debian's
    (a stand-in of the version installed here); without the pin, it would be."""
    installed = output("dpkg-query", "-W", "-f", "${Version}", "gpgv")
    fake_repository(context, context.work / "pin-xcross", facts.ORIGIN, "gpgv", "99")
    fake_repository(context, context.work / "pin-debian", "Debian", "gpgv", installed)
    state = apt_client(context, context.work / "client-pin", f"file:{context.work}/pin-xcross",
                       "./", readable(context) / facts.KEYRING_FILE)
    sources = state / "etc" / "sources.list.d"
    (sources / "xcross.sources").write_text(
        f"Types: deb\nURIs: file:{context.work}/pin-xcross\nSuites: ./\nTrusted: yes\n")
    (sources / "debian.sources").write_text(
        f"Types: deb\nURIs: file:{context.work}/pin-debian\nSuites: ./\nTrusted: yes\n")
    (state / "status").write_text(
        f"Package: gpgv\nStatus: install ok installed\nArchitecture: {context.native}\n"
        f"Version: {installed}\nMaintainer: nobody <nobody@xcross.invalid>\n"
        f"Description: a stand-in\n")
    apt_in(state, "update")

    def candidate():
        policy = output("apt-cache", "policy", "gpgv",
                        env={**os.environ, "APT_CONFIG": str(state / "apt.conf")})
        return re.search(r"^ *Candidate: (.*)$", policy, re.MULTILINE)[1]

    if candidate() != "99":
        raise Failure("without the pin, gpgv 99 is not the candidate")
    pin = re.search(r"<<PIN\n(.*?)^PIN$", (ROOT / "README.md").read_text(),
                    re.MULTILINE | re.DOTALL)
    if not pin:
        raise Failure("the README has no pin")
    (state / "etc" / "preferences.d" / "xcross.pref").write_text(pin[1])
    note(f"gpgv's candidate, with the README's pin: {candidate()} (installed: {installed})")
    if candidate() != installed:
        raise Failure("the README's pin does not keep gpgv to Debian's")


CHECKS = [apt_installs_from_repository, pin_keeps_the_repository_to_xcross]
