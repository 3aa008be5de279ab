# Sourced by the scripts (through common.bash): the names of what a release is made of, each
# written here alone. Users' systems hold on to them, so they never change: apt refuses a
# repository whose Origin, Label or suite changed, and the README's blocks and users' .repo files
# name the key files.

# The facts of the release that the changelog gives: its version, the time stamp of what it packs
# (seconds since the epoch) and its maintainer ("name <address>"). Sets those three variables.
release_facts() {
    read -r version epoch maintainer < <(cmake -P \
        "$(dirname "${BASH_SOURCE[0]}")/../../cmake/release-facts.cmake")
}

# The package of the keys that sign the repositories, for apt and for rpm alike.
keyring_package=xcross-archive-keyring
# Those keys as one binary keyring: its name in a release, and where the package installs it for
# apt, which the sources name in Signed-By.
keyring_file=$keyring_package.pgp
apt_keyring=/usr/share/keyrings/$keyring_file
# Where an rpm system keeps them (Fedora's place for a repository's keys): the .repo file names it
# in gpgkey.
rpm_key_file=/etc/pki/rpm-gpg/RPM-GPG-KEY-xcross

# The apt repository's names. There is a suite for each Debian release that the repository serves,
# oldest first, named after it (xcross-bookworm): a release made on one of them serves it and every
# later one, never an older one, whose C library may be too old for its packages.
repository_origin=xcross
repository_label=xcross
served_debian=(bookworm trixie)
suite_of() { echo "xcross-$1"; }

# The files that signing adds to a release, and that its SHA256SUMS therefore does not name: the
# signature of SHA256SUMS, for each suite (named by its Release on standard input, one a line)
# its Release signed inline and its detached signature, and the signature of the rpm
# repository's metadata.
signature_files() {
    echo SHA256SUMS.asc
    sed -n -e 's|^\(apt/dists/[^/]*/\)Release$|\1InRelease\n\1Release.gpg|p' \
        -e 's|^rpm/repodata/repomd\.xml$|&.asc|p'
}
