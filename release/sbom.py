"""The CycloneDX 1.6 SBOMs of a release's files, with nothing that differs between two builds of the
same commit: the release's date, and a serial number made of the file's own hash."""
import hashlib
import json
import os
import tempfile
import time
import uuid
from pathlib import Path
from urllib.parse import quote

from release import Failure, facts, notices, tools

SUPPLIER = {"name": "Debian", "url": ["https://www.debian.org/"]}


def hashes(path):
    data = Path(path).read_bytes()
    return [{"alg": "SHA-256", "content": hashlib.sha256(data).hexdigest()},
            {"alg": "SHA-512", "content": hashlib.sha512(data).hexdigest()}]


def serial_number(path):
    """Made of the file's own hash and name, so that the same file has the same SBOM."""
    name = f"{hashlib.sha256(Path(path).read_bytes()).hexdigest()}  {Path(path).name}"
    return f"urn:uuid:{uuid.uuid5(uuid.NAMESPACE_URL, name)}"


def debian_purl(name, version, arch, distro):
    """The package URL of a Debian package; without a version, of any of its versions."""
    at = f"@{quote(version, safe='')}" if version else ""
    return f"pkg:deb/debian/{quote(name, safe='')}{at}?arch={arch}&distro={distro}"


def linked_components(linker_map, distro):
    """The packages that LINKER_MAP shows linked in statically."""
    components = []
    for linked in notices.linked_packages(linker_map):
        purl = debian_purl(linked.name, linked.version, linked.arch, distro)
        source_purl = debian_purl(linked.source, linked.source_version, "source", distro)
        components.append({
            "type": "library", "bom-ref": purl, "supplier": SUPPLIER, "name": linked.name,
            "version": linked.version, "description": linked.component, "scope": "required",
            "licenses": [{"expression": linked.license}], "purl": purl,
            "pedigree": {"ancestors": [{"type": "library", "bom-ref": source_purl,
                                        "name": linked.source, "version": linked.source_version,
                                        "purl": source_purl}]},
            "properties": [{"name": "xcross:linkage", "value": "static"},
                           {"name": "xcross:linked-files", "value": " ".join(linked.files)}]})
    return components


def deb_field(deb, field):
    return tools.run("dpkg-deb", "-f", str(deb), field).stdout.decode().strip()


def loaded_components(deb, distro):
    """The libraries a .deb loads at run time: each package its Depends names."""
    arch, depends = deb_field(deb, "Architecture"), deb_field(deb, "Depends")
    components = []
    for dependency in filter(None, (d.strip() for d in depends.split(","))):
        name = dependency.split(" ")[0]
        purl = debian_purl(name, "", arch, distro)
        components.append({
            "type": "library", "bom-ref": purl, "supplier": SUPPLIER, "name": name,
            "description": f"loaded at run time from the system: {dependency}",
            "scope": "required", "purl": purl,
            "properties": [{"name": "xcross:linkage", "value": "dynamic"},
                           {"name": "xcross:depends", "value": dependency}]})
    return components


def unpack(artifact, folder):
    if artifact.name.endswith(".deb"):
        tools.run("dpkg-deb", "-x", str(artifact), str(folder))
    elif artifact.name.endswith(".rpm"):
        payload = tools.run("rpm2cpio", str(artifact)).stdout
        tools.run("cpio", "-idm", "--quiet", input=payload, cwd=folder)
    elif artifact.name.endswith(".pkg.tar.zst"):
        tools.run("tar", "--zstd", "-xf", str(artifact), "-C", str(folder))
    else:
        tools.run("tar", "-xzf", str(artifact), "-C", str(folder), "--strip-components=1")


def program_components(artifact):
    """The programs that ARTIFACT holds, as file components with their hashes."""
    with tempfile.TemporaryDirectory() as folder:
        unpack(artifact, Path(folder))
        names = sorted((p.relative_to(folder).as_posix() for p in Path(folder).rglob("*")
                        if p.is_file()), key=os.fsencode)
        return [{"type": "file", "bom-ref": f"file:{name}", "name": name,
                 "hashes": hashes(Path(folder) / name)}
                for name in names if (Path(folder) / name).read_bytes()[:4] == b"\x7fELF"]


