"""What reads a site as users do: an http server, and apt clients as check-release makes them."""
import functools
import html.parser
import http.server
import io
import re
import tarfile
import threading
import types
import urllib.parse

from programs import run
from release import facts, frontdoor
from release.checks import repository

client_suite = repository.client_suite


@functools.cache
def native():
    return run("dpkg", "--print-architecture").decode().strip()


@functools.cache
def apt_context():
    """What check-release's apt clients read of the release."""
    return types.SimpleNamespace(machines=facts.machines(), native=native())


readme_block = frontdoor.block


class Links(html.parser.HTMLParser):
    def __init__(self):
        super().__init__()
        self.found = []

    def handle_starttag(self, tag, attributes):
        self.found += [value for name, value in attributes if name in ("href", "src")]


def dangling(site):
    """The links of SITE's pages to a file of it that it lacks."""
    missing = []
    for page in sorted(site.rglob("*.html")):
        links = Links()
        links.feed(page.read_text())
        for link in map(urllib.parse.urlsplit, links.found):
            if not link.scheme and link.path and not (page.parent / link.path).is_file():
                missing.append(f"{page.relative_to(site)}: {link.path}")
    return missing


class Web:
    """Serves ROOT over http on the loopback address."""

    def __init__(self, root):
        self.root = root
        handler = functools.partial(http.server.SimpleHTTPRequestHandler, directory=str(root))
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
    """A client in STATE of the repository at URI, with the keys of the keyring package DEB."""

    def __init__(self, state, uri, deb):
        self.state, self.keyring = state, state / "keyring.gpg"
        repository.apt_client(apt_context(), state, uri, client_suite(), self.keyring)
        self.keyring.write_bytes(keyring_in(deb))
        self.installed(None)

    def apt(self, *arguments):
        """All that apt-get said, and whether it succeeded."""
        return repository.apt_in(self.state, *arguments)

    def update(self):
        """Updates the lists, without a word of warning."""
        repository.apt_updates(self.state)

    def download(self, package="xcross"):
        """The package as apt downloads it."""
        for old in (self.state / "download").iterdir():
            old.unlink()
        said, downloaded = self.apt("download", package)
        assert downloaded, said
        return next((self.state / "download").glob(f"{package}_*.deb"))

    def installed(self, version):
        """The client has xcross and its keyring at VERSION (or neither), and the C library."""
        libc = run("dpkg-query", "-W", "-f=${Version}", f"libc6:{native()}").decode()
        packages = [("libc6", libc, native())]
        if version:
            packages += [("xcross", version, native()), (facts.KEYRING_PACKAGE, version, "all")]
        (self.state / "status").write_text("".join(
            f"Package: {name}\nStatus: install ok installed\nArchitecture: {arch}\n"
            f"Version: {version}\nMaintainer: rehearsal\nDescription: installed\n\n"
            for name, version, arch in packages))

    def upgrades(self, version):
        """apt would upgrade xcross and its keyring to VERSION; the client then has them."""
        plan, planned = self.apt("-s", "upgrade")
        assert planned and not repository.complaints(plan), plan
        for package in ["xcross", facts.KEYRING_PACKAGE]:
            assert re.search(rf"^Inst {package} \[.*\] \({re.escape(version)} ", plan, re.M), plan
        self.keyring.write_bytes(keyring_in(self.download(facts.KEYRING_PACKAGE)))
        self.installed(version)
