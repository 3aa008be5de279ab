from release import facts, sbom
from release.checks.repository import empty_deb


def test_a_deb_names_what_it_loads_at_run_time(tmp_path):
    deb = empty_deb(tmp_path, "xcross", "9.9", "arm64", Depends="libc6 (>= 2.34), libfoo1")
    loaded = sbom.make(deb, deb)["components"]
    distro = f"debian-{facts.os_release()['VERSION_ID']}"
    assert [(c["name"], c["purl"], c["properties"][1]["value"]) for c in loaded] == [
        ("libc6", f"pkg:deb/debian/libc6?arch=arm64&distro={distro}", "libc6 (>= 2.34)"),
        ("libfoo1", f"pkg:deb/debian/libfoo1?arch=arm64&distro={distro}", "libfoo1")]
