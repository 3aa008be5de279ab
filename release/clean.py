"""Clean Debian and Ubuntu systems: made by mmdebstrap, kept until the archive changes a package
of theirs, and entered through throwaway copies, in namespaces that end with the command run
there."""
import contextlib
import fcntl
import hashlib
import os
import pwd
import re
import shutil
import subprocess
import tempfile
import time
import urllib.request
from pathlib import Path

from release import Failure, archives, facts, report, tools

CACHE = Path(os.environ.get("XDG_CACHE_HOME") or Path.home() / ".cache") / "xcross" / "clean"
PATH = "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin"
FORTNIGHT = 14 * 24 * 3600
# As Ubuntu sets itself up.
UBUNTU_COMPONENTS = "main restricted universe multiverse"


def sources(codename):
    """The archives that a system of CODENAME is made from, as (mirror, suite, components)."""
    if facts.system_named(codename).family == "ubuntu":
        return [(facts.MIRRORS["ubuntu"], f"{codename}{pocket}", UBUNTU_COMPONENTS)
                for pocket in ("", "-updates", "-security")]
    return [(facts.MIRRORS["debian"], codename, "main"),
            (facts.MIRRORS["debian"], f"{codename}-updates", "main"),
            (facts.DEBIAN_SECURITY_MIRROR, f"{codename}-security", "main")]


def archive_state(codename, architectures):
    """The sums of the package indices that a system of CODENAME is made from: they change when a
    package does, and the system is then made anew."""
    state = []
    for mirror, suite, components in sources(codename):
        url = f"{mirror}/dists/{suite}/InRelease"
        try:
            with urllib.request.urlopen(url, timeout=60) as answer:
                text = answer.read().decode()
        except (OSError, UnicodeError) as error:
            raise Failure(f"{url}: cannot be read ({error})") from None
        for component in components.split():
            for arch in ("all", *architectures):
                sums = re.findall(rf"^ ([0-9a-f]{{64}}|[0-9a-f]{{128}}) +\d+ "
                                  rf"{component}/binary-{arch}/Packages\.xz$", text, re.M)
                if not sums and (component, arch) == ("main", architectures[0]):
                    raise Failure(f"{url}: names no index of main/binary-{arch}")
                state += [f"{suite} {component} {arch} {found}" for found in sums]
    return "".join(f"{line}\n" for line in state)


@contextlib.contextmanager
def locked(path):
    with open(path, "a") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        yield


def system(codename, packages=(), architectures=()):
    """A tarball of a clean CODENAME of the minbase variant with PACKAGES, for this machine and
    ARCHITECTURES; made once, and again when the archive changes a package."""
    as_root()  # a user who cannot be made root there is told so before anything is made
    if facts.system_named(codename).family == "ubuntu":
        packages = {*packages, "apt"}  # Ubuntu's is not of the priority that minbase installs
    native = tools.run("dpkg", "--print-architecture").stdout.decode().strip()
    architectures = [native, *architectures]
    key = hashlib.sha256(" ".join([codename, *architectures, "|", *sorted(packages)]).encode())
    tarball = CACHE / f"{codename}-{key.hexdigest()[:16]}.tar"
    state = archive_state(codename, architectures)
    CACHE.mkdir(parents=True, exist_ok=True)
    with locked(tarball.with_suffix(".lock")):
        made = tarball.with_suffix(".state")
        if not (tarball.exists() and made.exists() and made.read_text() == state):
            make(tarball, codename, packages, architectures)
            made.write_text(state)
        os.utime(made)
    prune()
    return tarball


def make(tarball, codename, packages, architectures):
    tools.require("mmdebstrap")
    report.say(f"clean: making a clean {facts.system_named(codename)} ({tarball})")
    scratch = tarball.with_suffix(".scratch")
    remove(scratch)
    scratch.mkdir()
    partial = scratch / tarball.name
    # mmdebstrap mounts in the system it makes: in namespaces of its own, what it mounted ends
    # with it, even when killed. Another user than root is given them by its unshare mode.
    # Debian's mirror reached here keeps serving testing's Release files after their Valid-Until,
    # a week on: apt would refuse them, and a testing system alone is told to accept them.
    # Ubuntu's archive is signed by a key that the host may not have.
    testing = codename == facts.NAMES["debian_testing"]
    ubuntu = facts.system_named(codename).family == "ubuntu"
    tools.run(*(namespaced() if os.geteuid() == 0 else []), "mmdebstrap", "--variant=minbase",
              *(['--aptopt=Acquire::Check-Valid-Until "false"'] if testing else []),
              *([f"--keyring={ubuntu_keyring()}"] if ubuntu else []),
              "--format=tar", f"--architectures={','.join(architectures)}",
              *(f"--include={package}" for package in sorted(packages)), codename, partial,
              *(f"deb {mirror} {suite} {components}"
                for mirror, suite, components in sources(codename)),
              env={**os.environ, "TMPDIR": str(scratch)})
    os.replace(partial, tarball)
    remove(scratch)


