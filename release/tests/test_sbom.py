import shutil
import subprocess

from conftest import empty_deb
from release import facts, sbom


def test_names_the_file_its_programs_and_nothing_unknown(tmp_path):
    folder = tmp_path / "xcross-9.9"
    (folder / "doc").mkdir(parents=True)
    shutil.copy("/bin/true", folder / "xcross")
    (folder / "doc" / "README").write_text("not a program\n")
    archive = tmp_path / "xcross-9.9-x86_64-linux.tar.gz"
    subprocess.run(["tar", "-czf", str(archive), "-C", str(tmp_path), folder.name], check=True)
    bom = sbom.make(archive, archive)
    component = bom["metadata"]["component"]
    assert [(p["name"], p["hashes"]) for p in component["components"]] == [
        ("xcross", sbom.hashes(folder / "xcross"))]
    refs = {archive.name, "file:xcross"}
    assert {d["ref"] for d in bom["dependencies"]} == refs
    assert all(set(d["dependsOn"]) <= refs for d in bom["dependencies"])
    assert sbom.dumps(sbom.make(archive, archive)) == sbom.dumps(bom)


def test_a_deb_names_what_it_loads_at_run_time(tmp_path):
    deb = empty_deb(tmp_path, "xcross", "9.9", "arm64", Depends="libc6 (>= 2.34), libfoo1")
    loaded = sbom.make(deb, deb)["components"]
    distro = f"debian-{facts.os_release()['VERSION_ID']}"
    assert [(c["name"], c["purl"], c["properties"][1]["value"]) for c in loaded] == [
        ("libc6", f"pkg:deb/debian/libc6?arch=arm64&distro={distro}", "libc6 (>= 2.34)"),
        ("libfoo1", f"pkg:deb/debian/libfoo1?arch=arm64&distro={distro}", "libfoo1")]
