"""What reads a site as users do: an http server on the loopback address, and apt clients, each
with a configuration, lists, cache, status, sources and keyring of its own, so that nothing of
this machine's apt is read or changed, and with apt's own sandbox: its _apt user fetches and
verifies, as on every Debian system."""
import functools
import http.server
import io
import os
import re
import shutil
import subprocess
import tarfile
import threading

from conftest import run
from release import facts

NATIVE = run("dpkg", "--print-architecture").decode().strip()


def client_suite():
    """The suite that this machine's Debian reads."""
    return facts.suite_of(facts.os_release()["VERSION_CODENAME"])


def readme_block(heading, site, fingerprint):
    """The README's block under the first heading that names HEADING, for SITE and FINGERPRINT."""
    readme = (facts.ROOT / "README.md").read_text()
    section = re.search(rf"^#+ [^\n]*{heading}.*?^XCROSS_SITE=.*?(?=^```$)", readme,
                        re.M | re.S)
    assert section, f"README.md has no block under a heading that names {heading}"
    block = section[0][section[0].index("\nXCROSS_SITE=") + 1:]
    block = re.sub(r"^XCROSS_SITE=.*", f"XCROSS_SITE={site}", block, flags=re.M)
    return re.sub(r"^XCROSS_FINGERPRINT=.*", f"XCROSS_FINGERPRINT={fingerprint}", block,
                  flags=re.M)


class Quietly(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *arguments):
        pass


class Web:
    """Serves ROOT over http on the loopback address."""

    def __init__(self, root):
        self.root = root
        handler = functools.partial(Quietly, directory=str(root))
        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def url(self, folder):
        return f"http://127.0.0.1:{self.server.server_port}/{folder.relative_to(self.root)}"

    def close(self):
        self.server.shutdown()
        self.server.server_close()


def keyring_in(deb):
    """The keyring that the keyring package DEB installs."""
    tree = tarfile.open(fileobj=io.BytesIO(run("dpkg-deb", "--fsys-tarfile", str(deb))))
    return tree.extractfile(f"./usr/share/keyrings/{facts.KEYRING_FILE}").read()


class AptClient:
    """A client in the folder STATE that knows the repository at URI, signed by the keys of
    the keyring package DEB, as the README tells users to add it, for every machine."""

    def __init__(self, state, uri, deb):
        self.state, self.keyring = state, state / "keyring.gpg"
        for folder in ["etc/apt.conf.d", "etc/sources.list.d", "etc/preferences.d",
                       "etc/trusted.gpg.d", "lists/partial", "cache/archives/partial",
                       "download"]:
            (state / folder).mkdir(parents=True, exist_ok=True)
        shutil.chown(state / "download", "_apt")
        self.keyring.write_bytes(keyring_in(deb))
        architectures = " ".join(f'"{machine["arch"]}";' for machine in facts.machines())
        (state / "apt.conf").write_text(
            f'Dir::Etc "{state}/etc/"; Dir::State "{state}/"; Dir::Cache "{state}/cache/";\n'
            f'Dir::State::status "{state}/status"; APT::Architecture "{NATIVE}";\n'
            f"APT::Architectures {{ {architectures} }};\n")
        (state / "etc" / "sources.list.d" / "xcross.sources").write_text(
            f"Types: deb\nURIs: {uri}\nSuites: {client_suite()}\nComponents: main\n"
            f"Signed-By: {self.keyring}\n")
        self.installed(None)

    def apt(self, *arguments):
        """apt-get's exit status and all it said."""
        done = subprocess.run(["apt-get", "-q", *arguments], cwd=self.state / "download",
                              env={**os.environ, "APT_CONFIG": str(self.state / "apt.conf")},
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        return done.returncode, done.stdout

    def update(self):
        """Updates the lists, without a word of warning."""
        status, said = self.apt("update")
        assert status == 0 and not re.search(r"^(W|E|Err):", said, re.M), said

    def download(self, package="xcross"):
        """The package as apt downloads it."""
        for old in (self.state / "download").iterdir():
            old.unlink()
        status, said = self.apt("download", package)
        assert status == 0, said
        return next((self.state / "download").glob(f"{package}_*.deb"))

    def installed(self, version):
        """The client has xcross and its keyring package at VERSION installed (neither, when
        None), and this machine's C library."""
        libc = run("dpkg-query", "-W", "-f=${Version}", f"libc6:{NATIVE}").decode()
        packages = [("libc6", libc, NATIVE)]
        if version:
            packages += [("xcross", version, NATIVE), (facts.KEYRING_PACKAGE, version, "all")]
        (self.state / "status").write_text("".join(
            f"Package: {name}\nStatus: install ok installed\nArchitecture: {arch}\n"
            f"Version: {version}\nMaintainer: rehearsal\nDescription: installed\n\n"
            for name, version, arch in packages))

    def upgrades(self, version):
        """apt would upgrade xcross and its keyring to VERSION; the client then has them, and the
        keyring that package brings."""
        status, plan = self.apt("-s", "upgrade")
        assert status == 0 and not re.search(r"^(W|E):", plan, re.M), plan
        for package in ["xcross", facts.KEYRING_PACKAGE]:
            assert re.search(rf"^Inst {package} \[.*\] \({re.escape(version)} ", plan, re.M), plan
        self.keyring.write_bytes(keyring_in(self.download(facts.KEYRING_PACKAGE)))
        self.installed(version)
