"""What a static link took in, from the linker's map, named by the Debian packages that hold it, and
the notices a static xcross owes them: the one list that the notices, the SBOMs and
Static-Built-Using read. Nothing linked in goes unnamed."""
import os
import re
from pathlib import Path

from release import Failure, facts, tools

LOADED = re.compile(r"LOAD (/usr/[^ ]*\.o)")
ARCHIVE_MEMBER = re.compile(r"(/usr/[^ (]*\.a)\(")
GCC_EXCEPTION = ("GCC RUNTIME LIBRARY EXCEPTION", "requirements of the license of GCC.")


class Linked:
    """A package the link took files from, as dpkg reports it, with the terms of its source."""

    def __init__(self, owner, files):
        form = "${Package}\t${Version}\t${Architecture}\t${source:Package}\t${source:Version}"
        fields = tools.run("dpkg-query", "-W", "-f", form, owner).stdout.decode().split("\t")
        self.name, self.version, self.arch, self.source, self.source_version = fields
        self.files = files
        self.component, self.license = terms_of(self.source, self.name)


def terms_of(source, name):
    """A package's terms by its source (a cross C library's by name): a name, an SPDX expression."""
    if source == "glibc" or (source.startswith("cross-toolchain-base") and
                             re.fullmatch(r"libc6-dev-.*-cross", name)):
        return "GNU C Library", "LGPL-2.1-or-later AND LicenseRef-glibc-notices"
    if re.match(r"gcc-[0-9]", source):
        return "GCC runtime libraries", "GPL-3.0-or-later WITH GCC-exception-3.1"
    raise Failure(f"no license is known here for {name}, from the source package {source}")


def linked_files(linker_map):
    files = set()
    for line in Path(linker_map).read_text(errors="replace").splitlines():
        found = LOADED.fullmatch(line) or ARCHIVE_MEMBER.match(line)
        if found:
            files.add(os.path.realpath(found[1]))
    return sorted(files)


def owner_of(path):
    """The Debian package that installed PATH, as name:architecture."""
    found = tools.run("dpkg", "-S", path, check=False)
    if found.returncode != 0:
        raise Failure(f"no Debian package holds {path}")
    owner = found.stdout.decode().split(": ", 1)[0]
    if ":" not in owner:
        owner += ":" + tools.run("dpkg-query", "-W", "-f", "${Architecture}",
                                 owner).stdout.decode()
    return owner


def linked_packages(linker_map):
    files_of = {}
    for path in linked_files(linker_map):
        files_of.setdefault(owner_of(path), []).append(Path(path).name)
    if not files_of:
        raise Failure(f"{linker_map} shows nothing linked from the system")
    return [Linked(owner, files_of[owner]) for owner in sorted(files_of)]


def static_built_using(linker_map):
    """A .deb's Static-Built-Using: the sources, at their versions, of what the link took in."""
    return ", ".join(sorted({f"{linked.source} (= {linked.source_version})"
                             for linked in linked_packages(linker_map)}))


def gcc_exception(copyright_file):
    """The GCC Runtime Library Exception as the GCC packages' copyright file gives it."""
    kept, inside = [], False
    for line in Path(copyright_file).read_text().splitlines(keepends=True):
        inside = inside or line.rstrip("\n") == GCC_EXCEPTION[0]
        if inside:
            kept.append(line)
            inside = line.rstrip("\n") != GCC_EXCEPTION[1]
    return "".join(kept)


def notices(linker_map, version, machine):
    text = f"""\
Third-party notices for xcross {version}, the static build for {machine} Linux

xcross itself is under the MIT license: see LICENSE. This binary is linked statically, so it also
holds code of the components below. Each is named by the Debian package it was linked from, as
dpkg reported it when the binary was built, with the Debian source package it is built from.

"""
    texts = {}
    for package in linked_packages(linker_map):
        copyright_file = Path("/usr/share/doc") / package.name / "copyright"
        text += f"""\
{package.component}
  Binary package: {package.name} {package.version} ({package.arch})
  Source package: {package.source} {package.source_version}
  License: {package.license}
  Linked from: {" ".join(package.files)}
"""
        if package.source == "glibc":
            text += f"""\
  Source code: the release that this archive belongs to offers beside it, in its sources/
  folder, Debian's package {facts.deb("glibc-source", package.source_version, "all")}: the complete
  corresponding source of this version, upstream's tarball and Debian's patches (unpack it with
  dpkg-deb -x). xcross's own source is the release's source archive, so the program can be
  linked again with a changed C library, as the LGPL allows: see its README.
"""
            texts.setdefault("LGPL-2.1", Path("/usr/share/common-licenses/LGPL-2.1").read_text())
            texts.setdefault(f"LicenseRef-glibc-notices (the copyright file of {package.name})",
                             copyright_file.read_text())
        elif package.source.startswith("gcc-"):
            texts.setdefault("GPL-3.0", Path("/usr/share/common-licenses/GPL-3").read_text())
            texts.setdefault("GCC-exception-3.1", gcc_exception(copyright_file))
        text += "\n"
    text += "The full texts of the licenses named above follow.\n"
    for title in sorted(texts):
        text += f"\n==== {title} ====\n\n{texts[title]}"
    return text


def main(linker_map, version, machine):
    print(notices(linker_map, version, machine), end="")
