"""What a static link took in, from the linker's map: each file named by its package."""
import subprocess

import pytest

from release import Failure, notices


@pytest.fixture(scope="module")
def static_map(tmp_path_factory):
    """The linker's map of a small C program linked statically, as the portable build links."""
    folder = tmp_path_factory.mktemp("link")
    (folder / "main.c").write_text("int main(void) { return 0; }\n")
    subprocess.run(["gcc", "-static", "-o", str(folder / "main"), str(folder / "main.c"),
                    f"-Wl,-Map={folder / 'main.map'}"], check=True)
    return folder / "main.map"


def test_a_static_link_names_the_c_library_and_the_gcc_runtime(static_map):
    linked = {package.source.split("-")[0]: package for package in
              notices.linked_packages(static_map)}
    assert set(linked) == {"glibc", "gcc"}
    assert "libc.a" in linked["glibc"].files
    assert linked["glibc"].license == "LGPL-2.1-or-later AND LicenseRef-glibc-notices"
    text = notices.notices(static_map, "1.0", "x86_64")
    for title in ("LGPL-2.1", "GPL-3.0", "GCC-exception-3.1"):
        assert f"\n==== {title} ====\n" in text
    assert text.count("GCC RUNTIME LIBRARY EXCEPTION") == 1


@pytest.mark.parametrize("map_text, fault", [
    ("", "shows nothing linked from the system"),
    ("LOAD /home/someone/main.o\n", "shows nothing linked from the system"),
    ("LOAD /usr/lib/no-such-start-file.o\n", "no Debian package holds /usr/lib/no-such-"),
    ("/usr/lib/libno-such.a(member.o)\n", "no Debian package holds /usr/lib/libno-such.a"),
])
def test_what_no_package_holds_stops_it(tmp_path, map_text, fault):
    linker_map = tmp_path / "main.map"
    linker_map.write_text(map_text)
    with pytest.raises(Failure, match=fault):
        notices.linked_packages(linker_map)


@pytest.mark.parametrize("source, name", [("zlib", "zlib1g-dev"),
                                          ("cross-toolchain-base", "linux-libc-dev-arm64-cross")])
def test_a_source_whose_terms_are_not_known_here_stops_it(source, name):
    with pytest.raises(Failure, match=f"no license is known here for {name}"):
        notices.terms_of(source, name)
