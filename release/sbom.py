"""The CycloneDX SBOMs of a release's files."""
import hashlib
import json
import os
import uuid
from pathlib import Path

from release import Failure


def hashes(path):
    data = Path(path).read_bytes()
    return [{"alg": "SHA-256", "content": hashlib.sha256(data).hexdigest()},
            {"alg": "SHA-512", "content": hashlib.sha512(data).hexdigest()}]


def serial_number(path):
    """Made of the file's own hash and name, so that the same file has the same SBOM."""
    name = f"{hashlib.sha256(Path(path).read_bytes()).hexdigest()}  {Path(path).name}"
    return f"urn:uuid:{uuid.uuid5(uuid.NAMESPACE_URL, name)}"


def write(bom, path):
    """Writes BOM as jq prints it, aside and then renamed into place."""
    aside = Path(path).with_name(Path(path).name + ".new")
    aside.write_text(json.dumps(bom, indent=2, ensure_ascii=False) + "\n")
    os.rename(aside, path)


def rewrite_for_signed(artifact, bom_path):
    """The SBOM at BOM_PATH, written again for ARTIFACT, which signing changed (an rpm holds its
    signature): its hashes and serial number are the signed file's."""
    try:
        bom = json.loads(Path(bom_path).read_text())
        bom["serialNumber"] = serial_number(artifact)
        bom["metadata"]["component"]["hashes"] = hashes(artifact)
    except (ValueError, KeyError, TypeError) as fault:
        raise Failure(f"{bom_path} is not an SBOM that can be written again for the signed "
                      f"{Path(artifact).name} ({fault}), so nothing was signed") from None
    write(bom, bom_path)