def ubuntu_keyring():
    """The key that signs Ubuntu's archive, read from it once and checked by its fingerprint."""
    keyring = CACHE / f"ubuntu-archive-{facts.UBUNTU_ARCHIVE_KEY}.gpg"
    if not keyring.exists():
        archives.ubuntu_keyring(keyring)
    return keyring


def prune():
    """Removes the systems that no run has used for a fortnight: those of pins that have gone."""
    for made in CACHE.glob("*.state"):
        with locked(made.with_suffix(".lock")):
            if made.exists() and time.time() - made.stat().st_mtime > FORTNIGHT:
                made.with_suffix(".tar").unlink(missing_ok=True)
                made.unlink()


def as_root():
    """What runs a command as root of the clean systems: nothing, for root; for another user, a
    user namespace where it is root, and its subordinate ids are the system's other users."""
    if os.geteuid() == 0:
        return []
    user = pwd.getpwuid(os.getuid()).pw_name
    for path in (Path("/etc/subuid"), Path("/etc/subgid")):
        if not path.is_file() or not re.search(rf"^{re.escape(user)}:", path.read_text(), re.M):
            raise Failure(f"{path} gives {user} no subordinate ids, which a clean system needs "
                          f"of a user other than root: run as root, or give them (sudo usermod "
                          f"--add-subuids 100000-165535 --add-subgids 100000-165535 {user})",
                          status=2)
    tools.require("newuidmap")
    return ["unshare", "--user", "--map-auto", "--map-root-user"]


def namespaced():
    """unshare's arguments for a mount and PID namespace of a command's own. Where this runs in a
    chroot, whose root is no mount point, unshare cannot make the mounts private: they are left as
    they are, private where this project's fresh systems are made."""
    mounted = Path("/proc/self/mountinfo").read_text().splitlines()
    root_is_mounted = any(line.split()[4] == "/" for line in mounted)
    return [*(as_root() or ["unshare"]), "--mount", "--pid", "--fork", "--kill-child",
            f"--propagation={'private' if root_is_mounted else 'unchanged'}"]


def remove(folder):
    """Removes a copy, whose files belong to the system's users."""
    subprocess.run([*as_root(), "rm", "-rf", "--", str(folder)], check=False)


def sweep(runs):
    """Removes the copies left by runs that were killed: those whose lock no one holds."""
    for lock_path in runs.glob("*.lock"):
        with open(lock_path) as lock:
            try:
                fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
            except BlockingIOError:
                continue
            remove(lock_path.with_suffix(""))
            lock_path.unlink()


@contextlib.contextmanager
def copy(tarball):
    """A throwaway copy of the system TARBALL, removed after use (or by the next, if killed)."""
    runs = CACHE / "runs"
    runs.mkdir(parents=True, exist_ok=True)
    with locked(runs / ".sweep"):
        sweep(runs)
        handle, lock_path = tempfile.mkstemp(dir=runs, suffix=".lock")
        fcntl.flock(handle, fcntl.LOCK_EX)
    root = Path(lock_path).with_suffix("")
    try:
        root.mkdir()
        # /dev is the host's, mounted over the copy's: its nodes are left in the tarball.
        tools.run(*as_root(), "tar", "--extract", "--numeric-owner", "--preserve-permissions",
                  "--exclude=./dev/*", f"--file={tarball}", f"--directory={root}")
        if Path("/etc/resolv.conf").is_file():
            shutil.copyfile("/etc/resolv.conf", root / "etc" / "resolv.conf")
        yield root
    finally:
        remove(root)
        os.unlink(lock_path)
        os.close(handle)


def run(root, command, user="root", log=None):
    """Runs the shell COMMAND in the system at ROOT as USER, from its home, with /proc and /dev
    mounted; what it mounts or leaves running ends with it. Its status."""
    home = "/root" if user == "root" else f"/home/{user}"
    mounts = 'mount -t proc proc "$0/proc" && mount --rbind /dev "$0/dev" && exec "$@"'
    inside = ["chroot", root, "runuser", "-u", user, "--", "env", "-i", f"HOME={home}",
              f"USER={user}", f"LOGNAME={user}", "LANG=C.UTF-8", "TERM=dumb", f"PATH={PATH}",
              "bash", "-c", f"cd && {command}"]
    done = subprocess.run([*namespaced(), "sh", "-c", mounts, *map(str, [root, *inside])],
                          stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT,
                          check=False)
    return done.returncode