def identity(artifact, version):
    """The name, description and package URL of what ARTIFACT is."""
    if artifact.name.endswith(".deb"):
        name = deb_field(artifact, "Package")
        return (name, deb_field(artifact, "Description").splitlines()[0],
                f"pkg:deb/xcross/{name}@{version}?arch={deb_field(artifact, 'Architecture')}")
    if artifact.name.endswith(".rpm"):
        def query(form):
            return tools.run("rpm", "-qp", "--qf", form, str(artifact)).stdout.decode()
        name = query("%{NAME}")
        return (name, query("%{SUMMARY}"),
                f"pkg:rpm/xcross/{name}@{query('%{VERSION}-%{RELEASE}?arch=%{ARCH}')}")
    if artifact.name.endswith(".pkg.tar.zst"):
        info = tools.run("tar", "--zstd", "-xOf", str(artifact), ".PKGINFO").stdout.decode()
        fields = dict(line.split(" = ", 1) for line in info.splitlines() if " = " in line)
        return (fields["pkgname"], fields["pkgdesc"], f"pkg:alpm/xcross/{fields['pkgname']}@"
                                                      f"{fields['pkgver']}?arch={fields['arch']}")
    return ("xcross", "draw an X-shaped cross of a given size",
            f"pkg:generic/xcross@{version}?file_name={artifact.name}")


def make(artifact, source_archive, linker_map=None):
    """The SBOM of ARTIFACT, a file of the release made from SOURCE_ARCHIVE."""
    artifact, source_archive = Path(artifact), Path(source_archive)
    version, epoch, maintainer = facts.release_facts()
    name_of_maintainer, _, address = maintainer.rstrip(">").partition(" <")
    distro = f"debian-{facts.os_release()['VERSION_ID']}"
    programs = program_components(artifact)
    libraries = linked_components(linker_map, distro) if linker_map else []
    if artifact.name.endswith(".deb"):
        libraries += loaded_components(artifact, distro)
    name, description, purl = identity(artifact, version)
    maintainers = {"name": name_of_maintainer, "email": address}
    program_refs = [p["bom-ref"] for p in programs]
    library_refs = [c["bom-ref"] for c in libraries]
    return {
        "$schema": "http://cyclonedx.org/schema/bom-1.6.schema.json",
        "bomFormat": "CycloneDX", "specVersion": "1.6",
        "serialNumber": serial_number(artifact), "version": 1,
        "metadata": {
            "timestamp": time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(epoch)),
            "lifecycles": [{"phase": "build"}], "authors": [maintainers],
            "component": {
                "type": "application", "bom-ref": artifact.name,
                "manufacturer": {"name": name_of_maintainer, "contact": [maintainers]},
                "name": name, "version": version, "description": description,
                "licenses": [{"license": {"id": "MIT", "acknowledgement": "declared"}}],
                "purl": purl, "hashes": hashes(artifact),
                "externalReferences": [{"type": "source-distribution",
                                        "url": source_archive.name,
                                        "hashes": hashes(source_archive)}],
                "components": programs,
            },
        },
        "components": libraries,
        "dependencies": ([{"ref": artifact.name, "dependsOn": program_refs}] +
                         [{"ref": ref, "dependsOn": library_refs} for ref in program_refs] +
                         [{"ref": ref, "dependsOn": []} for ref in library_refs]),
        "compositions": [{"aggregate": "complete", "assemblies": [artifact.name],
                          "dependencies": [artifact.name, *program_refs]}],
    }


def write(bom, path):
    """Writes BOM aside, indented by two spaces, then renames it into place."""
    aside = Path(path).with_name(Path(path).name + ".new")
    aside.write_text(json.dumps(bom, indent=2, ensure_ascii=False) + "\n")
    os.rename(aside, path)


def rewrite_for_signed(artifact, bom_path):
    """The SBOM at BOM_PATH, written again for ARTIFACT, whose bytes signing changed."""
    try:
        bom = json.loads(Path(bom_path).read_text())
        bom["serialNumber"] = serial_number(artifact)
        bom["metadata"]["component"]["hashes"] = hashes(artifact)
    except (ValueError, KeyError, TypeError) as fault:
        raise Failure(f"{bom_path} is not an SBOM that can be written again for the signed "
                      f"{Path(artifact).name} ({fault}), so nothing was signed") from None
    write(bom, bom_path)
