"""The release's SBOMs, as a compliance tool and a security scanner would read them."""
import hashlib
import json
import re

from release import Failure, facts, tools
from release.checks.context import ROOT, counted, lists, note, output

VALIDATOR = ROOT / "scripts" / "lib" / "checks" / "bom-validator" / "validate.mjs"


def artifacts(context):
    """The files of the release that have an SBOM: every package and archive at its top."""
    return sorted(p.name for p in context.dist.iterdir()
                  if p.is_file() and p.name.endswith((".deb", ".rpm", ".tar.gz", ".tar.zst")))


def file_hashes(path):
    data = path.read_bytes()
    return [("SHA-256", hashlib.sha256(data).hexdigest()),
            ("SHA-512", hashlib.sha512(data).hexdigest())]


def hashes_of(part):
    return [(h["alg"], h["content"]) for h in part.get("hashes", [])]


def static_packages(bom):
    """The packages linked in statically, as an SBOM names them: (name, version, arch)."""
    return [(c["name"], c["version"], re.search(r"arch=([^&]*)", c["purl"])[1])
            for c in bom.get("components", [])
            if {"name": "xcross:linkage", "value": "static"} in c.get("properties", [])]


def boms_are_valid_cyclonedx(context):
    """Every artifact has its SBOM and there is no other; CycloneDX's own strict validator takes
    each (and refuses one whose bomFormat is misspelt, so that it is seen to judge)."""
    boms = sorted(p.name for p in context.dist.glob("*.cdx.json"))
    lists(boms, [f"{artifact}.cdx.json" for artifact in artifacts(context)], "the SBOMs")
    said = tools.run("node", VALIDATOR, *(context.dist / bom for bom in boms), check=False)
    verdicts = said.stdout.decode().strip()
    note(f"{verdicts.count(': valid')} valid by the validator")
    if said.returncode != 0:
        raise Failure(" ".join(line.strip() for line in verdicts.splitlines()
                               if not line.endswith(": valid")) or tools.said(said))
    misspelt = context.work / "misspelt.cdx.json"
    source = facts.source_archive(context.version)
    misspelt.write_text((context.dist / f"{source}.cdx.json").read_text()
                        .replace('"bomFormat": "CycloneDX"', '"bomFormat": "CycloneDx"'))
    if tools.run("node", VALIDATOR, misspelt, check=False).returncode == 0:
        raise Failure("the validator takes a BOM whose bomFormat is misspelt")
    counted("SBOMs", len(boms))


def names_what_it_holds(context, artifact, bom):
    """The SBOM names its artifact, source archive and programs by their hashes, and no other."""
    component = bom["metadata"]["component"]
    source = [r for r in component.get("externalReferences", [])
              if r["type"] == "source-distribution"]
    if component["version"] != context.version or \
            hashes_of(component) != file_hashes(context.dist / artifact) or \
            [hashes_of(r) for r in source] != \
            [file_hashes(context.dist / facts.source_archive(context.version))]:
        raise Failure(f"{artifact}.cdx.json does not name {artifact} or its source by their "
                      f"hashes")
    contents = context.unpacked(artifact)
    programs = component.get("components", [])
    for program in programs:
        if hashes_of(program) != file_hashes(contents / program["name"]):
            raise Failure(f"{artifact}.cdx.json names {program['name']} by other hashes")
    plain = artifact == facts.source_archive(context.version) or \
        artifact.startswith((f"{facts.KEYRING_PACKAGE}_", f"{facts.KEYRING_PACKAGE}-"))
    expected = [] if plain else ["xcross"] if artifact.endswith(".tar.gz") \
        else ["usr/bin/xcross"]
    lists([p["name"] for p in programs], expected, f"the programs {artifact}.cdx.json names")
    return plain


def boms_name_what_each_artifact_holds(context):
    """Each SBOM names what its artifact holds and loads, and links what the .buildinfo pins."""
    for artifact in artifacts(context):
        bom = json.loads((context.dist / f"{artifact}.cdx.json").read_text())
        plain = names_what_it_holds(context, artifact, bom)
        if artifact.endswith(".deb") and not plain:
            depends = output("dpkg-deb", "-f", context.dist / artifact, "Depends").strip()
            named = [p["value"] for c in bom.get("components", [])
                     for p in c.get("properties", []) if p["name"] == "xcross:depends"]
            if depends.split(", ") != named:
                raise Failure(f"{artifact}.cdx.json does not name the libraries its Depends "
                              f"loads")
        linked = static_packages(bom)
        for package in linked:
            context.pinned(*package)
        if not plain and not linked:
            raise Failure(f"{artifact}.cdx.json names nothing linked in")
    counted("SBOMs", len(artifacts(context)))


CHECKS = [boms_are_valid_cyclonedx, boms_name_what_each_artifact_holds]
