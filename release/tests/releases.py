"""Real releases A to D, made and signed by the scripts in clones of the working tree, each when
first asked for: A by key 1, B by keys 1 and 2, C by key 2 alone, its expiry extended, and D by
key 2, with key 1 revoked. Their site's address is that of the site that A and B are published
into, served on the loopback address."""
import functools
import os
import re
import shutil
import subprocess
import time
from pathlib import Path

from programs import committed, git, run, run_publish, source_tree
from release import facts


def changelog_entry(version, maintainer, when):
    date = time.strftime("%a, %d %b %Y %H:%M:%S +0000", time.gmtime(when))
    return (f"xcross ({version}) unstable; urgency=medium\n\n  * A release of the rehearsal.\n\n"
            f" -- {maintainer}  {date}\n\n")


class Releases:
    def __init__(self, work, keys, web):
        self.work, self.keys = work, keys
        self.address = web.url(work / "site-of-a-and-b")
        self.version, self.epoch, self.maintainer = facts.release_facts()
        self.version_b, self.version_c, self.version_d = (f"{self.version}.{n}" for n in (1, 2, 3))

    def make(self, tree, signers):
        """Makes TREE's release, keeps it unsigned in TREE.unsigned, and signs it with SIGNERS."""
        made = subprocess.run([str(tree / "scripts" / "release")], cwd=tree, text=True,
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        assert made.returncode == 0, made.stdout[-3000:]
        said = made.stdout.splitlines()
        assert len(said) <= 30 and not re.search(r"[\x00-\x09\x0b-\x1f]", made.stdout), said
        assert re.fullmatch(rf"release: made {tree}/dist/, \d+ files: .*", said[-1]), said[-1]
        shutil.copytree(tree / "dist", f"{tree}.unsigned", symlinks=True)
        signers = " ".join(self.keys[name] for name in signers)
        run(str(tree / "scripts" / "sign-release"), cwd=tree,
            env={**os.environ, "XCROSS_SIGNING_KEY": signers})
        return tree / "dist"

    def hold_keys(self, tree, *names, revoked=()):
        shutil.rmtree(tree / "keys", ignore_errors=True)
        for name in [*names, *revoked]:
            self.keys.export(name, tree / "keys", revoked=name in revoked)
        git(tree, "add", "-A", "keys")
        git(tree, "commit", "-q", "-m", "keys/ holds the rehearsal's keys")

    def next_version(self, earlier, tree, version, later_by):
        git(self.work, "clone", "-q", str(earlier), str(tree))
        changelog = tree / "changelog"
        changelog.write_text(changelog_entry(version, self.maintainer, self.epoch + later_by) +
                             changelog.read_text())
        git(tree, "commit", "-q", "-a", "-m", f"xcross {version}")

    @functools.cached_property
    def a(self):
        """Release A, kept where only its owner may enter, as a Debian home is."""
        private = self.work / "private"
        private.mkdir(mode=0o700)
        tree = source_tree(private, "a")
        facts_conf = tree / "release" / "facts.conf"
        facts_conf.write_text(re.sub(r"(?m)^site_address=.*", f"site_address={self.address}",
                                     facts_conf.read_text()))
        committed(tree)
        self.hold_keys(tree, "key1")
        return self.make(tree, ["key1"])

    @functools.cached_property
    def b(self):
        tree = self.work / "b"
        self.next_version(self.a.parent, tree, self.version_b, 60)
        self.hold_keys(tree, "key1", "key2")
        return self.make(tree, ["key1", "key2"])

    @functools.cached_property
    def c(self):
        tree = self.work / "c"
        self.next_version(self.b.parent, tree, self.version_c, 120)
        run("gpg", "--batch", "--quiet", "--quick-set-expire", self.keys["key2"], "3y")
        self.hold_keys(tree, "key2")
        return self.make(tree, ["key2"])

    @functools.cached_property
    def d(self):
        """Release D: key 1, lost to an attacker, comes back revoked; key 2 alone signs."""
        tree = self.work / "d"
        self.next_version(self.c.parent, tree, self.version_d, 180)
        self.hold_keys(tree, "key2", revoked=["key1"])
        return self.make(tree, ["key2"])

    @functools.cached_property
    def site_of_a(self):
        """The site as publishing A leaves it; tests publish into copies of it."""
        site = self.work / "site-of-a"
        published = run_publish(self.a, site)
        assert published.returncode == 0, published.stderr
        return site

    @functools.cached_property
    def site(self):
        """The site at the releases' address, as publishing A and B leaves it."""
        for dist in (self.a, self.b):
            published = run_publish(dist, self.work / "site-of-a-and-b")
            assert published.returncode == 0, published.stderr
        return self.work / "site-of-a-and-b"

    def site_copy(self, folder):
        return Path(shutil.copytree(self.site_of_a, folder, symlinks=True))

